// The table checker over flash pages the station did not write. Input: a byte for the chip
// enables (bits 0-1) and their dies (bits 4-5: one die, two dies of 3 blocks numbered 4 apart,
// or two banks of one die a chip enable), twelve spare bytes, then one page for the page
// decoders; the whole check then runs over a small flash whose first pages are that page's
// bytes, cut page by page. Invariants: every problem is named with a text and a byte inside its
// page, a block table holds only whole positions, and the capacity never passes what its zone
// pages can name.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "sim/checker/flash_check.h"
#include "system_pages.h"
#include "table_pages.h"

namespace {

constexpr uint32_t kPageSize = 5120;
constexpr uint32_t kSpareSize = 64;
constexpr uint32_t kRaw = kPageSize + kSpareSize;

// Pages 0.. of blocks 0.. of chip enable 0 are the input, kRaw bytes each; all else is erased.
class InputFlash : public sim::check::FlashReader {
 public:
  InputFlash(std::span<const uint8_t> bytes, uint32_t pages) : bytes_(bytes), pages_(pages) {}
  sim::check::PageReadResult Read(const sim::check::BlockRef& block, uint32_t page, uint32_t offset,
                                  std::span<uint8_t> out) override {
    std::fill(out.begin(), out.end(), uint8_t{0xFF});
    if (block.channel != 0 || block.chip_enable != 0) return sim::check::PageReadResult::kDone;
    const size_t start = (size_t{block.block} * pages_ + page) * kRaw + offset;
    for (size_t i = 0; i < out.size() && offset + i < kRaw && start + i < bytes_.size(); ++i) {
      out[i] = bytes_[start + i];
    }
    return sim::check::PageReadResult::kDone;
  }
  std::string fault() const override { return "none"; }

 private:
  std::span<const uint8_t> bytes_;
  uint32_t pages_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t shape_byte = input.U8();
  const uint32_t ces = 1 + shape_byte % 4;
  const uint32_t dies = shape_byte >> 4 & 0x03;
  const std::span<const uint8_t> spare = input.Take(sim::check::kSpareHeadBytes);
  const std::span<const uint8_t> page = input.Rest();
  auto note = [&](uint32_t byte, const std::string& text) {
    FUZZ_CHECK(!text.empty());
    FUZZ_CHECK(byte <= std::max<size_t>(page.size(), kRaw));
  };

  sim::check::ReadSpareHead(spare, note);
  if (sim::check::CheckLdbtSignature(page, note)) {
    FUZZ_CHECK(page.size() >= 2560);
    sim::check::LdbtListsBad(page, 16383);
  }
  const sim::check::BlockTable table = sim::check::ReadBlockTable(page, 0, ces, note);
  FUZZ_CHECK(table.positions.size() * ces * 2 <= page.size());
  for (const auto& position : table.positions) FUZZ_CHECK(position.size() == ces);
  if (auto pool = sim::check::ReadPoolPage(page, ces, 192, note)) {
    FUZZ_CHECK(pool->free_blocks.positions.size() * ces * 2 <= 1024);
  }
  sim::check::CheckPmtInfoPage(page, note);
  if (auto pinf = sim::check::ReadPinfPage(page, note)) {
    FUZZ_CHECK(!pinf->summary || pinf->summary->system_blocks.size() <= 2);
    for (const sim::check::TableLocation& l : pinf->locations) FUZZ_CHECK(l.at + 10 <= 511);
  }
  if (auto firm = sim::check::ReadFirmPage(page, 64, note)) {
    FUZZ_CHECK(!firm->pages.empty() && firm->pages.size() <= 32);
    for (uint16_t entry : firm->pages) FUZZ_CHECK(entry < 64);
  }
  sim::check::CheckLinfSlots(page, 0, note);
  for (size_t at = 0; at + 24 <= page.size() && at < 3072; at += 128) {
    if (auto linf = sim::check::ReadLinfRecord(page.subspan(at), static_cast<uint32_t>(at), note)) {
      if (auto place = sim::check::PinfPlace(*linf, 192, 8)) {
        FUZZ_CHECK(place->block < 8 && place->page < 192);
      }
    }
  }

  sim::check::FlashShape shape;
  shape.channels = ces;
  shape.planes = 2;
  shape.blocks = 8;
  if (dies == 1) {
    shape.dies = 2;
    shape.die_blocks = 3;
    shape.blocks = 7;
  } else if (dies == 2) {
    shape.units = 2;
    shape.die_blocks = 4;
    shape.blocks = 4;
  }
  shape.pages = 4;
  shape.page_size = kPageSize;
  shape.spare_size = kSpareSize;
  InputFlash flash(page, shape.pages);
  const std::vector<sim::check::BadBlock> bad = {{{0, 0, 5}, "factory bad"}};
  const sim::check::CheckReport report = sim::check::CheckFlash(flash, shape, bad, 1000);
  for (const sim::check::Finding& f : report.findings) {
    FUZZ_CHECK(!f.table.empty() && !f.text.empty());
  }
  // A zone page holds at most page size / 2 entries, each a plane group of at most two blocks.
  FUZZ_CHECK(report.table_capacity <=
             uint64_t{report.zone_pages} * (kPageSize / 2) * 2 * shape.pages * (kPageSize / 512));
  FUZZ_CHECK(!sim::check::FormatReportJson(report).empty());
  return 0;
}
