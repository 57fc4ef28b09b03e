#pragma once

#include <cstdint>
#include <string>

#include "commands/command_module.h"
#include "commands/vendor_module_list.h"
#include "device/controller_kind.h"
#include "win_types.h"

namespace ze {

// What the last successful inquiry said of the device.
struct Identification {
  uint8_t id[4] = {};
  std::string vendor;  // 8 bytes, blank-padded
  std::string model;   // not terminated on the device; kept as read
  std::string trailing;
};

// The root of every device object: knows the drive, the last error and the inquiry. Also used
// alone, as a temporary object, while a handle is being opened.
class CZeInquiry {
 public:
  static constexpr uint32_t kInquiryAttempts = 3;
  static constexpr uint32_t kInquiryPauseMs = 100;

  explicit CZeInquiry(HANDLE drive);
  virtual ~CZeInquiry();
  CZeInquiry(const CZeInquiry&) = delete;
  CZeInquiry& operator=(const CZeInquiry&) = delete;

  // Slot 1: forget every module index (INQU answers at 0, the rest are absent).
  virtual void ResetModuleIndexes();
  // Slot 2: record where a module answers; false for a tag this object does not know.
  virtual bool SetModuleIndex(const uint8_t* tag, uint8_t index);
  // Slot 3: take the identification and derive the controller kind.
  virtual bool ParseReply(const VendorModuleListView* view);
  // Slot 4: the reply must carry the maker's vendor text.
  virtual bool VendorCheck(const VendorModuleListView* view);
  // Slot 5: whether a module is present (its index is not 255), with the index when asked.
  virtual bool GetModuleIndex(const uint8_t* tag, uint8_t* index = nullptr) const;

  // One inquiry after resetting the INQU index; the caller does not learn whether it worked.
  void InquireOnce();
  // Up to three inquiries, 100 ms after each failed one; true when one succeeded.
  bool InquireWithRetry();

  HANDLE drive() const { return drive_; }
  uint32_t last_error() const { return last_error_; }
  void set_last_error(uint32_t code) { last_error_ = code; }
  ControllerKind kind() const { return kind_; }
  const Identification& identification() const { return identification_; }
  bool big_endian_values() const { return byte_order_flag_ != 0; }

 protected:
  CZeInquModule& inqu() { return inqu_; }
  const CZeInquModule& inqu() const { return inqu_; }

 private:
  bool Inquire();
  bool WalkReply(const VendorModuleListView* view);

  HANDLE drive_;
  uint32_t last_error_ = 0;
  ControllerKind kind_ = ControllerKind::kUnknown;
  // While set, values the device classes put into controller pages and parameter blocks are
  // stored big-endian.
  uint32_t byte_order_flag_ = 1;
  CZeInquModule inqu_;
  Identification identification_;
};

// Compares a four-byte module tag with a tag text.
bool TagIs(const uint8_t* tag, const char* name);

}  // namespace ze
