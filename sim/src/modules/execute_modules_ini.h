#pragma once

#include <string>
#include <string_view>

#include "ini_file.h"
#include "sim/module_image.h"

// The execute modules in state.ini: [execute.downloaded] and [execute.started], each with the
// module's tags, version, length and CRC; and [led] bytes, the LED values a started module set.
namespace sim {

bool IsExecuteModuleSection(std::string_view name);
// Reads one of the three sections into `execute`; false with "line N: ..." for a missing, unknown
// or malformed key.
bool ReadExecuteModuleSection(const IniDocument::Section& section, ExecuteModules* execute,
                              std::string* reason);
void WriteExecuteModuleSections(const ExecuteModules& execute, IniDocument* document);

}  // namespace sim
