/*
 * Answers the loader's calls in tests: a page read is recorded first and then served from the
 * `TableBlock` of the CE it names, while bad-column, ECC and group-map calls are recorded and
 * answered from preset fields. A test fills `ces` and sets the switches before the load, then
 * checks the recorded vectors and counters. Each vector keeps its entries in the order of the
 * calls.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "idbt_block_pages.h"
#include "load/load_host.h"

// A host for the defect-table loading that serves page reads from each CE's table block and
// records every request, bad-column list, ECC call and log line.
namespace preformat::load::testing {

struct ReadRecord {
  unsigned ce;
  uint8_t channel, bank;
  uint16_t block, page;
  uint8_t address_byte, mode;
  size_t bytes;
};

struct BadColumnCall {
  uint8_t channel, bank, die, plane;
  std::vector<uint8_t> words;
};

class FakeLoadHost : public LoadHost {
 public:
  std::vector<TableBlock> ces;
  // A read listed here returns false but is still recorded in `reads`.
  std::set<std::tuple<unsigned, uint16_t>> failing_reads;  // (ce, page)
  bool engineer = false, supervisor = false;
  bool group_a_ok = true, calc_ok = true;
  // `CalcEcc` hands this out whatever column count it is given, so a test knows the layout
  // beforehand.
  EccLayout ecc{40, true, 7};

  std::vector<ReadRecord> reads;
  std::vector<BadColumnCall> bad_columns;
  int enables = 0, group_a_calls = 0;
  std::vector<uint16_t> calc_counts;
  std::vector<uint8_t> configs;
  std::vector<std::string> lines;

  bool ReadPage(const PageReadRequest& r) override {
    reads.push_back(
        {r.ce, r.channel, r.bank, r.block, r.page, r.address_byte, r.mode, r.buffer.size()});
    // The range check on the CE must stay first, because the next condition indexes `ces`. A block
    // other than the CE's table block is refused as well.
    if (r.ce >= ces.size() || r.block != ces[r.ce].block() || failing_reads.count({r.ce, r.page}))
      return false;
    auto& pages = ces[r.ce].pages();
    auto it = pages.find(r.page);
    if (it == pages.end()) {
      std::fill(r.buffer.begin(), r.buffer.end(), 0xFF);  // an erased page reads as all ones
      return true;
    }
    // Stored page and buffer may differ in length: 4,096 stored bytes read into 8,192 leave the
    // second half at 0xFF, and a shorter buffer gets the front of the page.
    const size_t n = std::min(r.buffer.size(), it->second.size());
    std::memcpy(r.buffer.data(), it->second.data(), n);
    std::fill(r.buffer.begin() + static_cast<std::ptrdiff_t>(n), r.buffer.end(), 0xFF);
    return true;
  }
  bool SetBadColumn(uint8_t channel, uint8_t bank, uint8_t die, uint8_t plane,
                    std::span<const uint8_t> words) override {
    bad_columns.push_back({channel, bank, die, plane, {words.begin(), words.end()}});
    return true;
  }
  bool EnableBadColumns() override {
    ++enables;
    return true;
  }
  bool CalcEcc(uint16_t largest, EccLayout* layout) override {
    calc_counts.push_back(largest);
    *layout = ecc;
    return calc_ok;
  }
  bool ConfigEcc(uint8_t setting) override {
    configs.push_back(setting);
    return true;
  }
  bool RegenerateGroupAMap() override {
    ++group_a_calls;
    return group_a_ok;
  }
  void Log(int, const std::string& line) override { lines.push_back(line); }
  void Dump(int, std::span<const uint8_t>) override {}
  bool EngineerMode() const override { return engineer; }
  bool SupervisorMode() const override { return supervisor; }

  // Matches a fragment inside a single line, so a test need not spell out the whole message.
  bool Logged(const std::string& text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  size_t ReadsOf(uint16_t page) const {
    return static_cast<size_t>(std::count_if(reads.begin(), reads.end(),
                                             [&](const ReadRecord& r) { return r.page == page; }));
  }
};

}  // namespace preformat::load::testing
