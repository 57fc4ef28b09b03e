#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sorting_api.h"

namespace sorting {

class SortingLog;

// The 1,024-byte read-retry table the controller takes with Set Table kind 3: a header, then one
// part per unit (channel j, chip enable k at data offset + (k + chip enables x j) x part size).
namespace rrtable {
inline constexpr size_t kTableBytes = 1024;
inline constexpr size_t kTemplateId = 0;          // which template the table came from (1 = A)
inline constexpr size_t kRegistersPerSet = 4;     // registers of one set
inline constexpr size_t kSetCount = 5;            // sets the controller steps through
inline constexpr size_t kUnitParts = 8;           // unit parts the build wrote
inline constexpr size_t kChannels = 9;            // channel count; 0 with one chip enable
inline constexpr size_t kRegisterAddresses = 10;  // up to 12 register addresses of a set
inline constexpr size_t kMaxRegisterAddresses = 12;
inline constexpr size_t kDataOffset = 22;  // big-endian offset of the first unit part
inline constexpr uint16_t kTemplateDataOffset = 64;

// Kinds 3 and 4: eight sets of four registers, held twice in a 64-byte unit part.
inline constexpr size_t kRegisterSets = 8;
inline constexpr size_t kRegisters = 4;
inline constexpr size_t kRegisterPartBytes = 64;
inline constexpr uint8_t kRegisterSetCount = 16;

// What a chip's one-time-programmable read-retry area holds, as event 18 reads it: byte 0 the
// sets R, byte 1 the registers per set N, then eight copies of N x R values, each followed by
// the same values bit-inverted.
inline constexpr size_t kOtpImageBytes = 1026;
inline constexpr size_t kOtpCopies = 8;
inline constexpr uint8_t kOtpDefaultCount = 8;    // R and N when byte 1 is below 10
inline constexpr uint8_t kOtpWideRegisters = 10;  // N when byte 1 is 10 or more
// A register read of kinds 3 and 4 moves two bytes; the value is the first.
inline constexpr uint32_t kRegisterReadBytes = 2;
}  // namespace rrtable

// The read-retry table of one run: the template of the kind, completed per unit from what the
// chips hold (read through the host's event 18). Owned by the engine's read-retry step.
class CReadRetryTable {
 public:
  // Whether this build carries the parts that need the build flag (kinds 5, 17, 18, 19, 30).
  static constexpr bool kBuildFlag = true;

  CReadRetryTable() = default;
  ~CReadRetryTable() = default;
  CReadRetryTable(const CReadRetryTable&) = delete;
  CReadRetryTable& operator=(const CReadRetryTable&) = delete;

  // The units to build for and the host that reads the chips; `log` may be null.
  void Init(uint8_t chip_enables, uint8_t channels, SortingEventFunction event_function,
            void* event_context, SortingLog* log);
  // Frees the previous table and loads the kind's template. False for kinds 17 and 18 without
  // the build flag; every other kind succeeds, with or without a table.
  bool SetKind(uint8_t kind, bool build_flag);
  // The kind's 1,024-byte table; null when the kind has none.
  uint8_t* GetTable() { return table_.empty() ? nullptr : table_.data(); }
  const uint8_t* GetTable() const { return table_.empty() ? nullptr : table_.data(); }
  void Free() { table_.clear(); }
  // Fills the unit parts of `table` (kTableBytes) for every channel and chip enable. False when
  // a register read of kinds 3 and 4 is refused, or when the unit parts would not fit the table;
  // a chip whose one-time-programmable image cannot be read or checked gets no part.
  bool Build(uint8_t* table, bool build_flag);

  uint8_t kind() const { return kind_; }
  uint8_t chip_enables() const { return chip_enables_; }
  uint8_t channels() const { return channels_; }

 private:
  bool BuildFromRegisters(uint8_t* table);
  bool BuildFromOtp(uint8_t* table);
  bool ReadRegister(uint8_t channel, uint8_t chip_enable, uint8_t address, uint8_t* value);
  bool ReadOtpImage(uint8_t channel, uint8_t chip_enable, std::vector<uint8_t>* image);

  uint8_t kind_ = 0;
  uint8_t chip_enables_ = 1;
  uint8_t channels_ = 1;
  std::vector<uint8_t> table_;
  SortingEventFunction event_function_ = nullptr;
  void* event_context_ = nullptr;
  SortingLog* log_ = nullptr;
};

// The OTP copy check: the N x R values of the first copy of `image` (bytes after the two count
// bytes) in which every value XOR its inverted partner is 0xFF, or empty when none passes or the
// counts do not fit the image. `sets` and `registers` are the counts as taken (R and N).
std::vector<uint8_t> CheckedOtpValues(const std::vector<uint8_t>& image, uint8_t* sets,
                                      uint8_t* registers);

// The eight register sets of kinds 3 and 4 from the chip's four offsets (set by set, 32 bytes).
std::array<uint8_t, rrtable::kRegisterSets * rrtable::kRegisters> HynixRegisterSets(
    uint8_t kind, const std::array<uint8_t, rrtable::kRegisters>& offsets);

}  // namespace sorting
