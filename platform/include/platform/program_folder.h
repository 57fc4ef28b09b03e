#pragma once

#include <string>

#include "platform/api.h"

// The folder of the running program, where the station keeps its settings, language files and
// logs. Paths join with '/'.
namespace platform {

// The folder of the running module with a trailing '/', or the folder a ScopedProgramFolder put in
// place; empty when the module's path cannot be read.
PLATFORM_API std::string ProgramFolder();

// Joins a name to the program folder ("<folder>/<name>"); "" when the folder is not known.
PLATFORM_API std::string ProgramFile(const std::string& name);

// The folder beside which a module keeps the files it makes (a library's logs), with a trailing
// '/': the folder a ScopedProgramFolder put in place, while one is (a station run in a folder of
// its own has its program and libraries there), else the folder of the module file that holds
// `address`. Empty when neither is known.
PLATFORM_API std::string ModuleFilesFolder(const void* address);

// Makes ProgramFolder answer the given folder (a trailing '/' is added when missing) for the
// lifetime of this object and restores the previous answer after. For tests and tools that run a
// station in a folder of their own.
class PLATFORM_API ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(const std::string& folder);
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  std::string previous_;
  bool had_previous_;
};

}  // namespace platform
