#include <algorithm>
#include <array>

#include "station/device/vendor_cmd_device.h"
#include "vendor_cmd_fields.h"
#include "vendor_functions.h"

namespace station {

using vendor_cmd::kInquTag;

namespace {

// The inquiry's fixed byte 8 tells the firmware which reply form to give.
constexpr size_t kReplyFormOffset = 8;
constexpr uint8_t kModuleListForm = 1;
constexpr uint8_t kExtendedForm = 2;

static_assert(kModuleListOffset == kModuleCountOffset + 1, "the tags follow their count");
static_assert(kInquiryReplyLength > kModuleListOffset);

}  // namespace

bool CVendorCmdDevice::Inquire(std::span<uint8_t> reply) {
  if (reply.data() == nullptr || reply.size() < kInquiryReplyLength) return false;
  Block block;
  if (!StartCommand(kInquTag, vendor::inqu::kInquiry, &block)) return false;
  block[kReplyFormOffset] = kModuleListForm;
  return SendIn(block, reply.data(), kInquiryReplyLength);
}

bool CVendorCmdDevice::ReadModuleList(std::string* text, uint8_t* status) {
  if (text == nullptr) return false;
  // Cleared, so that a reply shorter than asked for ends in zeros rather than in old bytes.
  std::array<uint8_t, kInquiryReplyLength> reply{};
  if (!Inquire(reply)) return false;
  const auto first = reply.begin() + kModuleListOffset;
  // A reply without a zero byte ends the text at its own end.
  const auto last = std::find(first, reply.end(), uint8_t{0});
  *text = std::string(first, last);
  module_list_ = *text;
  // The count comes from the drive: only tags that stand whole in the text are believed.
  module_tag_count_ =
      std::min<size_t>(reply[kModuleCountOffset], module_list_.size() / kModuleTagLength);
  if (status != nullptr) *status = reply[0];
  return true;
}

bool CVendorCmdDevice::ReadModuleList(std::string* text) {
  return ReadModuleList(text, nullptr);
}

bool CVendorCmdDevice::RefreshModules() {
  return ReadModuleList(&module_list_, &inquiry_status_);
}

int CVendorCmdDevice::FindModule(std::string_view tag) const {
  if (tag.size() != kModuleTagLength) return -1;
  for (size_t i = 0; i < module_tag_count_; ++i) {
    if (module_list_.compare(i * kModuleTagLength, kModuleTagLength, tag) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool CVendorCmdDevice::InquireExtended(std::vector<uint8_t>* buffer) {
  if (buffer == nullptr) return false;
  Block block;
  if (!StartCommand(kInquTag, vendor::inqu::kInquiry, &block)) return false;
  block[kReplyFormOffset] = kExtendedForm;
  buffer->assign(kExtendedInquiryLength, 0);
  return SendIn(block, buffer->data(), kExtendedInquiryLength);
}

bool CVendorCmdDevice::InquFn1Set() {
  Block block;
  if (!StartCommand(kInquTag, vendor::inqu::kFunction1, &block)) return false;
  block[3] = 1;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::InquFn1Clear() {
  Block block;
  if (!StartCommand(kInquTag, vendor::inqu::kFunction1, &block)) return false;
  block[3] = 0;
  return SendIn(block, nullptr, 0);
}

bool CVendorCmdDevice::InquFn3Read(uint8_t p) {
  Block block;
  if (!StartCommand(kInquTag, vendor::inqu::kFunction3, &block)) return false;
  block[3] = p;
  return SendIn(block, nullptr, 0);
}

}  // namespace station
