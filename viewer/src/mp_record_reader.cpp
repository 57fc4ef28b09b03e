/*
 * Opens a drive, gets execute firmware running on it and reads its flash ID ahead of the search
 * for the PINF block. Open has to succeed first, since it sets up the transport and the controller
 * code that the later steps depend on. ReadInfoBlock then finds the firmware file, downloads it,
 * refreshes the module list, reads the ID and calls LocatePinf, stopping at the first step that
 * fails. The methods share device_, whose module list is refreshed after commands that change what
 * the drive runs.
 */
#include "viewer/mp_record_reader.h"

#include <cstdio>
#include <cstring>

#include "formats/firmware_image.h"
#include "platform/byte_order.h"
#include "station/device/file_helpers.h"
#include "vendor_functions.h"

namespace viewer {

namespace {

constexpr uint32_t kE210BlockStates = 8192;
constexpr uint32_t kE260BlockStates = 2048;
constexpr uint32_t kE260EnBlockStates = 512;
constexpr int kIdAttempts = 100;
constexpr int kIdFailedSendLimit = 3;
constexpr float kExecReadySeconds = 60.0f;
constexpr size_t kFwVersionLength = 4;
constexpr uint8_t kTepfToDownload = 0;
constexpr uint8_t kTepfToFlash = 1;
// The E210 variants that run the downgrade firmware carry one of these after the model code.
constexpr char kDowngradeMarks[] = "DE";

// The default covers E260, E270 and E170.
uint32_t BlockStateLength(int code) {
  switch (code) {
    case kCodeE210Downgrade:
    case kCodeE210:
    case kCodeE230:
      return kE210BlockStates;
    case kCodeE260En:
      return kE260EnBlockStates;
    default:
      return kE260BlockStates;
  }
}

}  // namespace

int ControllerCodeOf(const std::string& text) {
  if (size_t at = text.find("E210"); at != std::string::npos) {
    // strchr also matches a string's terminator, so without the test for '\0' a text ending in
    // "E210" would be taken for a downgrade variant. "E210D" and "E210E" give the downgrade code,
    // and "E210" followed by a space gives the plain one.
    const char after = at + 4 < text.size() ? text[at + 4] : '\0';
    return after != '\0' && std::strchr(kDowngradeMarks, after) != nullptr ? kCodeE210Downgrade
                                                                           : kCodeE210;
  }
  if (text.find("E260") != std::string::npos) {
    // "E260EN" contains "E260", so the longer mark has to be looked for before settling on the
    // plain model.
    return text.find("E260EN") != std::string::npos ? kCodeE260En : kCodeE260;
  }
  if (text.find("E230") != std::string::npos) return kCodeE230;
  if (text.find("E270") != std::string::npos) return kCodeE270;
  if (text.find("E170") != std::string::npos) return kCodeE170;
  return kCodeNone;
}

CMPRecordReader::CMPRecordReader() : folder_(station::GetExeDirectory()) {}

CMPRecordReader::~CMPRecordReader() {
  Close();
}

// Returns false in every case, so that a failing step can record its code and leave in one
// statement.
bool CMPRecordReader::SetError(int code) {
  error_code_ = code;
  error_text_ = RecordReaderErrorText(code);
  return false;
}

// The log line depends on show_bad_block_, but the callback gets the text either way when one is
// set.
void CMPRecordReader::Notice(const std::string& text) {
  if (show_bad_block_) log_.LogMessage(1, "%s", text.c_str());
  if (notice_) notice_(text);
}

// The stop flag is optional: without one the reader never counts as stopped.
bool CMPRecordReader::Stopped() const {
  return stop_ != nullptr && stop_->load();
}

// Can be called at any time and repeatedly: Open, its failure paths and the destructor all use it.
// It leaves the error fields alone, so a caller may close first and set the error afterwards.
void CMPRecordReader::Close() {
  if (transport_) transport_->Close();
  transport_.reset();
  // device_ was given a plain pointer to the transport, which is gone by now, so the pointer has
  // to be cleared too.
  device_.Init(nullptr);
  open_ = false;
}

bool CMPRecordReader::Open(const char* device_path) {
  Close();
  channel_count_ = 0;
  chip_enable_count_ = 0;
  error_code_ = kErrorNone;
  error_text_.clear();
  exec_download_ = false;
  rom_code_ = false;
  transport_ = std::make_unique<station::CDriveTransport>();
  if (device_path == nullptr || !transport_->Open(device_path)) {
    transport_.reset();
    return SetError(kErrorOpenDisk);
  }
  device_.Init(transport_.get());
  std::string modules;
  // The module-list form of the inquiry ends with the vendor bytes; the model text is in the
  // whole form.
  std::vector<uint8_t> whole;
  if (!device_.ReadModuleList(&modules) || !device_.InquireExtended(&whole)) {
    Close();
    return SetError(kErrorInquiry);
  }
  std::string text(whole.begin() + station::kModuleListOffset, whole.end());
  controller_code_ = ControllerCodeOf(text);
  if (controller_code_ == kCodeNone) {
    Close();
    // A drive of an unknown model gives the same error code as one that does not open.
    return SetError(kErrorOpenDisk);
  }
  block_state_length_ = BlockStateLength(controller_code_);
  // Set last, so that ReadInfoBlock and RunTepf accept only a drive whose controller is known.
  open_ = true;
  return true;
}

bool CMPRecordReader::FindExecFile() {
  request_ = ExecFileRequest{controller_code_, true};
  select_.Select(request_);
  char path[kExecPathBufferSize];
  if (!select_.Find(path, sizeof path)) return false;
  exec_file_path_ = path;
  return true;
}

bool CMPRecordReader::DownloadExecFirmware() {
  if (!device_.RefreshModules()) return false;
  // Firmware that has the TEPF module is first told to change to kTepfToDownload, and the list is
  // read again; a drive without that module goes straight to the download.
  if (device_.FindModule(vendor::tepf::kTag) >= 0) {
    if (!device_.TepfCommand(kTepfToDownload) || !device_.RefreshModules()) return false;
  }
  ze::CFirmwareImage image;
  std::string fault;
  if (!image.Load(exec_file_path_.c_str(), &fault)) {
    Notice("Exec file " + exec_file_path_ + ": " + fault);
    return false;
  }
  // A module's length is a 16-bit field of the image.
  std::vector<uint8_t> code(UINT16_MAX);
  // The buffer starts at 65535 bytes, the most a 16-bit length can name, and is cut to the
  // module's real length after the call.
  uint32_t length = 0;
  if (!image.ModuleByTag(0, vendor::nand::kTag, static_cast<uint32_t>(code.size()), code.data(),
                         &length)) {
    Notice("Exec file " + exec_file_path_ + " holds no NAND module");
    return false;
  }
  code.resize(length);
  // The models' download areas take a fixed size: shorter code is padded, longer code cut.
  if (const uint32_t size = ExecDownloadSize(controller_code_); size != 0) code.resize(size, 0);
  // The order matters: the code is sent, the module list is read again, and only then does the
  // wait of up to 60 seconds begin. The first failure skips the rest.
  return device_.ExecCommand(code.data(), static_cast<uint32_t>(code.size())) &&
         device_.RefreshModules() && device_.WaitReady(kExecReadySeconds);
}

bool CMPRecordReader::ReadFlashId() {
  if (device_.FindModule(vendor::nand::kTag) < 0) return false;
  device_.SetChipTarget(2, 4);
  std::vector<uint8_t> reply(kIdReplyLength, 0);
  for (int attempt = 1; attempt <= kIdAttempts; ++attempt) {
    // Cleared before each attempt so that bytes of an earlier answer cannot be mistaken for part
    // of this one.
    std::fill(reply.begin(), reply.end(), uint8_t{0});
    if (!device_.NandFn1Read(reply.data(), kIdReplyLength, kIdReplyOption)) {
      if (attempt == kIdFailedSendLimit) return false;
      continue;
    }
    // A reply that arrives with an unaccepted header is asked for again, within the 100 attempts.
    if (IsAcceptedIdReply(reply)) break;
  }
  FlashIdResult result;
  // The members change only after a successful parse, so a failed read leaves their earlier
  // values.
  if (!ParseFlashIdReply(controller_code_, reply, &result)) return false;
  chip_id_ = result.chip_id;
  channel_count_ = result.channels;
  chip_enable_count_ = result.chip_enables;
  if (!result.full_id.empty()) {
    full_id_ = result.full_id;
    full_id_copy_ = result.full_id;
  } else {
    // The models that give no full ID show the kept chip ID.
    full_id_ = result.chip_id;
  }
  return true;
}

bool CMPRecordReader::ReadFwVersion(std::string* text) {
  uint8_t version[kFwVersionLength] = {};
  if (!device_.NftlFnFERead(version, sizeof version)) return false;
  char buffer[16];
  // Only the low four bits of the first byte count, and the second is shown in decimal with at
  // least two digits: 0x12, 0x05 gives "2.05". The longest text, "15.255", fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%d.%02d", version[0] & 0x0F, version[1]);
  *text = buffer;
  return true;
}

// The chip target and the address are set on device_ beforehand because NandRead takes neither as
// an argument.
bool CMPRecordReader::ReadAt(uint8_t channel, uint8_t chip_enable, uint16_t block, uint16_t page,
                             uint8_t* buffer, uint32_t length, uint8_t option) {
  device_.SetChipTarget(channel, chip_enable);
  device_.SetAddressFormat(block, page);
  return device_.NandRead(buffer, length, option);
}

bool CMPRecordReader::ReadInfoBlock(uint8_t* buffer, size_t length) {
  // The arguments are checked before the drive, so a buffer that is too small is reported even
  // when nothing is open.
  if (buffer == nullptr || length < kInfoBlockMinimum) return SetError(kErrorBuffer);
  if (!open_) return SetError(kErrorNotOpen);
  exec_download_ = true;
  if (!FindExecFile()) return SetError(kErrorExecFilePath);
  if (!DownloadExecFirmware()) return SetError(kErrorExec);
  if (!device_.RefreshModules()) return SetError(kErrorInquiryAfterExec);
  if (!ReadFlashId()) return SetError(kErrorFlashId);
  return LocatePinf(buffer, length);
}

bool CMPRecordReader::RunTepf() {
  if (!open_) return SetError(kErrorNotOpen);
  // Without the TEPF module there is nothing to switch back, which counts as success.
  if (device_.FindModule(vendor::tepf::kTag) < 0) return true;
  return device_.TepfCommand(kTepfToFlash) && device_.RefreshModules();
}

}  // namespace viewer
