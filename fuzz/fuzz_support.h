#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

// What the fuzz targets share: a check that stops the run with its cause, so that libFuzzer keeps
// the input as a reproducer, and a scratch folder for the readers that take a file or a folder.
namespace fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::Fail(__FILE__, __LINE__, #condition))

// A folder of this process under the temporary directory, emptied on request; one per process,
// so that parallel fuzzing jobs do not share files.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  // A fresh, empty folder `name` inside the scratch folder.
  std::string Folder(std::string_view name) const {
    std::filesystem::path path = root_ / name;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::create_directories(path, ignored);
    return path.string();
  }
  std::string Path(std::string_view name) const { return (root_ / name).string(); }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  Scratch() {
    root_ = std::filesystem::temp_directory_path() / ("station_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(root_);
  }
  std::filesystem::path root_;
};

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
