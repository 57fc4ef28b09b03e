#pragma once

// Drives the production flow produced, for the checker's mutation tests: each kind is produced
// once a test program (the device library's end-to-end run on a simulated drive), then copied
// for every change. A copy's flash is changed page by page as the flash allows it: the block is
// read whole, erased and programmed again with the one page changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "nand_array.h"
#include "platform/byte_order.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/temp_folder.h"
#include "production_e2e_drive.h"
#include "sim/checker/flash_check.h"
#include "sim/drive_check.h"
#include "sim/drive_config.h"
#include "sorting_firmware_image.h"

namespace sim::check::testing {

using Bytes = std::vector<uint8_t>;

// Drives of the device library's end-to-end table (ze/tests/production_e2e_test.cpp), sorted in
// the run.
enum class DriveKind : uint8_t {
  kTwoChipEnables,  // ZE170, MLC on two channels, two planes: an NFTL summary lists the system
                    // blocks
  kTlc,             // ZE270, TLC on one channel: SLC block pages beside the zones
  kNoSummary,       // ZE210, MLC on one channel, one plane: no descriptor lists, no NFTL summary
};

inline ze::testing::E2eCase CaseOf(DriveKind kind) {
  using ze::testing::Cell;
  switch (kind) {
    case DriveKind::kTwoChipEnables:
      return {"ZE170", 2, Cell::kMlc, true, true};
    case DriveKind::kTlc:
      return {"ZE270", 1, Cell::kTlc, true, true};
    case DriveKind::kNoSummary:
      return {"ZE210", 1, Cell::kMlc, true, false};
  }
  return {"ZE270", 1, Cell::kMlc, true, true};
}

struct ProducedDrive {
  std::string folder;
  CheckReport clean;    // the check of the drive as produced
  std::string problem;  // why the drive could not be produced, when it could not
};

// The drive of `kind`, produced on first use and kept until the program ends.
inline const ProducedDrive& Produced(DriveKind kind) {
  static platform::testing::TempFolder root;
  static std::map<DriveKind, ProducedDrive> drives;
  const auto known = drives.find(kind);
  if (known != drives.end()) return known->second;
  ProducedDrive& drive = drives[kind];
  const ze::testing::E2eCase c = CaseOf(kind);
  const std::filesystem::path base = std::filesystem::path(root.path()) / c.Name();
  std::filesystem::create_directories(base / "logs");
  drive.folder = (base / "drive").string();
  std::string reason;
  if (!sim::CreateDrive(drive.folder, ze::testing::E2eDriveConfig(c), &reason)) {
    drive.problem = "the drive cannot be made: " + reason;
    return drive;
  }
  platform::testing::InstalledFakeClock clock;
  const std::string firmware =
      ze::testing::WriteSortingFirmwareImage((base / "logs" / "firmware.bin").string());
  const ze::testing::E2eRun run =
      ze::testing::RunE2eDrive(c, drive.folder, firmware, (base / "logs").string());
  if (run.result != 1) {
    drive.problem = "the run failed with " + ze::testing::Hex32(run.last_error) + "\n" + run.log;
  } else if (!sim::CheckDrive(drive.folder, &drive.clean, &reason)) {
    drive.problem = "the check cannot read the drive: " + reason;
  }
  return drive;
}

// The flash of a drive copy, changed page by page.
class Flash {
 public:
  explicit Flash(const std::string& folder) {
    std::string reason;
    if (!sim::LoadDriveConfig(folder, &config_, &reason)) {
      ADD_FAILURE() << reason;
      return;
    }
    array_ = sim::NandArray::Open(folder, config_.flash, config_.nand, &reason);
    if (array_ == nullptr) ADD_FAILURE() << reason;
  }
  bool open() const { return array_ != nullptr; }
  uint32_t page_size() const { return config_.flash.page_size; }
  uint32_t pages() const { return config_.flash.pages_per_block; }
  uint32_t blocks() const { return config_.flash.blocks * config_.flash.dies; }
  uint32_t ces() const { return config_.flash.channels * config_.flash.chip_enables; }
  static BlockRef Ce0(uint32_t block) { return BlockRef{0, 0, block}; }

  // The raw page: its data bytes, then its spare.
  Bytes Raw(const BlockRef& block, uint32_t page) {
    Bytes raw(size_t{config_.flash.page_size} + config_.flash.spare_size);
    std::vector<uint32_t> failed;
    if (array_->Read(At(block, page), 0, false, raw, &failed) != sim::NandOutcome::kDone) {
      ADD_FAILURE() << "the page " << PageName(block, page) << " does not read";
    }
    return raw;
  }
  static bool Erased(const Bytes& raw) {
    return std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0xFF; });
  }

  // Changes one raw page: every programmed page of the block is read, the block erased and the
  // pages programmed again in order.
  void Change(const BlockRef& block, uint32_t page, const std::function<void(Bytes&)>& change) {
    std::vector<Bytes> raw(pages());
    for (uint32_t p = 0; p < pages(); ++p) {
      raw[p] = Raw(block, p);
      if (Erased(raw[p])) raw[p].clear();
    }
    if (raw[page].empty()) raw[page].assign(size_t{page_size()} + config_.flash.spare_size, 0xFF);
    change(raw[page]);
    if (Erased(raw[page])) raw[page].clear();
    ASSERT_EQ(array_->Erase(NandBlock(block)), sim::NandOutcome::kDone) << array_->fault();
    for (uint32_t p = 0; p < pages(); ++p) {
      if (raw[p].empty()) continue;
      ASSERT_EQ(array_->Program(At(block, p), 0, raw[p]), sim::NandOutcome::kDone)
          << PageName(block, p) << ": " << array_->fault();
    }
  }

  // The first page (chip enable by chip enable, block by block, page by page) whose raw bytes
  // satisfy `is`.
  std::optional<std::pair<BlockRef, uint32_t>> Find(const std::function<bool(const Bytes&)>& is) {
    for (uint32_t ce = 0; ce < ces(); ++ce) {
      const BlockRef first{ce % config_.flash.channels, ce / config_.flash.channels, 0};
      for (uint32_t b = 0; b < blocks(); ++b) {
        const BlockRef block{first.channel, first.chip_enable, b};
        for (uint32_t p = 0; p < pages(); ++p) {
          const Bytes raw = Raw(block, p);
          if (is(raw)) return std::make_pair(block, p);
        }
      }
    }
    return std::nullopt;
  }
  // A table page by its spare head: the first spare byte and the byte at `at` of the spare.
  std::pair<BlockRef, uint32_t> TablePage(uint8_t marker, size_t at, uint8_t value) {
    const auto found = Find([&](const Bytes& raw) {
      return raw[page_size()] == marker && raw[page_size() + at] == value;
    });
    EXPECT_TRUE(found) << "no table page " << int(marker) << " with " << int(value) << " at " << at;
    return found.value_or(std::make_pair(BlockRef{}, 0u));
  }
  // The first page of `block` whose data starts with `magic`.
  uint32_t PageStarting(const BlockRef& block, const char* magic) {
    for (uint32_t p = 0; p < pages(); ++p) {
      const Bytes raw = Raw(block, p);
      if (std::equal(magic, magic + 4, raw.begin())) return p;
    }
    ADD_FAILURE() << "no page starting " << magic << " in " << BlockName(block);
    return 0;
  }

 private:
  static sim::NandBlockAddress NandBlock(const BlockRef& b) {
    return {b.channel, b.chip_enable, b.block};
  }
  static sim::NandPageAddress At(const BlockRef& b, uint32_t page) { return {NandBlock(b), page}; }

  sim::DriveConfig config_;
  std::unique_ptr<sim::NandArray> array_;
};

// The 512-byte checksum of the PINF page set again, so that a change tests one rule.
inline void SumPinf(Bytes& page) {
  page[511] = 0;
  page[511] = static_cast<uint8_t>(0 - std::accumulate(page.begin(), page.begin() + 512, 0u));
}

// Both checksums of a 24-byte LINF record at `at` set again.
inline void SumLinf(Bytes& page, size_t at) {
  uint8_t* r = &page[at];
  r[11] = static_cast<uint8_t>(0 - std::accumulate(r, r + 10, 0u));
  r[15] = static_cast<uint8_t>(0 - std::accumulate(r, r + 15, 0u));
}

// The offset of list B's first descriptor of `type` ({type, length} each) in a PINF page.
inline uint32_t ListBDescriptor(const Bytes& pinf, uint8_t type) {
  const uint16_t at = platform::GetBe16(&pinf[22]);
  size_t pos = at + 4u;
  for (size_t i = 0; i < pinf[at + 1] && pos + 2 <= 511; ++i) {
    if (pinf[pos] == type) return static_cast<uint32_t>(pos);
    pos += std::max<uint8_t>(pinf[pos + 1], 2);
  }
  ADD_FAILURE() << "no descriptor of type " << int(type) << " in list B";
  return 0;
}

// The offset of list A's first descriptor ({length, type} each).
inline uint32_t ListADescriptor(const Bytes& pinf) {
  const uint16_t at = platform::GetBe16(&pinf[18]);
  if (pinf[at + 1] == 0) ADD_FAILURE() << "list A is empty";
  return at + 2u;
}

}  // namespace sim::check::testing
