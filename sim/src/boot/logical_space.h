#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

// The logical blocks of a booted drive belong to the production that made its tables. A real
// controller's new tables map no block a former production wrote, so a drive produced again
// presents a blank disk: no earlier volume survives to pass a check of the new one. The simulator
// keeps the blocks in one file, and drops it when a production captures its ECC block.
namespace sim::boot {

// Which captured ECC block the drive folder holds now (the file's time and size); nullopt when
// it holds none.
struct EccBlockStamp {
  int64_t time = 0;
  uintmax_t size = 0;
  auto operator<=>(const EccBlockStamp&) const = default;
};
std::optional<EccBlockStamp> StampOfEccBlock(const std::string& folder);

// Drops the logical blocks of the drive folder: every block reads as zeros until written again.
bool BlankLogicalSpace(const std::string& folder, std::string* reason);

}  // namespace sim::boot
