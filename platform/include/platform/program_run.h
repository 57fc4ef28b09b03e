#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/api.h"

// Running the host's own tools (the file system makers, mtools, losetup, the FUSE mounters) as
// child processes: an argument vector, never a shell, so that a text such as a volume label
// reaches the tool as one argument whatever it holds.
namespace platform {

struct ProgramResult {
  bool started = false;    // the program was found and started
  bool timed_out = false;  // it ran past its limit and was killed
  int exit_code = -1;      // its exit status; -1 when it did not exit by itself
  std::string output;      // what it wrote to its standard output and error, at most 1 MiB
  bool Succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Runs argv[0] (a path, or a name found by FindProgram) with the other arguments, its standard
// input empty, `environment` ("NAME=value") added to the process's own. The wait is for the child
// itself: it ends when the program exits, or after `limit_ms` of real time, when the program is
// killed. A program's run time is not a sleep of this process, so the process clock does not
// bound it.
PLATFORM_API ProgramResult RunProgram(const std::vector<std::string>& argv, uint32_t limit_ms,
                                      const std::vector<std::string>& environment = {});

// The path of a tool by name: the override set for it, else the first executable of that name in
// PATH, /usr/sbin, /sbin, /usr/bin and /bin; empty when there is none.
PLATFORM_API std::string FindProgram(const std::string& name);

// Makes FindProgram give `path` for `name` (empty: no override) until the object goes; a test
// puts a recording or holding stand-in in place of a tool this way.
class PLATFORM_API ScopedProgramOverride {
 public:
  ScopedProgramOverride(std::string name, std::string path);
  ~ScopedProgramOverride();
  ScopedProgramOverride(const ScopedProgramOverride&) = delete;
  ScopedProgramOverride& operator=(const ScopedProgramOverride&) = delete;

 private:
  std::string name_;
  std::string previous_;
};

}  // namespace platform
