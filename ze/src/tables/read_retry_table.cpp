/*
 * Produces the read-retry table for a mode code, either from built-in data or by filling a
 * template with values read from the flash. BuildReadRetryTable picks the path through
 * RetryTableSourceOf. The flash paths first check that a slot for each unit fits the template,
 * then visit the units channel by channel and write each result into its slot. They work on a
 * local copy that replaces the caller's table only when every unit has succeeded.
 */
#include "tables/read_retry_table.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "formats/station_table_data.h"
#include "platform/byte_order.h"
#include "tables/read_retry_check.h"
#include "tables/set_reason.h"

namespace ze {

namespace {

// Compares the enum's number, so the result depends on the order in which ControllerKind numbers
// its kinds.
bool AboveKind9(ControllerKind kind) {
  return static_cast<int>(kind) > 9;
}

std::vector<uint8_t> Template(uint8_t mode) {
  std::array<uint8_t, kRetryTemplateSize> t = RetryTemplate(mode);
  return std::vector<uint8_t>(t.begin(), t.end());
}

// The built-in table of a mode that reads nothing from the flash.
std::vector<uint8_t> BuiltInTable(uint8_t mode, ControllerKind kind) {
  // For modes 0, 5, 16, 19 and 26 the kind decides the form: kinds above 9 get the full template,
  // the others a short table. The remaining modes ignore the kind.
  const bool wide = AboveKind9(kind);
  switch (mode) {
    case 0:
      return wide ? Template(mode) : RetryBytes(mode, 7);
    case 1:
      return ShortRetryTable(mode, 604);
    case 5:
    case 19:
      return wide ? Template(mode) : ShortRetryTable(mode, 72);
    case 6:
      return ShortRetryTable(mode, 72);
    case 9:
      return ShortRetryTable(mode, 420);
    case 10:
      return ShortRetryTable(mode, 244);
    case 11:
      return ShortRetryTable(mode, 64);
    case 14:
      return ShortRetryTable(mode, 188);
    case 16:
      return wide ? Template(mode) : ShortRetryTable(mode, 204);
    case 26:
      return wide ? Template(mode) : ShortRetryTable(mode, 136);
    default:  // 7, 8, 12, 15, 22, 24, 25, 27, 29, 30, 32
      return Template(mode);
  }
}

// The offset of a unit's slot, when channels x banks slots of `slot` bytes fit from the table's
// base; checked for all units before any is read.
bool UnitSlotsFit(const std::vector<uint8_t>& table, const ReadRetryRequest& request, size_t slot,
                  std::string* reason) {
  // The template itself says where its slots begin, as a big-endian word.
  size_t base = platform::GetBe16(&table[kRetryTemplateBaseOffset]);
  size_t units = size_t{request.channels} * request.banks;
  // The base must lie behind its own two bytes, since a slot written over them would move the
  // slots that follow. With base 32, 2 channels, 4 banks and 64-byte slots, the table needs 32 + 8
  // x 64 = 544 bytes.
  if (base < kRetryTemplateBaseOffset + 2 || base + units * slot > table.size()) {
    SetReason(reason, "read-retry mode " + std::to_string(request.mode) + ": " +
                          std::to_string(units) + " units of " + std::to_string(slot) +
                          " bytes from byte " + std::to_string(base) + " pass the " +
                          std::to_string(table.size()) + "-byte table");
    return false;
  }
  return true;
}

// Reads the base afresh on each call and checks no bounds, so it may be used only after
// UnitSlotsFit has passed for the same table and slot size.
uint8_t* UnitSlot(std::vector<uint8_t>& table, size_t unit, size_t slot) {
  return &table[platform::GetBe16(&table[kRetryTemplateBaseOffset]) + unit * slot];
}

// Modes 3 and 4: reads four registers per chip enable and derives its 32-byte table from them. One
// failed read ends the whole build.
bool BuildFromRegisters(const ReadRetryRequest& request, ReadRetryFlashAccess& flash,
                        std::vector<uint8_t>* table, std::string* reason) {
  std::vector<uint8_t> t = Template(request.mode);
  if (!UnitSlotsFit(t, request, kRetryUnitSlotSize, reason)) return false;
  t[4] = 4;
  t[5] = 16;
  const std::array<uint8_t, 4> addresses = RetryRegisterAddresses(request.mode);
  for (int channel = 0; channel < request.channels; ++channel) {
    for (int ce = 0; ce < request.banks; ++ce) {
      std::array<uint8_t, 4> values{};
      if (!flash.ReadRetryRegisters(channel, ce, addresses, &values)) {
        SetReason(reason, "read-retry mode " + std::to_string(request.mode) +
                              ": reading the retry registers of channel " +
                              std::to_string(channel) + " CE " + std::to_string(ce) + " failed");
        return false;
      }
      if (flash.engineer_mode()) {
        char line[64];
        std::snprintf(line, sizeof(line), "Hynix 26nm RR offset:0x%02X,0x%02X,0x%02X,0x%02X",
                      values[0], values[1], values[2], values[3]);
        flash.LogLine(line);
      }
      std::array<uint8_t, 32> registers = DeriveRegisterRetryTable(request.mode, values);
      // Units are numbered through the channels: with 4 banks, channel 1 CE 2 is unit 6, and its
      // slot starts 6 x 64 = 384 bytes behind the base.
      uint8_t* slot = UnitSlot(t, size_t(channel) * request.banks + ce, kRetryUnitSlotSize);
      // The 32 bytes are written twice, which fills the 64-byte slot completely and leaves no
      // template bytes in it.
      std::copy(registers.begin(), registers.end(), slot);
      std::copy(registers.begin(), registers.end(), slot + registers.size());
    }
  }
  *table = std::move(t);
  return true;
}

// The default table in its stored form: one copy and its inverse.
std::vector<uint8_t> StoredDefaultFactoryTable() {
  const std::array<uint8_t, 64> table = DefaultFactoryRetryTable();
  // Sized once and filled in place: growing a two-byte vector here misleads GCC's bounds
  // warning once the caller is compiled in one unit with it.
  std::vector<uint8_t> stored(2 + 2 * table.size());
  // The default gets the same layout as a table from the host, 2 + 64 + 64 = 130 bytes, so that it
  // passes through CheckReadRetryTable like any other.
  stored[0] = kDefaultFactoryRetrySets;
  stored[1] = kDefaultFactoryRetryRegisters;
  for (size_t i = 0; i < table.size(); ++i) {
    stored[2 + i] = table[i];
    stored[2 + table.size() + i] = static_cast<uint8_t>(~table[i]);
  }
  return stored;
}

// Modes 17, 18 and 21: each chip enable's factory table is read, decoded by the host, checked
// against its inverses and placed in the unit's slot.
bool BuildFromFactoryTables(const ReadRetryRequest& request, ReadRetryFlashAccess& flash,
                            std::vector<uint8_t>* table, std::string* reason) {
  const size_t slot_size = request.mode == 21 ? kRetryWideUnitSlotSize : kRetryUnitSlotSize;
  std::vector<uint8_t> t = Template(request.mode);
  if (!UnitSlotsFit(t, request, slot_size, reason)) return false;
  const FactoryTableRead read = FactoryTableReadOf(request.mode);
  for (int channel = 0; channel < request.channels; ++channel) {
    for (int ce = 0; ce < request.banks; ++ce) {
      const std::string where = "read-retry mode " + std::to_string(request.mode) + ", channel " +
                                std::to_string(channel) + " CE " + std::to_string(ce) + ": ";
      FactoryTableAnswer answer;
      if (!flash.ReadFactoryTable(channel, ce, read, &answer)) {
        SetReason(reason, where + "reading the factory table failed or the host refused it");
        return false;
      }
      // Two zero head bytes stand for no table. With a nonzero status they remain, so modes 17 and
      // 18 fall back to the default below, while mode 21 fails the check for having zero sets.
      std::vector<uint8_t> stored{0, 0};
      if (answer.status == 0) {
        // Takes no more than the room that was offered, even if the access object returns a longer
        // result.
        const size_t n =
            answer.result.size() < read.result_size ? answer.result.size() : read.result_size;
        stored.resize(2 + n);
        stored[0] = answer.sets;
        stored[1] = answer.registers;
        std::copy_n(answer.result.begin(), n, stored.begin() + 2);
      }
      // Modes 17 and 18 accept an 8 x 8 shape and otherwise use the default for this unit alone.
      // The fallback looks at the shape, not the content: an 8 x 8 table with a register that has
      // no valid copy still fails the build. Mode 21 has no default.
      if (request.mode != 21 && (stored[0] != 8 || stored[1] != 8)) {
        flash.LogLine("no factory alpha table");
        stored = StoredDefaultFactoryTable();
      }
      CheckedRetryTable checked;
      std::string why;
      if (!CheckReadRetryTable(stored.data(), stored.size(), &checked, &why)) {
        flash.LogLine("Hynix Chk RR table fail");
        SetReason(reason, where + why);
        return false;
      }
      // The head bytes allow up to 255 x 255 cells, so the size is tested before the copy, which
      // would otherwise run into the next slot or past the table. An 8 x 8 table exactly fills 64
      // bytes.
      if (checked.table.size() > slot_size) {
        SetReason(reason, where + "the checked table of " + std::to_string(checked.table.size()) +
                              " bytes passes its " + std::to_string(slot_size) + "-byte slot");
        return false;
      }
      uint8_t* slot = UnitSlot(t, size_t(channel) * request.banks + ce, slot_size);
      // A checked table may be shorter than its slot; clearing first keeps template bytes from
      // remaining behind it.
      std::fill(slot, slot + slot_size, 0);
      std::copy(checked.table.begin(), checked.table.end(), slot);
    }
  }
  *table = std::move(t);
  return true;
}

// Offsets of the register table of modes 3 and 4, as signed bytes.
constexpr int8_t kRegisterOffsets[8][4] = {
    {0, 0, 0, 0},       {0, 6, 10, 6},    {0, -3, -7, -8},  {0, -6, -13, -15},
    {0, -11, -20, -23}, {0, 0, -26, -30}, {0, 0, -32, -37}, {0, 0, 0, 0},
};

}  // namespace

// Decides which modes exist: 20, 23, 28, 31 and those above 32 are unknown. A new built-in mode
// has to be listed here, and BuiltInTable needs its own case unless the plain template is right,
// because its default branch accepts any number.
RetryTableSource RetryTableSourceOf(uint8_t mode) {
  switch (mode) {
    case 2:
    case 13:
      return RetryTableSource::kEmpty;
    case 3:
    case 4:
      return RetryTableSource::kRegisters;
    case 17:
    case 18:
    case 21:
      return RetryTableSource::kFactoryTable;
    case 0:
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 19:
    case 22:
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30:
    case 32:
      return RetryTableSource::kBuiltIn;
    default:
      return RetryTableSource::kUnknownMode;
  }
}

std::array<uint8_t, 32> DeriveRegisterRetryTable(uint8_t mode,
                                                 const std::array<uint8_t, 4>& registers) {
  std::array<uint8_t, 32> table{};
  for (size_t row = 0; row < 8; ++row) {
    for (size_t i = 0; i < 4; ++i) {
      int offset = kRegisterOffsets[row][i];
      // Mode 4 shares the offsets of mode 3 except for this one, which is -9 instead of -11.
      if (mode == 4 && row == 4 && i == 1) offset = -9;
      // An offset of 0 means the register's own value, so cells that must be 0 need this separate
      // rule. Rows 0 and 7 therefore both repeat the registers unchanged. In mode 3, row 4, a
      // register 1 of 0x05 gives 5 - 11 = -6, stored as 0xFA.
      bool zero = (i == 0 && row >= 2 && row <= 6) || (i == 1 && (row == 5 || row == 6));
      // The registers are 8 bits wide: the sum wraps modulo 256.
      table[row * 4 + i] = zero ? 0 : static_cast<uint8_t>(registers[i] + offset);
    }
  }
  return table;
}

// The order matters: value i read from these addresses is combined with column i of the offsets.
// The two modes differ in the first address alone.
std::array<uint8_t, 4> RetryRegisterAddresses(uint8_t mode) {
  if (mode == 4) return {0xA7, 0xAD, 0xAE, 0xAF};
  return {0xAC, 0xAD, 0xAE, 0xAF};
}

FactoryTableRead FactoryTableReadOf(uint8_t mode) {
  FactoryTableRead read;
  switch (mode) {
    case 17:
      read.parameters = {0x40, 0xFF, 0x4D, 0xCC};
      read.count = 1;
      read.raw_size = 1026;
      break;
    case 18:
      read.parameters = {0x00, 0xAE, 0x4D, 0xB0};
      read.count = 1;
      read.raw_size = 1026;
      break;
    case 21:
      read.parameters = {0x52, 0x38, 0x00, 0x38};
      read.count = 2;
      read.raw_size = 528;
      break;
    default:
      // Other modes get a request with zero sizes, returned here before the subtraction below
      // could wrap.
      return read;
  }
  // For modes 17 and 18 this leaves 1024 bytes, exactly eight copies of a 64-byte table with their
  // inverses: 8 x 2 x 64.
  read.result_size = read.raw_size - 2;
  return read;
}

bool BuildReadRetryTable(const ReadRetryRequest& request, ReadRetryFlashAccess* flash,
                         std::vector<uint8_t>* table, std::string* reason) {
  // The source is settled before the flash pointer is looked at, so the empty and built-in modes
  // work without one.
  RetryTableSource source = RetryTableSourceOf(request.mode);
  switch (source) {
    case RetryTableSource::kUnknownMode:
      SetReason(reason, "read-retry mode " + std::to_string(request.mode) + " is not known");
      return false;
    case RetryTableSource::kEmpty:
      table->clear();
      return true;
    case RetryTableSource::kBuiltIn:
      *table = BuiltInTable(request.mode, request.kind);
      return true;
    case RetryTableSource::kRegisters:
    case RetryTableSource::kFactoryTable:
      break;
  }
  if (flash == nullptr) {
    SetReason(reason, "read-retry mode " + std::to_string(request.mode) +
                          " reads the flash, but no flash access was given");
    return false;
  }
  // Just the two flash sources reach this point; the switch above has returned for the others.
  return source == RetryTableSource::kRegisters
             ? BuildFromRegisters(request, *flash, table, reason)
             : BuildFromFactoryTables(request, *flash, table, reason);
}

std::vector<uint8_t> PadToSectors(const std::vector<uint8_t>& table) {
  std::vector<uint8_t> padded(table);
  // 1024 bytes stay as they are, 1025 become 1536, and an empty table stays empty.
  padded.resize((table.size() + 511) / 512 * 512, 0);
  return padded;
}

}  // namespace ze
