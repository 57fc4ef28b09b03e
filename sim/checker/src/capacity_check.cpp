#include "checker.h"

// The capacity the drive carries, in every place it is written: the ECC block the controller
// last accepted, and in each PINF page the ECC block descriptor and the NFTL summary. They are
// one figure: the capacity the table build computed, which is what the zone pages map, unless
// the host answered the capacity message with a smaller one (the requested capacity).
namespace sim::check {

namespace {

constexpr uint32_t kEccBlockCapacityByte = 8;

}  // namespace

void Checker::CheckCapacities(std::optional<uint32_t> ecc_capacity,
                              std::optional<uint32_t> requested) {
  const uint64_t tables = report_.table_capacity;
  auto judge = [&](uint32_t capacity, const std::string& table, const std::string& page,
                   uint32_t byte) {
    std::string text;
    if (capacity > tables) {
      text = "the capacity " + std::to_string(capacity) + " is above the " +
             std::to_string(tables) + " sectors the zone pages map";
    } else if (requested && capacity != *requested) {
      text = "the capacity " + std::to_string(capacity) + " is not the requested " +
             std::to_string(*requested) + " sectors";
    } else if (!requested && capacity != tables) {
      text = "the capacity " + std::to_string(capacity) + " is not the " + std::to_string(tables) +
             " sectors the zone pages map";
    }
    if (!text.empty()) report_.findings.push_back({table, page, byte, text});
  };
  if (requested && *requested > tables) {
    report_.findings.push_back({"capacity", "requested", 0,
                                "the requested capacity " + std::to_string(*requested) +
                                    " is above the " + std::to_string(tables) +
                                    " sectors the zone pages map"});
  }
  if (ecc_capacity) judge(*ecc_capacity, "ECC block", "boot-ecc-block.bin", kEccBlockCapacityByte);
  for (const SystemBlockCopy& copy : copies_) {
    if (!copy.pinf) continue;
    const std::string page = PageName(CeBlock(0, copy.block), *copy.pinf_page);
    if (copy.pinf->ecc_capacity) {
      judge(*copy.pinf->ecc_capacity, "PINF", page, copy.pinf->ecc_capacity_byte);
    }
    if (copy.pinf->summary) {
      judge(copy.pinf->summary->capacity, "PINF", page, copy.pinf->summary->at + kSummaryCapacity);
    }
  }
}

}  // namespace sim::check
