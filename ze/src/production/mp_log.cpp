/*
 * Writes one port's run log through the C functions of the logging library. CMpLog owns the
 * library handle, CreateFile opens the file and switches the log on, and formatted lines pass
 * through Printf's fixed buffer. WriteMpLogHeader fills the top of the log from the run's header
 * and parameters, and leaves the elapsed-time prefix on for the lines that follow.
 */
#include "production/mp_log.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "scrivel.h"

namespace ze {

namespace {

constexpr int kCreateFileNameSize = 128;
constexpr const char* kSeparator =
    "//=========================================================================//";

// The longest part of a text field before its end or its first zero.
int BoundedLength(const char* text, size_t field) {
  // The result serves as the precision of "%.*s", with which printf reads no further than that
  // many characters, so a field filled to its end without a zero can still be printed.
  size_t n = 0;
  while (n < field && text[n] != '\0') ++n;
  return static_cast<int>(n);
}

}  // namespace

MpLogTime SystemLocalTime() {
  // tm counts years from 1900 and months from 0, so 124 and 4 become 2024 and 5.
  const std::tm local = platform::LocalNow().tm;
  return MpLogTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

// Zero padding with the year first makes the names sort by time; two logs for one port within the
// same second get the same name.
std::string MpLogFileName(const MpLogTime& time, int port) {
  std::array<char, kCreateFileNameSize> name{};
  std::snprintf(name.data(), name.size(), "mpLog_%04d_%02d_%02d_%02d_%02d_%02d_Port%d.txt",
                time.year, time.month, time.day, time.hour, time.minute, time.second, port);
  return name.data();
}

std::string MpLogFolder(const std::string& library_file) {
  // "/opt/ze/libze.so" gives "/opt/ze/log/", and a name without a slash gives the relative "log/".
  // This builds the text and creates no folder.
  const size_t slash = library_file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : library_file.substr(0, slash + 1);
  return folder + "log/";
}

std::unique_ptr<CMpLog> CMpLog::Create() {
  const uint32_t handle = LOG_Initialize();
  // Handle 0 means failure, so a CMpLog object holds a nonzero handle and its destructor needs no
  // test.
  if (handle == 0) return nullptr;
  return std::unique_ptr<CMpLog>(new CMpLog(handle));
}

CMpLog::~CMpLog() {
  LOG_Destroy(handle_);
}

bool CMpLog::CreateFile(const std::string& folder, const std::string& name) {
  // The longest name accepted has 127 characters, so the zero-filled buffer still ends in a zero.
  // A longer one returns before the library is called, and the log is not switched on.
  if (name.size() >= kCreateFileNameSize) return false;
  std::array<char, kCreateFileNameSize> buffer{};
  name.copy(buffer.data(), name.size());
  const bool created = LOG_CreateFile(handle_, folder.c_str(), buffer.data(), kCreateFileNameSize);
  // Runs whatever LOG_CreateFile returned, so a false result here does not mean that enabling was
  // skipped.
  LOG_Enable(handle_);
  return created;
}

void CMpLog::WriteLine(const char* text, int level) {
  LOG_WriteLine(handle_, text, level);
}

void CMpLog::Printf(int level, const char* format, ...) {
  std::array<char, kLineSize> line{};
  va_list args;
  va_start(args, format);
  // Keeps at most 255 characters and a zero: after "FW Path:" there is room for 247, so a path of
  // 259 characters loses its last 12.
  std::vsnprintf(line.data(), line.size(), format, args);
  va_end(args);
  LOG_WriteLine(handle_, line.data(), level);
}

void CMpLog::WriteTable(const void* data, int length, int level) {
  LOG_WriteTable(handle_, data, length, level, kTableRow);
}

void CMpLog::SetEngineerMode(bool on) {
  LOG_EnableEngineerMode(handle_, on ? 1 : 0);
}
void CMpLog::SetSupervisorMode(bool on) {
  LOG_EnableSupervisorMode(handle_, on ? 1 : 0);
}
bool CMpLog::engineer_mode() const {
  return LOG_IsEngineerMode(handle_) != 0;
}
bool CMpLog::supervisor_mode() const {
  return LOG_IsSupervisorMode(handle_) != 0;
}
void CMpLog::EnableInsertElapsedTime() {
  LOG_EnableInsertElapsedTime(handle_);
}
void CMpLog::DisableInsertElapsedTime() {
  LOG_DisableInsertElapsedTimee(handle_);
}

const char* FlashVendorName(uint8_t vendor) {
  switch (vendor) {
    case ZE_FLASH_VENDOR_SAMSUNG:
      return "Samsung";
    case ZE_FLASH_VENDOR_HYNIX:
      return "Hynix";
    case ZE_FLASH_VENDOR_TOSHIBA:
      return "Toshiba";
    case ZE_FLASH_VENDOR_SANDISK:
      return "Sandisk";
    // Codes 1 and 5 share one name; the header prints the number beside it, which keeps them
    // apart.
    case 1:
    case 5:
      return "IM";
    default:
      return "Unknown";
  }
}

void WriteMpLogHeader(CMpLog& log, const MpLogHeader& header, const ZeMpParameters& p) {
  constexpr int kH = CMpLog::kHeading;
  constexpr int kD = CMpLog::kDetail;
  const MpLogTime& t = header.start;
  log.WriteLine(kSeparator, kH);
  log.WriteLine("ZE DLL MP Start", kH);
  log.Printf(kH, "OS:%s\n", header.os_name.c_str());
  log.Printf(kH, "ZE.DLL version:%s", header.library_version.c_str());
  log.Printf(kH, "Start Time:%04d/%02d/%02d - %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
  log.Printf(kH, "Preformat.DLL version:%s", header.preformat_version.c_str());
  log.Printf(kH, "FW Path:%s", header.firmware_path.c_str());
  log.Printf(kH, "Port:%d\n", p.port);
  log.EnableInsertElapsedTime();

  log.WriteLine("[ Flash organization ]", kH);
  log.Printf(kD, "Flash Vendor:%s %d", FlashVendorName(p.flash_vendor), p.flash_vendor);
  log.Printf(kD, "Flash ID:%.*s", BoundedLength(p.flash_id, sizeof(p.flash_id)), p.flash_id);
  log.Printf(kD,
             "channel:%d, bank:%d, dies:%d, plane:%d, blocks:%d, pages:%d, page size:%d, spare "
             "size:%d",
             p.channels, p.banks, p.dies, p.planes, p.blocks_per_die, p.pages_per_block,
             p.page_size, p.spare_size);
  log.Printf(kD, "Flash Interface:%d (0:Async. 1:ONFI DDR, 2:Toggle DDR)", p.flash_interface);
  log.Printf(kD, "PLM:%d, retry mode:%d", p.group_page_type, p.read_retry_mode);

  log.WriteLine("[ Setting ]", kH);
  log.Printf(kD, "MP:%d, sorting:%d", p.mp_switch != 0 ? 1 : 0, p.sorting_switch != 0 ? 1 : 0);
  log.Printf(kD, "type:%s", p.type != 0 ? "ORG" : "WK");
  log.Printf(kD, "Force 1plane:%d, Die Interleave:%d", static_cast<int>(p.force_one_plane),
             static_cast<int>(p.die_interleave));
  log.Printf(kD, "Cache Prog:%d, Cache Read:%d", static_cast<int>(p.cache_program),
             static_cast<int>(p.cache_read));
  log.Printf(kD, "scramble:%d", p.scramble != 0 ? 1 : 0);
  log.Printf(kD, "Cycle Time:%d", p.cycle_time);
  log.Printf(kD, "PLL M:%d", p.pll_m);
  log.Printf(kD, "PLL N:%d", p.pll_n);
  log.Printf(kD, "NFC Clock:%d", p.nfc_clock);
  log.Printf(kD, "System Clock:%d", p.system_clock);
  log.Printf(kD, "AdvSetting:%.*s", BoundedLength(p.adv_setting, sizeof(p.adv_setting)),
             p.adv_setting);
  // The line below reads 13 bytes, so ac_timing must hold at least that many.
  const uint8_t* a = p.ac_timing;
  log.Printf(kD, "AC Timing:%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", a[0],
             a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
  log.Printf(kD, "Ctrl Driving:%d, Flash IO Driving:%d", p.controller_driving, p.flash_driving);

  // The closing separator goes out with the prefix off, then the prefix comes back for the run's
  // later lines.
  log.DisableInsertElapsedTime();
  log.WriteLine(kSeparator, kH);
  log.EnableInsertElapsedTime();
}

}  // namespace ze
