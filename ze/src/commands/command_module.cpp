/*
 * Builds vendor command blocks and sends them to a drive through SCSI pass-through. The base class
 * fills in index, function and tag; the derived modules add a length, value or sub-code and finish
 * in Send, which runs the command and reduces the outcome to a bool. A null device is turned down
 * by the derived methods before anything is sent, and the caller's status then stays untouched.
 */
#include "commands/command_module.h"

#include <algorithm>
#include <optional>
#include <span>

#include "commands/scsi_pass_through.h"
#include "vendor_functions.h"

namespace ze {

namespace {

constexpr size_t kTagLength = 4;

constexpr size_t kSwitchValueOffset = 11;
constexpr size_t kDownloadLengthOffset = 6;  // 32-bit, bytes 6..9
constexpr uint8_t kQuerySubCode = 1;
constexpr uint32_t kVersionLength = 4;

}  // namespace

// Copies at most four characters and no terminator; a longer tag is cut, and a null one leaves all
// four bytes zero.
ZeCommandModule::ZeCommandModule(const char* tag) : tag_{} {
  // A tag shorter than four characters is padded with zero bytes, never read past its end.
  for (size_t i = 0; i < kTagLength && tag != nullptr && tag[i] != '\0'; ++i) {
    tag_[i] = static_cast<uint8_t>(tag[i]);
  }
}

ZeCommandModule::~ZeCommandModule() = default;

vendor::VendorCommandBlock ZeCommandModule::Block(uint8_t function) const {
  return vendor::MakeVendorBlock(index_, function, tag_);
}

// Writes the length as a 16-bit big-endian field. Download needs a 32-bit length at another
// offset, so it starts from Block instead.
vendor::VendorCommandBlock ZeCommandModule::BlockWithLength(uint8_t function,
                                                            uint32_t length) const {
  vendor::VendorCommandBlock block = Block(function);
  vendor::PutBlockBe16(block, kLengthOffset, length);
  return block;
}

// Status is written only on failure, so a caller must not read it after success.
bool ZeCommandModule::Send(HANDLE device, const vendor::VendorCommandBlock& block,
                           ZeDirection direction, uint32_t length, void* data,
                           ZeCommandStatus* status) const {
  const ZeDataRecord phase = DataPhaseOf(ZeDataRecord{length, data});
  ZeScsiRequest request;
  request.cdb_length = static_cast<uint8_t>(block.size());
  request.timeout = timeout_;
  request.data_transfer_length = phase.length;
  request.data = phase.data;
  std::copy(block.begin(), block.end(), request.cdb);
  // An outgoing command without data takes the In path, so the Out call is used only when there
  // are bytes to send.
  const bool sent = direction == ZeDirection::kOut && phase.length != 0
                        ? ZeScsiPassThroughOut(device, &request)
                        : ZeScsiPassThroughIn(device, &request);
  // The executor reports a command the device refused (a status other than GOOD) as sent: the
  // command itself failed all the same.
  const bool done = sent && request.scsi_status == 0;
  if (!done && status != nullptr) {
    status->scsi_status = request.scsi_status;
    status->windows_error = request.windows_error;
  }
  return done;
}

CZeInquModule::CZeInquModule() : ZeCommandModule(vendor::inqu::kTag) {
  set_index(0);
}

bool CZeInquModule::Inquiry(HANDLE device, const ReplyCallback& callback, ZeCommandStatus* status) {
  if (device == nullptr || !callback) return false;
  // A short answer must not leave a part of an earlier reply behind.
  reply_.fill(0);
  const auto length = static_cast<uint32_t>(reply_.size());
  if (!Send(device, BlockWithLength(vendor::inqu::kInquiry, length), ZeDirection::kIn, length,
            reply_.data(), status)) {
    return false;
  }
  const std::optional<VendorModuleListView> view =
      ParseVendorModuleList(std::span<const uint8_t>(reply_));
  // The callback runs before Inquiry returns and its result becomes Inquiry's result. It gets null
  // when the reply does not parse, and must not keep the pointer, which refers to a local object.
  return callback(view ? &*view : nullptr);
}

CZeTepfModule::CZeTepfModule() : ZeCommandModule(vendor::tepf::kTag) {}

bool CZeTepfModule::Switch(HANDLE device, uint8_t value, ZeCommandStatus* status) {
  if (device == nullptr) return false;
  vendor::VendorCommandBlock block = Block(vendor::tepf::kSwitch);
  block[kSwitchValueOffset] = value;
  return Send(device, block, ZeDirection::kIn, 0, nullptr, status);
}

CZeExecModule::CZeExecModule() : ZeCommandModule(vendor::exec::kTag) {}

bool CZeExecModule::Download(HANDLE device, const ZeDataRecord& image, ZeCommandStatus* status) {
  if (device == nullptr) return false;
  // The block's length comes from this record and not from the image, because Send passes its data
  // through DataPhaseOf too.
  const ZeDataRecord phase = DataPhaseOf(image);
  vendor::VendorCommandBlock block = Block(vendor::exec::kDownload);
  vendor::PutBlockBe32(block, kDownloadLengthOffset, phase.length);
  return Send(device, block, ZeDirection::kOut, phase.length, phase.data, status);
}

CZeNftlModule::CZeNftlModule() : ZeCommandModule(vendor::nftl::kTag) {}

bool CZeNftlModule::Query(HANDLE device, const ZeDataRecord& reply, ZeCommandStatus* status) {
  if (device == nullptr) return false;
  const ZeDataRecord phase = DataPhaseOf(reply);
  vendor::VendorCommandBlock block = BlockWithLength(vendor::nftl::kQuery, phase.length);
  block[kSubCodeOffset] = kQuerySubCode;
  return Send(device, block, ZeDirection::kIn, phase.length, phase.data, status);
}

// The caller's buffer must hold four bytes: the array parameter is only a pointer, so its size is
// not checked.
bool CZeNftlModule::Version(HANDLE device, uint8_t version[4], ZeCommandStatus* status) {
  if (device == nullptr || version == nullptr) return false;
  return Send(device, BlockWithLength(vendor::nftl::kVersion, kVersionLength), ZeDirection::kIn,
              kVersionLength, version, status);
}

}  // namespace ze
