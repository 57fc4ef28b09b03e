#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/controller_kind.h"

// The read-retry table of a run, chosen by the read-retry mode code. Most tables are the
// station's built-in data (formats/station_table_data.h); for modes 3, 4, 17, 18 and 21 the
// builder reads each chip enable through a ReadRetryFlashAccess the caller provides.
namespace ze {

inline constexpr size_t kRetryUnitSlotSize = 64;
inline constexpr size_t kRetryWideUnitSlotSize = 128;  // mode 21

// How one chip enable's factory table is read (modes 17, 18, 21).
struct FactoryTableRead {
  std::array<uint8_t, 4> parameters{};
  uint8_t count = 0;
  size_t raw_size = 0;  // 1026 bytes, 528 for mode 21
  // Room offered for the host's decoded table: the raw size less its two head bytes (1024, 526
  // for mode 21), so a decoded table in its stored form (eight copies, each with its inverse)
  // fits. A 64-byte room could not hold an 8 x 8 table that the check accepts.
  size_t result_size = 0;
};
// The host's answer to the raw factory data.
struct FactoryTableAnswer {
  uint8_t status = 0;  // 0: sets, registers and result are the stored table
  uint8_t sets = 0;
  uint8_t registers = 0;
  std::vector<uint8_t> result;  // at most result_size bytes: copies of the table and inverses
};

// What the table builder needs of the device. The production flow implements it over the NAND
// module, the message handler and the MP log.
class ReadRetryFlashAccess {
 public:
  virtual ~ReadRetryFlashAccess() = default;
  // Reads the read-retry registers at `addresses` of one chip enable.
  virtual bool ReadRetryRegisters(int channel, int ce, const std::array<uint8_t, 4>& addresses,
                                  std::array<uint8_t, 4>* values) = 0;
  // Reads the raw factory table of one chip enable and hands it to the host; false when the read
  // failed or the host refused the message.
  virtual bool ReadFactoryTable(int channel, int ce, const FactoryTableRead& read,
                                FactoryTableAnswer* answer) = 0;
  virtual bool engineer_mode() const = 0;
  virtual void LogLine(const std::string& line) = 0;
};

struct ReadRetryRequest {
  ControllerKind kind = ControllerKind::kUnknown;
  uint8_t mode = 0;
  uint8_t channels = 0;
  uint8_t banks = 0;  // chip enables per channel
};

// Where a mode's table comes from.
enum class RetryTableSource { kUnknownMode, kEmpty, kBuiltIn, kRegisters, kFactoryTable };
RetryTableSource RetryTableSourceOf(uint8_t mode);

// The 8 x 4 register table of modes 3 and 4: register value i + offset (row, i). The sum is
// taken modulo 256 (wraps within 8 bits, as the controller's registers are 8 bits wide);
// register 0 of rows 2 to 6 and register 1 of rows 5 and 6 are 0.
std::array<uint8_t, 32> DeriveRegisterRetryTable(uint8_t mode,
                                                 const std::array<uint8_t, 4>& registers);
// The register addresses read for modes 3 (0xAC..0xAF) and 4 (0xA7, 0xAD..0xAF).
std::array<uint8_t, 4> RetryRegisterAddresses(uint8_t mode);
FactoryTableRead FactoryTableReadOf(uint8_t mode);

// Builds the table of the request. `flash` is used only by the modes that read the flash (may be
// null for the others). Mode 2 and 13 give an empty table. Fails (reason named) for an unknown
// mode, a failed read or check, or when the per-unit slots (channels x banks of them, from the
// template's base) do not fit the 1024-byte table; then no unit is read.
bool BuildReadRetryTable(const ReadRetryRequest& request, ReadRetryFlashAccess* flash,
                         std::vector<uint8_t>* table, std::string* reason);

// The table as sent: its length rounded up to whole 512-byte sectors, zero-padded.
std::vector<uint8_t> PadToSectors(const std::vector<uint8_t>& table);

}  // namespace ze
