/*
 * Builds the read-retry table in two stages: a constant template is copied for the kind, then some
 * kinds have their unit parts overwritten with values read from the chips. Init has to run first,
 * because it supplies the host function that does the reads and the channel and chip enable counts
 * the build loops over. The register kinds give up at the first refused read, while the
 * one-time-programmable kinds skip a chip that fails and carry on with the next.
 */
#include "retry/read_retry_table.h"

#include <algorithm>
#include <cstring>

#include "engine/sorting_log.h"
#include "platform/byte_order.h"
#include "retry/read_retry_templates.h"

namespace sorting {

namespace {

constexpr uint8_t kModeRegister = 0;
constexpr uint8_t kModeOtp = 1;
constexpr uint8_t kModeOtpWide = 2;  // kind 21

// The template each kind loads; `flag_only` kinds load it only with the build flag, and of
// those `fails_without` fail without it (the others then have no table).
struct KindEntry {
  uint8_t kind;
  uint8_t template_id;
  bool flag_only;
  bool fails_without;
};

constexpr KindEntry kKinds[] = {
    {3, 1, false, false},  {4, 2, false, false},  {5, 3, true, false},    {19, 3, true, false},
    {26, 3, false, false}, {7, 4, false, false},  {8, 4, false, false},   {12, 5, false, false},
    {15, 5, false, false}, {14, 6, false, false}, {16, 7, false, false},  {17, 8, true, true},
    {18, 9, true, true},   {21, 8, false, false}, {22, 10, false, false}, {30, 11, true, false},
};

// Null means the kind is not listed, which SetKind treats as success without a table.
const KindEntry* EntryOf(uint8_t kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.kind == kind) return &entry;
  }
  return nullptr;
}

bool IsRegisterKind(uint8_t kind) {
  return kind == 3 || kind == 4;
}
bool IsOtpKind(uint8_t kind) {
  return kind == 17 || kind == 18 || kind == 21;
}

// The four parameter bytes of the one-time-programmable read of each kind.
std::array<uint8_t, 4> OtpParameters(uint8_t kind) {
  switch (kind) {
    case 17:
      return {64, 255, 77, 204};
    case 18:
      return {0, 174, 77, 176};
    // Kind 21 lands here: Build lets only kinds 17, 18 and 21 reach the one-time-programmable
    // read.
    default:
      return {82, 56, 0, 56};
  }
}

// Where unit part `unit` of `size` bytes lies, or false when it would run past the table.
bool PartFits(uint16_t data_offset, size_t unit, size_t size) {
  // With data offset 64 and 64-byte parts, unit 14 ends at 64 + 15 x 64 = 1024 and just fits,
  // while unit 15 would end at 1088 and is refused.
  return size_t{data_offset} + (unit + 1) * size <= rrtable::kTableBytes;
}

}  // namespace

std::array<uint8_t, rrtable::kRegisterSets * rrtable::kRegisters> HynixRegisterSets(
    uint8_t kind, const std::array<uint8_t, rrtable::kRegisters>& offsets) {
  using Set = std::array<uint8_t, rrtable::kRegisters>;
  // These are 8-bit differences to the chip's own offsets, so 0xFD stands for minus 3. The
  // all-zero sets 0 and 7 reproduce the offsets unchanged.
  std::array<Set, rrtable::kRegisterSets> sets = {{{0x00, 0x00, 0x00, 0x00},
                                                   {0x00, 0x06, 0x0A, 0x06},
                                                   {0x00, 0xFD, 0xF9, 0xF8},
                                                   {0x00, 0xFA, 0xF3, 0xF1},
                                                   {0x00, 0xF5, 0xEC, 0xE9},
                                                   {0x00, 0x00, 0xE6, 0xE2},
                                                   {0x00, 0x00, 0xE0, 0xDB},
                                                   {0x00, 0x00, 0x00, 0x00}}};
  if (kind == 4) sets[4][1] = 0xF7;
  std::array<uint8_t, rrtable::kRegisterSets * rrtable::kRegisters> out{};
  for (size_t set = 0; set < rrtable::kRegisterSets; ++set) {
    for (size_t reg = 0; reg < rrtable::kRegisters; ++reg) {
      // The sum wraps at 8 bits: offset 0x10 plus 0xFA gives 0x0A, which is 0x10 less 6.
      uint8_t value = static_cast<uint8_t>(sets[set][reg] + offsets[reg]);
      // These positions are a fixed zero whatever offset the chip reported: register 0 in sets 2
      // to 6 and register 1 in sets 5 and 6. Their zeros in the list above are therefore not
      // differences.
      if ((reg == 0 && set >= 2 && set <= 6) || (reg == 1 && (set == 5 || set == 6))) value = 0;
      out[set * rrtable::kRegisters + reg] = value;
    }
  }
  return out;
}

std::vector<uint8_t> CheckedOtpValues(const std::vector<uint8_t>& image, uint8_t* sets,
                                      uint8_t* registers) {
  if (image.size() < 2) return {};
  uint8_t r = image[0];
  uint8_t n = image[1];
  // Below 10 both counts become 8 and the set count the chip gave is dropped. From 10 upwards N is
  // held at 10 and R stays as read.
  if (n < rrtable::kOtpWideRegisters) {
    r = n = rrtable::kOtpDefaultCount;
  } else {
    n = rrtable::kOtpWideRegisters;
  }
  *sets = r;
  *registers = n;
  const size_t values = size_t{r} * n;
  // A set count the image cannot hold eight double copies of is refused, not read past.
  if (values == 0 || 2 + rrtable::kOtpCopies * 2 * values > image.size()) return {};
  for (size_t copy = 0; copy < rrtable::kOtpCopies; ++copy) {
    const uint8_t* plain = image.data() + 2 + copy * 2 * values;
    const uint8_t* inverted = plain + values;
    bool passes = true;
    // A pair such as 0x3C and 0xC3 passes. The first mismatch rejects the whole copy, and values
    // from different copies are never mixed.
    for (size_t i = 0; i < values && passes; ++i) passes = (plain[i] ^ inverted[i]) == 0xFF;
    if (passes) return std::vector<uint8_t>(plain, plain + values);
  }
  return {};
}

void CReadRetryTable::Init(uint8_t chip_enables, uint8_t channels,
                           SortingEventFunction event_function, void* event_context,
                           SortingLog* log) {
  chip_enables_ = chip_enables;
  channels_ = channels;
  event_function_ = event_function;
  event_context_ = event_context;
  log_ = log;
}

bool CReadRetryTable::SetKind(uint8_t kind, bool build_flag) {
  // Clearing first means that a kind without a table leaves GetTable returning null, not the
  // previous kind's table.
  Free();
  kind_ = kind;
  const KindEntry* entry = EntryOf(kind);
  if (entry == nullptr) return true;
  // Without the build flag, kinds 17 and 18 fail, while 5, 19 and 30 succeed with no table.
  if (entry->flag_only && !build_flag) return !entry->fails_without;
  const ReadRetryTemplate& source = ReadRetryTemplateOf(entry->template_id);
  // A copy is taken because the templates are constant and the table is modified later.
  table_.assign(source.begin(), source.end());
  return true;
}

// The table passed in must already hold the template, since the data offset is read from its
// header. Kinds that need nothing from the chips return true with the template unchanged.
bool CReadRetryTable::Build(uint8_t* table, bool build_flag) {
  if (table == nullptr) return false;
  if (IsRegisterKind(kind_)) return BuildFromRegisters(table);
  if (IsOtpKind(kind_) && (build_flag || kind_ == 21)) return BuildFromOtp(table);
  return true;
}

bool CReadRetryTable::ReadRegister(uint8_t channel, uint8_t chip_enable, uint8_t address,
                                   uint8_t* value) {
  // The host answers a register read with two bytes; the value is the first.
  std::array<uint8_t, rrtable::kRegisterReadBytes> bytes{};
  SortingReadRetryRecord record{};
  record.chipEnable = chip_enable;
  record.channel = channel;
  record.mode = kModeRegister;
  record.parameters[0] = address;
  record.length = rrtable::kRegisterReadBytes;
  record.data = bytes.data();
  // A missing host function or a zero answer counts as a refusal, and the caller's value is then
  // left untouched.
  if (event_function_ == nullptr ||
      event_function_(SORTING_EVENT_READ_RETRY, &record, event_context_) == 0) {
    return false;
  }
  *value = bytes[0];
  return true;
}

bool CReadRetryTable::ReadOtpImage(uint8_t channel, uint8_t chip_enable,
                                   std::vector<uint8_t>* image) {
  // The caller reuses one vector for all chips, so zeroing it removes the previous chip's bytes.
  // An image left at zero also fails the copy check, because 0 XOR 0 is not 0xFF.
  image->assign(rrtable::kOtpImageBytes, 0);
  SortingReadRetryRecord record{};
  record.chipEnable = chip_enable;
  record.channel = channel;
  record.mode = kind_ == 21 ? kModeOtpWide : kModeOtp;
  const std::array<uint8_t, 4> parameters = OtpParameters(kind_);
  std::memcpy(record.parameters, parameters.data(), parameters.size());
  record.length = rrtable::kOtpImageBytes;
  record.data = image->data();
  return event_function_ != nullptr &&
         event_function_(SORTING_EVENT_READ_RETRY, &record, event_context_) != 0;
}

bool CReadRetryTable::BuildFromRegisters(uint8_t* table) {
  const uint16_t data_offset = platform::GetBe16(table + rrtable::kDataOffset);
  const size_t units = size_t{channels_} * chip_enables_;
  // Checking the last unit covers all of them before any register is read or any part written. The
  // test for zero units keeps units - 1 from wrapping.
  if (units > 0 && !PartFits(data_offset, units - 1, rrtable::kRegisterPartBytes)) {
    if (log_ != nullptr) {
      log_->Line("read retry table: %d units of %d bytes from offset %d do not fit %d bytes",
                 static_cast<int>(units), static_cast<int>(rrtable::kRegisterPartBytes),
                 data_offset, static_cast<int>(rrtable::kTableBytes));
    }
    return false;
  }
  const std::array<uint8_t, rrtable::kRegisters> addresses = {
      static_cast<uint8_t>(kind_ == 4 ? 0xA7 : 0xAC), 0xAD, 0xAE, 0xAF};
  uint8_t parts = 0;
  for (uint8_t j = 0; j < channels_; ++j) {
    for (uint8_t k = 0; k < chip_enables_; ++k) {
      std::array<uint8_t, rrtable::kRegisters> offsets{};
      for (size_t i = 0; i < addresses.size(); ++i) {
        if (!ReadRegister(j, k, addresses[i], &offsets[i])) {
          if (log_ != nullptr) {
            log_->Line("read retry table: register 0x%02X of channel %d, CE %d not read",
                       addresses[i], j, k);
          }
          return false;
        }
      }
      if (log_ != nullptr) {
        log_->Detail("Hynix 26nm RR offset:0x%02X,0x%02X,0x%02X,0x%02X", offsets[0], offsets[1],
                     offsets[2], offsets[3]);
      }
      const auto sets = HynixRegisterSets(kind_, offsets);
      // Units are ordered by chip enable within channel: with 2 chip enables, channel 1, CE 0 is
      // unit 2 and starts at 64 + 2 x 64 = 192.
      uint8_t* part =
          table + data_offset + (k + size_t{chip_enables_} * j) * rrtable::kRegisterPartBytes;
      std::memcpy(part, sets.data(), sets.size());
      // The 32 bytes are stored twice to fill the 64-byte part, which is why the header announces
      // 16 sets and not 8.
      std::memcpy(part + sets.size(), sets.data(), sets.size());
      ++parts;
    }
  }
  table[rrtable::kRegistersPerSet] = rrtable::kRegisters;
  table[rrtable::kSetCount] = rrtable::kRegisterSetCount;
  table[rrtable::kUnitParts] = parts;
  table[rrtable::kChannels] = chip_enables_ == 1 ? 0 : channels_;
  return true;
}

bool CReadRetryTable::BuildFromOtp(uint8_t* table) {
  const uint16_t data_offset = platform::GetBe16(table + rrtable::kDataOffset);
  uint8_t parts = 0;
  std::vector<uint8_t> image;
  for (uint8_t j = 0; j < channels_; ++j) {
    for (uint8_t k = 0; k < chip_enables_; ++k) {
      if (!ReadOtpImage(j, k, &image)) {
        if (log_ != nullptr) log_->Line("read retry table: channel %d, CE %d not read", j, k);
        // The chip's place in the table keeps what it held, and the build goes on with the next
        // chip.
        continue;
      }
      uint8_t sets = 0;
      uint8_t registers = 0;
      const std::vector<uint8_t> values = CheckedOtpValues(image, &sets, &registers);
      // At least two sets are needed because set 0, the default, is not copied.
      if (values.empty() || sets < 2) {
        if (log_ != nullptr) log_->Line("Hynix Chk RR table fail");
        continue;
      }
      // The sets after the default one, twice in a row.
      const size_t half = size_t{sets - 1u} * registers;
      // The position comes from channel and chip enable, not from the number of parts written, so
      // a skipped chip does not shift those after it.
      const size_t unit = k + size_t{chip_enables_} * j;
      if (!PartFits(data_offset, unit, 2 * half)) {
        if (log_ != nullptr) {
          log_->Line("read retry table: the part of channel %d, CE %d (%d bytes) does not fit", j,
                     k, static_cast<int>(2 * half));
        }
        return false;
      }
      // With 8 sets of 8 registers, half is 7 x 8 = 56 bytes and a part is 112, so unit 1 starts
      // at 64 + 112 = 176. The set count below becomes 2 x 8 - 2 = 14.
      uint8_t* part = table + data_offset + unit * 2 * half;
      std::memcpy(part, values.data() + registers, half);
      std::memcpy(part + half, values.data() + registers, half);
      table[rrtable::kRegistersPerSet] = registers;
      table[rrtable::kSetCount] = static_cast<uint8_t>(2 * sets - 2);
      ++parts;
    }
  }
  // Counts only the chips whose values were written, so it can be lower than channels x chip
  // enables.
  table[rrtable::kUnitParts] = parts;
  table[rrtable::kChannels] = chip_enables_ == 1 ? 0 : channels_;
  return true;
}

}  // namespace sorting
