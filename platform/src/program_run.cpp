/*
 * Runs a program as a child process and collects its output under a time limit. RunProgram
 * resolves the name with FindProgram, which asks the process-wide overrides before it searches
 * folders, then spawns the child with one pipe for both standard output and standard error.
 * WaitForChild reads that pipe and watches for the exit; when it gives up, RunProgram kills and
 * reaps the child.
 */
#include "platform/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "unique_fd.h"

extern char** environ;

namespace platform {

namespace {

constexpr size_t kOutputLimit = 1024 * 1024;

struct Overrides {
  std::mutex mutex;
  std::map<std::string, std::string> paths;
};

Overrides& ProgramOverrides() {
  static Overrides overrides;
  return overrides;
}

bool IsExecutable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

// The pointers lead into the strings' own buffers, so texts must stay unchanged while they are in
// use. The closing null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Bytes past the limit are dropped, but the callers go on reading, since a full pipe would block
// the child. With 1048000 bytes kept, a chunk of 4096 adds only 576.
void Append(std::string& output, const char* bytes, size_t count) {
  if (output.size() < kOutputLimit) {
    output.append(bytes, std::min(count, kOutputLimit - output.size()));
  }
}

// Reads what the child writes until it exits, or until the limit (false). The child's own exit
// ends the wait, not the pipe's end: a tool that leaves a daemon behind (a FUSE mount) may keep
// the pipe open in it.
bool WaitForChild(pid_t pid, int fd, uint32_t limit_ms, std::string& output, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  char buffer[4096];
  bool open = true;
  for (;;) {
    if (open) {
      pollfd wait{fd, POLLIN, 0};
      // The short wait lets the loop get to waitpid even when the child writes nothing.
      if (poll(&wait, 1, 20) > 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) Append(output, buffer, static_cast<size_t>(n));
        // At the pipe's end poll would return at once each time, so the loop changes to sleeping
        // between checks.
        if (n == 0) open = false;
        if (n > 0) continue;
      }
    } else {
      usleep(20 * 1000);
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // The child may have written between the last read and its exit, so the rest is fetched
      // here. This needs a non-blocking descriptor: if a daemon still holds the pipe open, read
      // fails once it is empty instead of waiting.
      for (ssize_t n; open && (n = read(fd, buffer, sizeof buffer)) > 0;) {
        Append(output, buffer, static_cast<size_t>(n));
      }
      return true;
    }
    // On false the child is still not reaped, which is left to the caller.
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  {
    Overrides& overrides = ProgramOverrides();
    std::lock_guard lock(overrides.mutex);
    auto it = overrides.paths.find(name);
    // An override is returned as it stands, without a check that it can be executed.
    if (it != overrides.paths.end()) return it->second;
  }
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : std::string();
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream list(path);
    for (std::string folder; std::getline(list, folder, ':');) {
      // Empty entries, which a shell would take for the current directory, are skipped.
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  // The system folders come after those of PATH, so PATH decides first and tools in sbin are found
  // even when it leaves them out.
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) folders.push_back(folder);
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return {};
}

ScopedProgramOverride::ScopedProgramOverride(std::string name, std::string path)
    : name_(std::move(name)) {
  Overrides& overrides = ProgramOverrides();
  std::lock_guard lock(overrides.mutex);
  // The lookup creates an empty slot for a new name, so an empty previous_ means there was no
  // override, and the destructor then erases the entry. An empty path lifts an existing override
  // for the scope.
  std::string& slot = overrides.paths[name_];
  previous_ = slot;
  slot = std::move(path);
  if (slot.empty()) overrides.paths.erase(name_);
}

ScopedProgramOverride::~ScopedProgramOverride() {
  Overrides& overrides = ProgramOverrides();
  std::lock_guard lock(overrides.mutex);
  if (previous_.empty()) {
    overrides.paths.erase(name_);
  } else {
    overrides.paths[name_] = previous_;
  }
}

ProgramResult RunProgram(const std::vector<std::string>& argv, uint32_t limit_ms,
                         const std::vector<std::string>& environment) {
  ProgramResult result;
  if (argv.empty()) return result;
  const std::string program = FindProgram(argv[0]);
  if (program.empty()) {
    result.output = argv[0] + ": no such program";
    return result;
  }
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    variables.emplace_back(*entry);
  }
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> argument_pointers = Pointers(arguments);
  std::vector<char*> variable_pointers = Pointers(variables);

  int pipe_fds[2];
  // The flag closes both pipe ends in the child at exec; the copies that dup2 makes at 1 and 2 do
  // not carry it and stay open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  argument_pointers.data(), variable_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read could never report the end of the pipe.
  write_end.Reset();
  if (spawned != 0) {
    result.output = program + ": cannot be started";
    return result;
  }
  result.started = true;
  fcntl(read_end.get(), F_SETFL, fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);
  int status = 0;
  if (!WaitForChild(pid, read_end.get(), limit_ms, result.output, status)) {
    result.timed_out = true;
    kill(pid, SIGKILL);
    // This wait blocks until the killed child is reaped, so no zombie stays behind; a signal that
    // interrupts it only repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  // A child ended by a signal has no exit code, so the field keeps its initial value.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace platform
