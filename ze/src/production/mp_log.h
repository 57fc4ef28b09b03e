#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ze_mp_records.h"

namespace ze {

// A moment of local time, as the MP log names its file and its start.
struct MpLogTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Where the device takes the local time from; tests put a fixed one in place.
using LocalTimeSource = std::function<MpLogTime()>;
MpLogTime SystemLocalTime();

// "mpLog_2024_05_06_07_08_09_Port3.txt".
std::string MpLogFileName(const MpLogTime& time, int port);
// The "log" folder beside the file of the device library, or in the folder given with its
// trailing '/' ("" gives "log/").
std::string MpLogFolder(const std::string& library_file);

// The per-port MP log: the owner of one handle of the logging library. Every line is formatted
// into a buffer of kLineSize characters and cut there, so no parameter text (a firmware path of
// 259 characters, an AdvSetting text without its zero) can run past it.
class CMpLog {
 public:
  static constexpr size_t kLineSize = 256;
  static constexpr int kHeading = 0;
  static constexpr int kDetail = 1;
  static constexpr int kTableRow = 16;

  // Null when the logging library gives no handle.
  static std::unique_ptr<CMpLog> Create();
  ~CMpLog();
  CMpLog(const CMpLog&) = delete;
  CMpLog& operator=(const CMpLog&) = delete;

  // Opens `name` in `folder` and switches the log on; false when the file cannot be opened.
  bool CreateFile(const std::string& folder, const std::string& name);
  void WriteLine(const char* text, int level);
  void Printf(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void WriteTable(const void* data, int length, int level);
  void SetEngineerMode(bool on);
  void SetSupervisorMode(bool on);
  bool engineer_mode() const;
  bool supervisor_mode() const;
  // The logging library's two switches of the elapsed-time prefix, called as the header asks
  // for them.
  void EnableInsertElapsedTime();
  void DisableInsertElapsedTime();
  uint32_t handle() const { return handle_; }

 private:
  explicit CMpLog(uint32_t handle) : handle_(handle) {}
  uint32_t handle_;
};

// What the header says besides the parameters.
struct MpLogHeader {
  std::string os_name;
  std::string library_version;    // "%d.%d.%d.%d"
  std::string preformat_version;  // always "0.0.0.0"
  std::string firmware_path;
  MpLogTime start;
};

// The header, the "[ Flash organization ]" and "[ Setting ]" sections of a run's log.
void WriteMpLogHeader(CMpLog& log, const MpLogHeader& header, const ZeMpParameters& parameters);

// The flash vendor line's maker for a vendor code.
const char* FlashVendorName(uint8_t vendor);

}  // namespace ze
