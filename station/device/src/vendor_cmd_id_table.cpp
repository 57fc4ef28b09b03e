/*
 * Reads the table of flash IDs from the device and derives from it the order in which a channel's
 * chip enables are used. Apart from ReadIdBuffer, the functions work only on the table they are
 * given. They read each ID as hex text, pick a reference, mark the chip enables that qualify and
 * move those to the front of eight slots. One map builder stores which chip enable stands in each
 * slot, the other which slot each chip enable went to.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "station/device/vendor_cmd_device.h"

// The flash ID table and the chip-enable maps derived from it.
namespace station {

namespace {

constexpr int kIdTableAttempts = 10;
constexpr size_t kSlotCount = 8;
// A chip enable whose ID holds this run is treated as empty by the channel map.
constexpr std::string_view kBlankIdRun = "0000000000";

struct IdLayout {
  uint32_t channels = 0;      // C
  uint32_t chip_enables = 0;  // E
  uint32_t id_length = 0;     // L
};

bool PlausibleHeader(const std::vector<uint8_t>& table) {
  // Reads three bytes without a size check, so the table must already have its full length, as
  // ReadIdBuffer ensures.
  return (table[0] == 1 || table[0] == 2) && (table[1] == 4 || table[1] == 8) && table[2] == 16;
}

// Looser than PlausibleHeader: any channel and chip enable count but 0 will do. Success also means
// that the table has its full length, so callers may read the header bytes directly.
bool LayoutOf(const std::vector<uint8_t>* table, IdLayout* layout) {
  if (table == nullptr || table->size() < kIdTableLength) return false;
  *layout = {(*table)[0], (*table)[1], (*table)[2]};
  return layout->channels != 0 && layout->chip_enables != 0;
}

struct Slot {
  uint8_t value;
  bool marked;
};
using Slots = std::array<Slot, kSlotCount>;

Slots IdentitySlots() {
  Slots slots;
  for (size_t i = 0; i < kSlotCount; ++i) slots[i] = {static_cast<uint8_t>(i), false};
  return slots;
}

ChipEnableMap MapOfSlots(const Slots& slots) {
  ChipEnableMap map{};
  for (size_t k = 0; k < map.size(); ++k) {
    // Two slots share a byte, the even one in the low half: untouched slots give 0x10, 0x32, 0x54,
    // 0x76.
    map[k] = static_cast<uint8_t>(slots[2 * k].value + slots[2 * k + 1].value * 16);
  }
  return map;
}

// The marked slots move to the front in their order; each swaps with the first unmarked slot
// before it.
void Compact(Slots& slots) {
  // With 1 and 2 marked, the order 0, 1, 2, 3 becomes 1, 2, 0, 3. The unmarked slots may lose
  // their order.
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (!slots[i].marked) continue;
    for (size_t j = 0; j < i; ++j) {
      if (!slots[j].marked) {
        std::swap(slots[i], slots[j]);
        break;
      }
    }
  }
}

// Marks the chip enables of a channel for which `marks` says yes, then compacts. The chip
// enables beyond the eight slots have no place in the map.
template <typename Marks>
bool MarkAndCompact(const std::vector<uint8_t>* table, uint8_t channel, Slots& slots, Marks marks) {
  // Slots beyond the table's chip enables stay unmarked.
  const uint32_t chip_enables = std::min<uint32_t>((*table)[1], kSlotCount);
  for (uint32_t e = 0; e < chip_enables; ++e) {
    std::string id;
    if (!CVendorCmdDevice::FormatChipId(table, channel, static_cast<uint8_t>(e), &id)) {
      return false;
    }
    slots[e].marked = marks(id);
  }
  Compact(slots);
  return true;
}

}  // namespace

bool CVendorCmdDevice::ReadIdBuffer(std::vector<uint8_t>* table) {
  if (table == nullptr) return false;
  table->assign(kIdTableLength, 0);
  for (int attempt = 0; attempt < kIdTableAttempts; ++attempt) {
    // Only an implausible header leads to another attempt; a failed command ends the reading at
    // once. In both cases of failure the table keeps whatever was last read.
    if (!NandFn1Read(table->data(), kIdTableLength, kIdTableOption)) return false;
    if (PlausibleHeader(*table)) return true;
  }
  return false;
}

bool CVendorCmdDevice::FormatChipId(const std::vector<uint8_t>* table, uint8_t channel,
                                    uint8_t chip_enable, std::string* text) {
  IdLayout layout;
  if (text == nullptr || !LayoutOf(table, &layout)) return false;
  if (channel >= layout.channels || chip_enable >= layout.chip_enables) return false;
  // The header and one byte for each chip enable come first, then the IDs, with the channels of
  // one chip enable side by side. With 2 channels, 4 chip enables and 16-byte IDs, chip enable 1
  // on channel 1 starts at 3 + 4 + 3 * 16 = 55.
  const size_t start = 3 + layout.chip_enables +
                       (size_t{chip_enable} * layout.channels + channel) * layout.id_length;
  // The counts come from the table itself and may describe more IDs than it holds.
  if (start + layout.id_length > table->size()) return false;
  std::string id;
  for (size_t i = 0; i < layout.id_length; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02X", (*table)[start + i]);
    id += hex;
  }
  *text = std::move(id);
  return true;
}

bool CVendorCmdDevice::FindReferenceId(const std::vector<uint8_t>* table, std::string* text) {
  IdLayout layout;
  if (text == nullptr || !LayoutOf(table, &layout)) return false;
  // Two hex digits for each ID byte, all zero, mark a place without a chip.
  const std::string blank(2 * layout.id_length, '0');
  for (uint32_t e = 0; e < layout.chip_enables; ++e) {
    // The channels run innermost, so the reference is the first non-blank ID in the order of the
    // table.
    for (uint32_t c = 0; c < layout.channels; ++c) {
      std::string id;
      if (!FormatChipId(table, static_cast<uint8_t>(c), static_cast<uint8_t>(e), &id)) {
        return false;
      }
      if (id != blank) {
        *text = std::move(id);
        return true;
      }
    }
  }
  return false;
}

bool CVendorCmdDevice::FindReferenceIdInChannel(const std::vector<uint8_t>* table, uint8_t channel,
                                                std::string* text) {
  IdLayout layout;
  if (text == nullptr || !LayoutOf(table, &layout)) return false;
  const std::string blank(2 * layout.id_length, '0');
  for (uint32_t e = 0; e < layout.chip_enables; ++e) {
    std::string id;
    // A channel that the table does not have fails here, so no reference is found for it.
    if (!FormatChipId(table, channel, static_cast<uint8_t>(e), &id)) return false;
    if (id != blank) {
      *text = std::move(id);
      return true;
    }
  }
  return false;
}

bool CVendorCmdDevice::BuildChipEnableMap(const std::vector<uint8_t>* table, uint8_t channel,
                                          ChipEnableMap* map) {
  if (map == nullptr) return false;
  // The identity map is stored before anything can fail, so the caller has a valid order even when
  // false is returned.
  Slots slots = IdentitySlots();
  *map = MapOfSlots(slots);
  std::string reference;
  if (!FindReferenceId(table, &reference)) return false;
  // A channel outside the table keeps the identity map and counts as success; the marking step
  // would fail for it.
  if (channel >= (*table)[0]) return true;
  if (!MarkAndCompact(table, channel, slots,
                      [&](const std::string& id) { return id == reference; })) {
    return false;
  }
  *map = MapOfSlots(slots);
  return true;
}

bool CVendorCmdDevice::BuildChannelChipEnableMap(const std::vector<uint8_t>* table, uint8_t channel,
                                                 ChipEnableMap* map) {
  if (map == nullptr) return false;
  Slots slots = IdentitySlots();
  *map = MapOfSlots(slots);
  std::string reference;
  if (!FindReferenceIdInChannel(table, channel, &reference)) return false;
  if (channel >= (*table)[0]) return true;
  if (!MarkAndCompact(table, channel, slots, [](const std::string& id) {
        // The run counts wherever it stands, so five zero bytes in a row make an ID empty even if
        // its other bytes are set.
        return id.find(kBlankIdRun) == std::string::npos;
      })) {
    return false;
  }
  // Where each chip enable ended up.
  std::array<uint8_t, kSlotCount> position{};
  // Inverts the slot order. If the slots hold 1, 2, 0, 3, chip enable 0 is at place 2, 1 at 0, 2
  // at 1 and 3 at 3, so the first two bytes are 0x02 and 0x31, where BuildChipEnableMap would
  // store 0x21 and 0x30.
  for (size_t i = 0; i < kSlotCount; ++i) position[slots[i].value] = static_cast<uint8_t>(i);
  for (size_t k = 0; k < map->size(); ++k) {
    (*map)[k] = static_cast<uint8_t>(position[2 * k] + position[2 * k + 1] * 16);
  }
  return true;
}

}  // namespace station
