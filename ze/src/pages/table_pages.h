#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/controller_kind.h"
#include "pages/page_bytes.h"

// The table pages of the system block: "_BC_" bad columns, "_WK_" downgrade information and
// "LBCT". Each builder clears the page, writes only inside it and fails when its contents do
// not fit.
namespace ze {

// "_BC_": per unit (channel x die x bank) four lists of 16-bit column entries.
struct BadColumnUnit {
  std::array<std::vector<uint16_t>, 4> lists;
};
struct BadColumnInputs {
  ControllerKind kind = ControllerKind::kUnknown;
  uint8_t flash_vendor = 0;
  bool wide_count = false;  // the device's wide-count switch (with kind 11 and vendor 2: 0x90)
  uint8_t channels = 0;
  uint8_t dies = 0;
  uint8_t banks = 0;
  std::vector<BadColumnUnit> units;  // channels x dies x banks of them
};
bool BuildBadColumnPage(const BadColumnInputs& in, uint8_t* page, size_t page_size,
                        std::string* reason);

// "_WK_" downgrade information (161 bytes at the page start).
inline constexpr size_t kDowngradeInfoSize = 161;
struct DowngradeInputs {
  ControllerKind kind = ControllerKind::kUnknown;
  const std::array<uint8_t, kNftlStateSize>* nftl_state = nullptr;
  uint8_t planes = 0;
  uint8_t banks = 0;
  uint8_t channels = 0;
  std::array<uint8_t, 2> word_a{};  // device words A and B, as stored
  std::array<uint8_t, 2> word_b{};
  std::array<uint16_t, 4> per_unit_values{};  // the controller's four per-unit values
  uint8_t tlc_type = 0;                       // 3 sets attribute A bit 0x04
  bool slc_tlc_planes_differ = false;         // attribute B bit 0x02
  bool page_mode = false;                     // attribute C bit 0x04
  uint8_t attribute_d = 0;
};
bool BuildDowngradePage(const DowngradeInputs& in, uint8_t* page, size_t page_size,
                        std::string* reason);

// "LBCT": the entries of one of the device's two 1024-byte tables, chosen by the parity of the
// block number (even: the first), copied as stored.
inline constexpr size_t kLbctTableSize = 1024;
struct LbctInputs {
  const std::array<std::array<uint8_t, kLbctTableSize>, 2>* tables = nullptr;
  uint16_t block = 0;
  uint16_t entry_count = 0;  // at most 512
};
bool BuildLbctPage(const LbctInputs& in, uint8_t* page, size_t page_size, std::string* reason);

}  // namespace ze
