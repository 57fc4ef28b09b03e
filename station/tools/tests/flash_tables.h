#pragma once

// The initial bad-block tables a production run left on a simulated drive, read raw from its
// array: what the station's windows must report, found without them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/idbt_page.h"
#include "formats/idbt_table_reader.h"
#include "nand_array.h"
#include "sim/drive_config.h"

namespace station_tools::testing {

struct FlashTable {
  uint32_t channel = 0;
  uint32_t chip_enable = 0;
  uint32_t die = 0;
  uint32_t block = 0;         // counted through the dies of the chip enable
  std::vector<uint8_t> page;  // decoded

  // Whether the bitmap marks the span's block k bad.
  bool Marked(uint32_t k) const {
    return (page[formats::idbt_report::kBitmap + k / 8] >> (k % 8)) & 1;
  }
  // The blocks of a span of `span` blocks that the bitmap marks bad, counted from its first.
  std::vector<uint32_t> MarkedBlocks(uint32_t span) const {
    std::vector<uint32_t> marked;
    for (uint32_t k = 0; k < span; ++k) {
      if (Marked(k)) marked.push_back(k);
    }
    return marked;
  }
};

// Every table the simulated flash holds: page 0 of the highest block that decodes as a table,
// of each die when the run sorted the dies apart, else of each chip enable.
inline std::vector<FlashTable> TablesOnFlash(const std::string& drive, bool per_die) {
  std::vector<FlashTable> tables;
  sim::DriveConfig config;
  std::string reason;
  if (!sim::LoadDriveConfig(drive, &config, &reason)) {
    ADD_FAILURE() << reason;
    return tables;
  }
  std::unique_ptr<sim::NandArray> array =
      sim::NandArray::Open(drive, config.flash, config.nand, &reason);
  if (array == nullptr) {
    ADD_FAILURE() << reason;
    return tables;
  }
  const sim::FlashGeometry& flash = config.flash;
  std::vector<uint8_t> raw(ze::TablePageCodeLength());
  std::vector<uint32_t> failed;
  const uint32_t spans = per_die ? flash.dies : 1;
  const uint32_t span = flash.blocks * flash.dies / spans;
  for (uint32_t ch = 0; ch < flash.channels; ++ch) {
    for (uint32_t ce = 0; ce < flash.chip_enables; ++ce) {
      for (uint32_t die = 0; die < spans; ++die) {
        for (uint32_t b = span; b-- > 1;) {
          const uint32_t block = die * span + b;
          if (array->Read({{ch, ce, block}, 0}, 0, true, raw, &failed) != sim::NandOutcome::kDone) {
            continue;
          }
          const auto decoded = ze::DecodeTablePage(raw, formats::kIdbtReportSeed);
          if (!decoded || std::memcmp(decoded->data(), "IDBT", 4) != 0) continue;
          tables.push_back(
              {ch, ce, die, block, std::vector<uint8_t>(decoded->begin(), decoded->end())});
          break;
        }
      }
    }
  }
  return tables;
}

}  // namespace station_tools::testing
