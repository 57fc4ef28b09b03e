#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/device/usb_port_record.h"
#include "viewer/mp_record_reader.h"

// The decisions of the viewer's dialog, free of any window: which drives it lists, what a read
// reports, what Save As Info writes, and when the dump file survives (always after a failed or
// stopped read, and after every read once Ctrl was pressed). A read runs on a worker
// thread of its own; while it runs, Read, Save As Info and Scan wait for it, device changes are
// queued for after it, and Stop only sets a flag the reader polls.
namespace viewer {

inline constexpr const char* kViewerCaption = "Kestrova Quillet V1.0.0.8";
inline constexpr const char* kCannotOpenText = "Can not Open Quillet";
inline constexpr const char* kErrorCaption = "ERROR";
inline constexpr const char* kSaveFailText = "Save fail !";
inline constexpr const char* kDoneText = "Done";
inline constexpr const char* kSettingFileName = "SETTING.SET";
inline constexpr size_t kSaveInfoLength = 2048;

// The dialog's settings from SETTING.SET, section "Config".
struct QuilletSettings {
  std::string encryption;
  bool scan_soft_ecc = false;
  bool show_bad_block = false;
};

// Where the model finds the drives: the fill of up to 16 slots with the maker's drives, and the
// drive letter of a slot's device (false when it has none).
struct QuilletDriveSource {
  std::function<uint32_t(station::UsbPortTable*)> fill;
  std::function<bool(const station::UsbPortRecord&, char*)> letter_of;
};

// The sources over the host: the hub manager's production drives and the transport's letter
// lookup.
QuilletDriveSource HostDriveSource();

// Creates or truncates the file and writes the bytes; false when it cannot be written whole.
bool SaveBufferToFile(const std::string& path, const uint8_t* bytes, size_t length);

class CQuilletModel {
 public:
  // A message for the operator, with its caption (the view shows a message box).
  using MessageCallback = std::function<void(const std::string& text, const std::string& caption)>;
  // The report text changed (called on the thread that changed it).
  using ReportCallback = std::function<void()>;

  CQuilletModel(QuilletDriveSource source, std::string folder);
  ~CQuilletModel();
  CQuilletModel(const CQuilletModel&) = delete;
  CQuilletModel& operator=(const CQuilletModel&) = delete;

  // The program runs only with "bin/" and SETTING.SET in its folder.
  static bool CanRunIn(const std::string& folder);

  void LoadSettings();
  const QuilletSettings& settings() const { return settings_; }

  void SetMessageCallback(MessageCallback callback) { message_ = std::move(callback); }
  void SetReportCallback(ReportCallback callback) { report_changed_ = std::move(callback); }

  // Rebuilds the drive list (after a running read has ended).
  void Scan();
  // A device arrived or left: scans now, or after the running read.
  void OnDeviceChange();
  // Starts a read of the drive of combo item `index` on the worker thread, after any running
  // one. False when the index names no item.
  bool Read(size_t index);
  // Waits for the running read to end, then carries out a device change queued meanwhile.
  void WaitForRead();
  bool reading() const { return reading_.load(); }
  // Reads the drive's PINF block into `path` (2048 bytes).
  bool SaveAsInfo(size_t index, const std::string& path);
  void Stop() { stop_.store(true); }
  // The Ctrl key: from now on the dump file survives every read, also the one running now.
  void KeepDump() { keep_dump_.store(true); }
  bool keep_dump() const { return keep_dump_.load(); }

  const std::vector<std::string>& combo_items() const { return combo_items_; }
  size_t selected() const { return selected_; }
  std::string report() const;
  std::string FilePath(const char* name) const { return folder_ + name; }

 private:
  void RunRead(char letter);
  bool ReadSlot(const station::UsbPortRecord& slot, char letter);
  void Append(const std::string& text);
  void Message(const std::string& text, const std::string& caption);
  void ClearReport();

  QuilletDriveSource source_;
  std::string folder_;
  QuilletSettings settings_;
  MessageCallback message_;
  ReportCallback report_changed_;
  station::UsbPortTable slots_{};
  std::array<char, station::kUsbPortTableSlots> letters_{};
  std::vector<std::string> combo_items_;
  size_t selected_ = 0;
  // Set by the window's thread, read by the read's worker when the read ends.
  std::atomic<bool> keep_dump_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{false};
  bool scan_queued_ = false;
  std::thread worker_;
  mutable std::mutex report_mutex_;
  std::string report_;
};

}  // namespace viewer
