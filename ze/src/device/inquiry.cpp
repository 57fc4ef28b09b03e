/*
 * Asks the drive for its module list and keeps what the reply says: where each module answers, the
 * identification texts and the controller kind. InquireWithRetry repeats Inquire, whose callback
 * WalkReply checks the vendor, refills the indexes and lets ParseReply store the rest. The index
 * methods are virtual, so a derived class takes in further modules during the same walk.
 */
#include "device/inquiry.h"

#include <cstring>

#include "platform/clock.h"
#include "ze_api.h"

namespace ze {

namespace {
constexpr char kMakerVendorText[] = "Kestrova";
// sizeof counts the closing zero, so 9 - 1 = 8 characters are compared.
static_assert(sizeof(kMakerVendorText) - 1 == kVendorTextLength);
}  // namespace

bool TagIs(const uint8_t* tag, const char* name) {
  return tag != nullptr && std::memcmp(tag, name, 4) == 0;
}

CZeInquiry::CZeInquiry(HANDLE drive) : drive_(drive) {
  inqu_.set_index(0);
}

CZeInquiry::~CZeInquiry() = default;

void CZeInquiry::ResetModuleIndexes() {
  inqu_.set_index(0);
}

bool CZeInquiry::SetModuleIndex(const uint8_t* tag, uint8_t index) {
  if (!TagIs(tag, "INQU")) return false;
  inqu_.set_index(index);
  return true;
}

bool CZeInquiry::ParseReply(const VendorModuleListView* view) {
  if (view == nullptr) return false;
  Identification parsed;
  std::memcpy(parsed.id, view->id, sizeof(parsed.id));
  parsed.vendor.assign(reinterpret_cast<const char*>(view->vendor), kVendorTextLength);
  parsed.model.assign(reinterpret_cast<const char*>(view->model), view->model_length);
  parsed.trailing.assign(reinterpret_cast<const char*>(view->trailing), view->trailing_length);
  identification_ = std::move(parsed);
  kind_ = KindFromModel(view->model, view->model_length);
  return true;
}

bool CZeInquiry::VendorCheck(const VendorModuleListView* view) {
  if (view != nullptr && std::memcmp(view->vendor, kMakerVendorText, kVendorTextLength) == 0) {
    return true;
  }
  last_error_ = ZE_ERROR_VENDOR_MISMATCH;
  return false;
}

// The index is written even when the module is absent; only the result tells whether it can be
// used.
bool CZeInquiry::GetModuleIndex(const uint8_t* tag, uint8_t* index) const {
  if (!TagIs(tag, "INQU")) return false;
  if (index != nullptr) *index = inqu_.index();
  return inqu_.present();
}

bool CZeInquiry::WalkReply(const VendorModuleListView* view) {
  if (view == nullptr || !VendorCheck(view)) return false;
  // Clearing comes after the vendor check, so a foreign reply leaves the earlier indexes alone,
  // and before the walk, so no module missing from this list keeps an old one. A tag's position
  // becomes its index: the third, at byte 8, gets 2.
  ResetModuleIndexes();
  // An unknown tag leaves its error code behind but does not end the walk.
  for (uint8_t i = 0; i < view->tag_count; ++i) SetModuleIndex(view->tags + size_t{i} * 4, i);
  return ParseReply(view);
}

bool CZeInquiry::Inquire() {
  ZeCommandStatus status;
  return inqu_.Inquiry(
      drive_, [this](const VendorModuleListView* view) { return WalkReply(view); }, &status);
}

void CZeInquiry::InquireOnce() {
  inqu_.set_index(0);
  Inquire();
}

// A pause follows the last failed attempt too.
bool CZeInquiry::InquireWithRetry() {
  for (uint32_t attempt = 0; attempt < kInquiryAttempts; ++attempt) {
    if (Inquire()) return true;
    platform::Sleep(kInquiryPauseMs);
  }
  return false;
}

}  // namespace ze
