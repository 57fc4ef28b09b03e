#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/testing/thread_activity.h"

namespace platform::testing {

namespace {

// How deep the processes started by the process's own are followed (a shell that runs a tool
// that runs another).
constexpr int kChildDepth = 3;

// 'R': running or ready; 'D': waiting for a disk, which ends by itself.
bool CanRun(char state) {
  return state == 'R' || state == 'D';
}

int OpenForReading(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The entries of a /proc folder that are numbers (thread or process ids).
std::vector<pid_t> NumberedEntries(const std::string& folder) {
  std::vector<pid_t> ids;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return ids;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    ids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  closedir(dir);
  return ids;
}

// The state letter of a thread from its open stat file; 0 when the thread has ended.
char StateOf(int stat_fd) {
  if (stat_fd < 0) return 0;
  char text[96];
  const ssize_t got = pread(stat_fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  // "tid (name) S ...": the name may hold ')' itself, the numbers after the state do not.
  const char* close = std::strrchr(text, ')');
  if (close == nullptr || close + 2 >= text + got) return 0;
  return close[2];
}

char StateOfFile(const std::string& path) {
  const int fd = OpenForReading(path);
  if (fd < 0) return 0;
  const char state = StateOf(fd);
  close(fd);
  return state;
}

std::vector<pid_t> ListedIds(int fd) {
  std::vector<pid_t> ids;
  std::string text(4096, '\0');
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  if (got <= 0) return ids;
  text.resize(static_cast<size_t>(got));
  const char* at = text.c_str();
  char* end = nullptr;
  for (long id = std::strtol(at, &end, 10); end != at; id = std::strtol(at, &end, 10)) {
    ids.push_back(static_cast<pid_t>(id));
    at = end;
  }
  return ids;
}

bool ProcessCanRun(pid_t pid, int depth) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  const std::vector<pid_t> threads = NumberedEntries(folder);
  for (pid_t tid : threads) {
    if (CanRun(StateOfFile(folder + "/" + std::to_string(tid) + "/stat"))) return true;
  }
  if (depth == 0) return false;
  for (pid_t tid : threads) {
    const int children = OpenForReading(folder + "/" + std::to_string(tid) + "/children");
    if (children < 0) continue;
    bool can_run = false;
    for (pid_t child : ListedIds(children)) {
      if (ProcessCanRun(child, depth - 1)) {
        can_run = true;
        break;
      }
    }
    close(children);
    if (can_run) return true;
  }
  return false;
}

// Whether one of the processes listed in an open children file (or one they started) can run.
bool ChildrenCanRun(int children_fd) {
  if (children_fd < 0) return false;
  for (pid_t child : ListedIds(children_fd)) {
    if (ProcessCanRun(child, kChildDepth)) return true;
  }
  return false;
}

}  // namespace

ProcThreadActivity::~ProcThreadActivity() {
  for (auto& [tid, files] : threads_) {
    if (files.stat >= 0) close(files.stat);
    if (files.children >= 0) close(files.children);
  }
}

void ProcThreadActivity::Relist() {
  const std::vector<pid_t> listed = NumberedEntries("/proc/self/task");
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(listed.begin(), listed.end(), it->first) != listed.end()) {
      ++it;
      continue;
    }
    if (it->second.stat >= 0) close(it->second.stat);
    if (it->second.children >= 0) close(it->second.children);
    it = threads_.erase(it);
  }
  for (pid_t tid : listed) {
    if (threads_.count(tid) != 0) continue;
    const std::string folder = "/proc/self/task/" + std::to_string(tid);
    threads_[tid] = Files{OpenForReading(folder + "/stat"), OpenForReading(folder + "/children")};
  }
}

bool ProcThreadActivity::OthersCanRun(const std::vector<pid_t>& except) {
  const std::lock_guard<std::mutex> held(mutex_);
  auto counted = [&except](pid_t tid) {
    return std::find(except.begin(), except.end(), tid) == except.end();
  };
  if (last_runnable_ != 0 && counted(last_runnable_)) {
    const auto found = threads_.find(last_runnable_);
    if (found != threads_.end() && CanRun(StateOf(found->second.stat))) return true;
  }
  Relist();
  for (const auto& [tid, files] : threads_) {
    if (counted(tid) && CanRun(StateOf(files.stat))) {
      last_runnable_ = tid;
      return true;
    }
  }
  last_runnable_ = 0;
  // A process started by any thread, the pausing ones too, may be what the wait is for.
  for (const auto& [tid, files] : threads_) {
    if (ChildrenCanRun(files.children)) return true;
  }
  return false;
}

void ProcThreadActivity::LetOthersRun(uint32_t round) {
  constexpr uint32_t kFirstUs = 100;
  constexpr uint32_t kLongestUs = 2000;
  const uint32_t us = round >= 5 ? kLongestUs : std::min(kFirstUs << round, kLongestUs);
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace platform::testing
