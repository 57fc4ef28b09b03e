/*
 * Builds the scramble seed table of a kind, moves its seeds to the positions given by a page list
 * when asked, and hands the result to the host, dumping its start to the log in supervisor mode.
 */
#include "groups/scramble_seed_table.h"

#include <algorithm>

#include "formats/seed_table.h"

namespace preformat {

namespace {

constexpr size_t kHeadBytes = 4;
constexpr size_t kDumpBytes = 512;

}  // namespace

std::vector<uint8_t> MakeSeedTable(uint8_t kind) {
  return ze::ZeSeedTable(kind).bytes();
}

std::vector<uint8_t> ReorderSeedTable(uint8_t kind, std::span<const uint16_t> order) {
  const std::vector<uint8_t> first = MakeSeedTable(kind);
  // Starting from a copy keeps the four head bytes, and a position that no order entry names keeps
  // its stored seed.
  std::vector<uint8_t> second = first;
  // Every kind is re-ordered in 16-bit positions: 72, 516, and the 128 of kind 3's 256 bytes.
  const size_t positions = (first.size() - kHeadBytes) / 2;
  for (size_t i = 0; i < order.size() && i < positions; ++i) {
    const size_t to = order[i];
    if (to >= positions) continue;
    // Reads from the untouched first table so that moves do not chain: order[0] = 5 copies bytes 4
    // and 5 to bytes 14 and 15.
    second[kHeadBytes + 2 * to] = first[kHeadBytes + 2 * i];
    second[kHeadBytes + 2 * to + 1] = first[kHeadBytes + 2 * i + 1];
  }
  return second;
}

bool SendSeedTable(BuildRun& run, BuildSteps::SeedOrder order) {
  const uint8_t kind = run.info.seedTableKind;
  const std::vector<uint8_t> table =
      order == BuildSteps::SeedOrder::kStored
          ? MakeSeedTable(kind)
          : ReorderSeedTable(kind, {run.shortMap.pages.data(), run.shortMap.count});
  if (run.log.SupervisorMode()) {
    run.log.Detail("[ Read ScrambleSeed table ]:");
    run.log.Table(table.data(), std::min(table.size(), kDumpBytes));
    run.log.Heading(" \n ");
  }
  if (!run.host.WriteSeedTable(table.data(), static_cast<uint16_t>(table.size()))) {
    run.log.Detail("< Failed > - the host refused the scramble seed table");
    return false;
  }
  return true;
}

}  // namespace preformat
