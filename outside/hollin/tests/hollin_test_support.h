#pragma once

#include <fstream>
#include <string>

#include "hollin.h"
#include "platform/testing/temp_folder.h"

namespace hollin_test {

// Owns one handle for the length of a test.
class ScopedDatabase {
 public:
  ScopedDatabase(const std::string& database, const std::string& pn_index)
      : handle_(HLN_Initialize(database.c_str(), pn_index.c_str())) {}
  ~ScopedDatabase() {
    if (handle_ != nullptr) HLN_Destroy(handle_);
  }
  ScopedDatabase(const ScopedDatabase&) = delete;
  ScopedDatabase& operator=(const ScopedDatabase&) = delete;
  HLN_HANDLE get() const { return handle_; }

 private:
  HLN_HANDLE handle_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder holding a database and a part-number index written by the test.
class DatabaseFiles {
 public:
  DatabaseFiles(const std::string& database, const std::string& pn_index) {
    WriteFile(database_path(), database);
    WriteFile(pn_index_path(), pn_index);
  }
  std::string database_path() const { return folder_.File("FlashDatabase.ini"); }
  std::string pn_index_path() const { return folder_.File("PNIndex.ini"); }

 private:
  platform::testing::TempFolder folder_{};
  bool made_ = std::filesystem::create_directories(folder_.path());
};

}  // namespace hollin_test
