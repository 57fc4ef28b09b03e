// The ECC level the run gives the sorting: the strongest mode of the firmware's ECC table that the
// flash's spare area can hold.
#include <algorithm>
#include <array>

#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"
#include "station/port/ecc_table.h"
#include "station/port/mp_device.h"

namespace station::port {

namespace {

// Chooses the ECC level in two steps: ReadEccTable opens the drive, refreshes its module list and
// reads the table, and EccLevelOfTable then works on those bytes and the flash geometry alone. The
// caller's level goes in as the fallback and is overwritten only after a successful read.
constexpr uint8_t kCellVariantCutA = 1;
constexpr uint8_t kCellVariantCutB = 2;
constexpr uint32_t kSectorUnit = 512;

}  // namespace

uint8_t EccLevelOfTable(std::span<const uint8_t, kEccTableSize> table, const EccFlash& flash,
                        uint8_t current) {
  const uint32_t count = std::min<uint32_t>(table[kEccTableCount], kEccTableMaxEntries);
  const auto entry = [&](uint32_t i) {
    return table.subspan(kEccTableEntries + i * kEccTableEntrySize, kEccTableEntrySize);
  };
  int32_t reserved = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (entry(i)[0] == kEccEntryReserve) reserved = entry(i)[2] + entry(i)[3];
  }
  // Without a page or spare size nothing can be divided up, so the level stays as it was; a known
  // geometry that no entry fits gives 0 instead.
  if (flash.page_size == 0 || flash.spare_size == 0) return current;
  int32_t spare = static_cast<int32_t>(flash.spare_size);
  if (flash.cell_variant == kCellVariantCutA || flash.cell_variant == kCellVariantCutB) {
    spare -= static_cast<int32_t>(kEccVariantSpareCut);
  }
  // Walks from the last entry back, so of several that fit, the one latest in the table wins.
  for (uint32_t i = count; i-- > 0;) {
    const auto e = entry(i);
    if (e[0] != kEccEntryMode) continue;
    const uint32_t sector = uint32_t{e[3]} * kSectorUnit;
    if (sector == 0 || sector > flash.page_size) continue;
    const int32_t sectors = static_cast<int32_t>(flash.page_size / sector);
    // Signed, so that a reserve larger than the spare cannot wrap into a huge allowance. With page
    // 16384, spare 1280, reserve 16 and sector byte 2, 16 sectors get 79 bytes each: an entry
    // needing 72 fits, one needing 84 does not.
    const int32_t per_sector = (spare - reserved) / sectors;
    if (int32_t{e[2]} <= per_sector) return e[1];
  }
  return 0;
}

bool CMPDevice::ReadEccTable(uint8_t* ecc_level) {
  CDriveTransport transport;
  if (!transport.Open(port_record_.device_path.c_str())) return false;
  CVendorCmdDevice vendor(&transport);
  std::array<uint8_t, kEccTableSize> table{};
  if (!vendor.RefreshModules() || !vendor.NandFn15Read(table.data(), kEccTableSize)) return false;
  EccFlash flash;
  flash.page_size = flash_info_.pageSize;
  flash.spare_size = flash_info_.spareSize;
  flash.cell_variant = flash_info_.cellVariant;
  *ecc_level = EccLevelOfTable(table, flash, *ecc_level);
  return true;
}

}  // namespace station::port
