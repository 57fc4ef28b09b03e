/*
 * Reads production data from attached drives and builds the report text an operator sees. Scan
 * fills the port slots and finds their drive letters; Read hands the chosen letter to a worker
 * thread, which runs ReadSlot on the slots carrying it. The report text sits behind a mutex, but
 * the slots and letters do not, so Scan, Read and SaveAsInfo join the worker before they touch
 * them. A device change during a read is queued instead of scanned at once.
 */
#include "viewer/quillet_model.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/profile.h"
#include "station/device/drive_transport.h"
#include "station/device/file_helpers.h"
#include "station/device/hub_manager.h"

namespace viewer {

namespace {

constexpr const char* kConfigSection = "Config";
constexpr uint32_t kEncryptionBufferSize = 256;
constexpr uint32_t kCdRomDriveType = 5;
constexpr uint32_t kDiskDriveType = 2;

}  // namespace

QuilletDriveSource HostDriveSource() {
  auto manager = std::make_shared<station::CHubManager>();
  QuilletDriveSource source;
  // The lambda shares ownership of the manager, so it lives as long as a copy of this callback
  // does. The refresh comes first so that the search and the table work from the current hubs.
  source.fill = [manager](station::UsbPortTable* table) {
    manager->Refresh();
    manager->FindProductionDevices();
    return manager->FillPortTable(table, station::kUsbPortTableSlots);
  };
  source.letter_of = [](const station::UsbPortRecord& slot, char* letter) {
    station::CDriveTransport transport;
    if (!transport.Open(slot.device_path.c_str())) return false;
    const uint32_t kind =
        slot.storage_kind == station::kStorageKindDisk ? kDiskDriveType : kCdRomDriveType;
    const bool found = transport.FindDriveLetter(letter, kind);
    transport.Close();
    return found;
  };
  return source;
}

bool SaveBufferToFile(const std::string& path, const uint8_t* bytes, size_t length) {
  // Null is accepted with length 0, which leaves an empty file.
  if (bytes == nullptr && length != 0) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
  // Flushing before the check brings buffered write errors into the returned state; without it a
  // full disk could still look like success.
  file.flush();
  return file.good();
}

CQuilletModel::CQuilletModel(QuilletDriveSource source, std::string folder)
    : source_(std::move(source)), folder_(std::move(folder)) {}

CQuilletModel::~CQuilletModel() {
  // The stop flag goes up before the join so that a running read can end early. Destroying a
  // thread that is still joinable would terminate the program.
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

// The folder must end with a separator, because names are appended to it directly. The error_code
// overload makes a missing folder a plain false instead of an exception.
bool CQuilletModel::CanRunIn(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder + "bin", ec) &&
         station::FileExists(folder + kSettingFileName);
}

void CQuilletModel::LoadSettings() {
  const std::string file = FilePath(kSettingFileName);
  char encryption[kEncryptionBufferSize] = {};
  platform::GetPrivateProfileString(kConfigSection, "Encryption", "", encryption, sizeof encryption,
                                    file.c_str());
  settings_.encryption = encryption;
  settings_.scan_soft_ecc =
      platform::GetPrivateProfileInt(kConfigSection, "ScanSoftECC", 0, file.c_str()) != 0;
  settings_.show_bad_block =
      platform::GetPrivateProfileInt(kConfigSection, "ShowBadBlock", 0, file.c_str()) != 0;
}

// Returns a copy taken under the lock, so the caller can use it while the worker goes on
// appending.
std::string CQuilletModel::report() const {
  std::lock_guard lock(report_mutex_);
  return report_;
}

void CQuilletModel::Append(const std::string& text) {
  {
    std::lock_guard lock(report_mutex_);
    report_ += text;
  }
  // Called after the lock is released, so a listener can call report(), which takes the same
  // mutex. During a read this runs on the worker thread.
  if (report_changed_) report_changed_();
}

void CQuilletModel::ClearReport() {
  {
    std::lock_guard lock(report_mutex_);
    report_.clear();
  }
  if (report_changed_) report_changed_();
}

void CQuilletModel::Message(const std::string& text, const std::string& caption) {
  if (message_) message_(text, caption);
}

// Must not run on the worker, since a thread cannot join itself. The queued scan may replace the
// combo list, so callers check their index afterwards.
void CQuilletModel::WaitForRead() {
  if (worker_.joinable()) worker_.join();
  if (scan_queued_) {
    scan_queued_ = false;
    Scan();
  }
}

void CQuilletModel::Scan() {
  // Waits for the read to finish without asking it to stop.
  if (worker_.joinable()) worker_.join();
  scan_queued_ = false;
  stop_.store(false);
  combo_items_.clear();
  slots_ = station::UsbPortTable{};
  letters_.fill('\0');
  if (source_.fill) source_.fill(&slots_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].valid == 0) continue;
    char letter = '\0';
    // A slot without a letter gets no combo entry and keeps '\0' in letters_.
    if (!source_.letter_of || !source_.letter_of(slots_[i], &letter)) continue;
    letters_[i] = letter;
    combo_items_.push_back(std::string(1, letter) + ":\\");
  }
  selected_ = 0;
  ClearReport();
}

void CQuilletModel::OnDeviceChange() {
  // A scan rebuilds the slots a running read walks: it waits for the read.
  if (reading_.load()) {
    // The scan happens when WaitForRead is next called, as Read and SaveAsInfo do; the end of the
    // worker does not start it.
    scan_queued_ = true;
    return;
  }
  Scan();
}

// True means that the worker was started, not that the read succeeded; failures reach the operator
// through Message.
bool CQuilletModel::Read(size_t index) {
  WaitForRead();
  if (index >= combo_items_.size()) return false;
  selected_ = index;
  const char letter = combo_items_[index][0];
  stop_.store(false);
  ClearReport();
  // Set before the thread starts: set afterwards, it could overwrite the worker's own false and
  // leave the model marked as reading.
  reading_.store(true);
  worker_ = std::thread([this, letter] {
    RunRead(letter);
    reading_.store(false);
  });
  return true;
}

void CQuilletModel::RunRead(char letter) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].valid == 0 || letters_[i] != letter) continue;
    // A failed or stopped read keeps what it dumped: the file is what is left to look into.
    if (!ReadSlot(slots_[i], letter)) return;
  }
  if (!keep_dump_.load()) station::DeleteFileIfExists(FilePath(kIdbtDumpFileName));
}

bool CQuilletModel::ReadSlot(const station::UsbPortRecord& slot, char letter) {
  CMPRecordReader reader;
  reader.SetFolder(folder_);
  reader.SetStopFlag(&stop_);
  reader.SetNoticeCallback([this](const std::string& text) { Message(text, kErrorCaption); });
  // A marker left by an earlier read would pass this read's tables as failed.
  station::DeleteFileIfExists(FilePath(kIdbtFailMarkerName));
  if (!reader.Open(slot.device_path.c_str())) {
    Message(reader.error_text(), kErrorCaption);
    return false;
  }
  reader.SetShowBadBlock(settings_.show_bad_block);
  if (settings_.show_bad_block) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%c_Report_", letter);
    reader.log().SetLogPreHeader(prefix);
    reader.log().SetSubPath("MPLog");
    reader.log().EnableLLog(true);
  }
  uint8_t work[kWorkBufferSize] = {};
  SortingRecordList list;
  ReportValues values;
  if (!reader.Read(work, &list, settings_.encryption.c_str(), settings_.scan_soft_ecc, &values)) {
    Message(reader.error_text(), kErrorCaption);
    return false;
  }
  Append(ProductionInfoReport(values));
  // The delete doubles as the test: true means that a die failed during this read, as older
  // markers were removed before Open.
  if (station::DeleteFileIfExists(FilePath(kIdbtFailMarkerName))) {
    // The operator learns which dies had no table; no sorting lines for this read.
    for (const auto& [key, record] : list) {
      // Keys from KeyOf contain " , DIE " and are skipped; a failure key such as "**** CH 0 , CE 1
      // ****" plus its error text is shown.
      if (key.find(" , DIE ") == std::string::npos) Append("\r\n" + key);
    }
  } else {
    for (const auto& [key, record] : list) {
      std::string text = "\r\n" + key;
      FormatSortingInfo(&record, &text);
      Append(text);
    }
  }
  reader.RunTepf();
  return true;
}

// Runs on the caller's thread and saves the first slot with the letter. A bad index or no matching
// slot returns false without a message.
bool CQuilletModel::SaveAsInfo(size_t index, const std::string& path) {
  WaitForRead();
  if (index >= combo_items_.size()) return false;
  const char letter = combo_items_[index][0];
  ClearReport();
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].valid == 0 || letters_[i] != letter) continue;
    CMPRecordReader reader;
    reader.SetFolder(folder_);
    reader.SetNoticeCallback([this](const std::string& text) { Message(text, kErrorCaption); });
    std::array<uint8_t, kSaveInfoLength> buffer{};
    if (!reader.Open(slots_[i].device_path.c_str()) ||
        !reader.ReadInfoBlock(buffer.data(), buffer.size())) {
      Message(reader.error_text(), kErrorCaption);
      return false;
    }
    if (!SaveBufferToFile(path, buffer.data(), buffer.size())) {
      Message(kSaveFailText, kErrorCaption);
      return false;
    }
    reader.RunTepf();
    Message(kDoneText, "");
    return true;
  }
  return false;
}

}  // namespace viewer
