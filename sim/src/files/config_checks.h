#pragma once

#include <string>
#include <string_view>

#include "sim/drive_config.h"

// The checks behind ValidateDriveConfig that other parts of the library reuse on single values.
namespace sim {

// Four printable characters, no blank and no comma (tags travel in comma-separated lists).
bool CheckModuleTag(std::string_view tag, std::string* reason);
bool CheckFaultRule(const FaultRule& rule, std::string* reason);
// The target and the effect of a rule as drive.ini and the tool write them (drive_config.h's
// notation); the target of a vendor rule is its tag alone. The parsers fill the fields of one
// part of the rule, or give the problem with it.
std::string FaultTargetText(const FaultRule& rule);
std::string FaultEffectText(const FaultRule& rule);
bool ParseFaultTarget(std::string_view text, FaultRule* rule, std::string* problem);
bool ParseFaultEffect(std::string_view text, FaultRule* rule, std::string* problem);
// The booted drive's disk must leave a block beside the partition manager's reserved ones, the
// `unit` blocks at its end (a unit of 0 is refused).
bool CheckLbaSectors(uint32_t sectors, uint32_t unit, std::string* reason);
// The flash geometry within what a controller of this family drives (device_choices.h); false
// with the reason and the [flash] key whose value is refused.
bool CheckFlashGeometry(const FlashGeometry& flash, std::string* key, std::string* reason);
// The code word size and ECC strength of [nand] within what a controller could have
// (device_choices.h) for the flash's raw page; false with the reason and the [nand] key whose
// value is refused.
bool CheckNandCodeWord(const FlashGeometry& flash, const NandConfig& nand, std::string* key,
                       std::string* reason);

}  // namespace sim
