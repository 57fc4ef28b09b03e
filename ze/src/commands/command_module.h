#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "commands/vendor_module_list.h"
#include "sortcmd/vendor_command_block.h"
#include "vendor_functions.h"
#include "win_types.h"

namespace ze {

#pragma pack(push, 1)
// What a failed command leaves for its caller: the SCSI status and the operating-system error.
struct ZeCommandStatus {
  uint8_t scsi_status = 0;
  uint32_t windows_error = 0;
};
#pragma pack(pop)
static_assert(sizeof(ZeCommandStatus) == 5);
static_assert(offsetof(ZeCommandStatus, windows_error) == 1);

enum class ZeDirection : uint8_t { kIn, kOut };

// A data phase given by a caller: length in bytes and buffer. A zero length or null buffer means
// no data phase; a command never reuses the buffer of an earlier one.
struct ZeDataRecord {
  uint32_t length = 0;
  void* data = nullptr;
};

// The data phase a record really asks for: a length without a buffer, or a buffer without a
// length, is no data phase at all.
constexpr ZeDataRecord DataPhaseOf(const ZeDataRecord& record) {
  if (record.length == 0 || record.data == nullptr) return ZeDataRecord{};
  return record;
}

// One firmware command module of the controller (the device object owns one per tag as its
// CZe...Module members), reached at its index in the module list: it
// builds one vendor command block per command and sends it through the executors.
class ZeCommandModule {
 public:
  static constexpr uint32_t kDefaultTimeoutSeconds = 3;
  // Where a block carries a function's sub-code and its data length ("len", 16-bit).
  static constexpr size_t kSubCodeOffset = 3;
  static constexpr size_t kLengthOffset = 8;

  explicit ZeCommandModule(const char* tag);
  virtual ~ZeCommandModule();
  ZeCommandModule(const ZeCommandModule&) = delete;
  ZeCommandModule& operator=(const ZeCommandModule&) = delete;

  uint8_t index() const { return index_; }
  void set_index(uint8_t index) { index_ = index; }
  bool present() const { return index_ != vendor::kAbsentModuleIndex; }
  uint32_t timeout() const { return timeout_; }
  void set_timeout(uint32_t seconds) { timeout_ = seconds; }
  const uint8_t* tag() const { return tag_; }

  // A cleared block with this module's index, the function code and the tag.
  vendor::VendorCommandBlock Block(uint8_t function) const;
  // The same with the data length as "len" (big-endian, low 16 bits) in bytes 8..9.
  vendor::VendorCommandBlock BlockWithLength(uint8_t function, uint32_t length) const;
  // Sends a built block with its data phase (length 0 or a null buffer is no data: sent as
  // data-in with length 0). On failure the status goes to `status` (when not null) and the
  // result is false.
  bool Send(HANDLE device, const vendor::VendorCommandBlock& block, ZeDirection direction,
            uint32_t length, void* data, ZeCommandStatus* status) const;

 private:
  uint8_t tag_[4];
  uint8_t index_ = vendor::kAbsentModuleIndex;
  uint32_t timeout_ = kDefaultTimeoutSeconds;
};

struct VendorModuleListView;

// Module INQU: the inquiry. The reply view (null when the reply is not well-formed) goes to
// the callback, whose result is the command's result.
class CZeInquModule final : public ZeCommandModule {
 public:
  using ReplyCallback = std::function<bool(const VendorModuleListView* view)>;
  CZeInquModule();
  // An empty callback counts as a missing argument: false without a command.
  bool Inquiry(HANDLE device, const ReplyCallback& callback, ZeCommandStatus* status);

 private:
  std::array<uint8_t, kInquiryReplyLength> reply_{};
};

// Module TEPF: switch between the boot code and an execute firmware.
class CZeTepfModule final : public ZeCommandModule {
 public:
  static constexpr uint8_t kRunDownloadedModule = vendor::tepf::kRunDownloadedModule;
  static constexpr uint8_t kStartFlashFirmware = vendor::tepf::kStartFlashFirmware;
  CZeTepfModule();
  bool Switch(HANDLE device, uint8_t value, ZeCommandStatus* status);
};

// Module EXEC: download of an execute firmware image.
class CZeExecModule final : public ZeCommandModule {
 public:
  CZeExecModule();
  bool Download(HANDLE device, const ZeDataRecord& image, ZeCommandStatus* status);
};

// Module NFTL: translation-layer queries.
class CZeNftlModule final : public ZeCommandModule {
 public:
  CZeNftlModule();
  bool Query(HANDLE device, const ZeDataRecord& reply, ZeCommandStatus* status);
  // Reads the 4-byte version into `version` as the bytes arrive.
  bool Version(HANDLE device, uint8_t version[4], ZeCommandStatus* status);
};

}  // namespace ze
