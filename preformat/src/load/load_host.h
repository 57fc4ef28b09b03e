#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What the defect-table loading asks of the build's host: page reads with their ECC verdict, the
// bad-column lists, the ECC layout, the log, and the group A map of a later step. The build
// provides it over the host's event function; tests provide their own.
namespace preformat::load {

// Access modes of the reads: the defect-table area, and its block-mapping pages.
inline constexpr uint8_t kModeDefectTable = 0x18;
inline constexpr uint8_t kModeBlockMapping = 0x19;

struct PageReadRequest {
  unsigned ce = 0;
  uint8_t channel = 0;
  uint8_t bank = 0;
  uint16_t block = 0;
  uint16_t page = 0;
  uint8_t address_byte = 0;  // the CE's byte of the caller's address table
  uint8_t mode = kModeDefectTable;
  std::span<uint8_t> buffer;  // its size is the read length, a whole number of sectors
};

struct EccLayout {
  uint16_t spare_columns = 0;
  bool unit_1024 = false;
  uint8_t setting = 0;
};

class LoadHost {
 public:
  virtual ~LoadHost() = default;
  // One page read through the defect-table path, checked for ECC on the spare only.
  virtual bool ReadPage(const PageReadRequest& request) = 0;
  // `words`: the list as stored (count word, then columns, big-endian).
  virtual bool SetBadColumn(uint8_t channel, uint8_t bank, uint8_t die, uint8_t plane,
                            std::span<const uint8_t> words) = 0;
  virtual bool EnableBadColumns() = 0;
  virtual bool CalcEcc(uint16_t largest_count, EccLayout* layout) = 0;
  virtual bool ConfigEcc(uint8_t setting) = 0;
  // Rebuilds the PG0 group A map after the SLC page maps were merged.
  virtual bool RegenerateGroupAMap() = 0;
  // One log line at `level` (0 always, 1 the detailed level).
  virtual void Log(int level, const std::string& line) = 0;
  virtual void Dump(int level, std::span<const uint8_t> bytes) = 0;
  virtual bool EngineerMode() const = 0;
  virtual bool SupervisorMode() const = 0;
};

}  // namespace preformat::load
