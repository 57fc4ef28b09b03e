#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "production/step_list.h"
#include "records/mp_record_checks.h"
#include "sysblock/system_block_list.h"
#include "ze_mp_records.h"

namespace ze {

struct PreformatFunctions;

// What a production run keeps in the device object from ZE_Preformat until the next run or the
// close of the device.
struct MpRunState {
  static constexpr size_t kNftlStateSize = 243;
  static constexpr size_t kIdbtBytesPerChipEnable = 2048;
  static constexpr size_t kMinIdbtBufferSize = 0x4000;
  static constexpr size_t kFlashParameterBlockSize = 166;

  // The caller's record (changed in place by the normalisation) and the run's copies.
  const ZeMpParameters* caller = nullptr;
  ZeMpParameters parameters{};
  ZeDeviceInfo info{};
  AdvSettings adv_settings{};
  bool pseudo_plane = false;
  uint8_t scramble_mode = 0;
  uint32_t pages_per_block_forced = 0;
  uint32_t erase_done = 0;
  // The die interleave geometry of the tables and the controller (ApplyDieInterleave; banks 0
  // until it ran, see TablesGeometry); the copy of the parameters keeps the chips' geometry.
  uint32_t interleave_factor = 1;
  uint32_t table_blocks = 0;
  uint32_t table_dies = 0;
  uint32_t table_banks = 0;
  // The pages a system block may use (one entry per page of a block, 0xFFFF when not in use)
  // and how many entries are in use: built by the table build, read by the system block writer.
  std::vector<uint16_t> system_page_list;
  uint16_t system_page_count = 0;
  // The device capacity in 512-byte sectors, host order: the table build's, unless the host
  // replaced it; the ECC block carries it (with the pages word) from the table build on.
  uint32_t device_capacity = 0;
  uint16_t ecc_pages_word = 0;
  std::vector<uint8_t> idbt_buffer;
  size_t idbt_cursor = 0;
  uint8_t obp_mlc_firmware = 0;
  uint8_t preformat_flag = 0;
  uint32_t erase_passes = 0;
  uint8_t ldbt_half = 0;
  uint8_t run_ecc_bits = 0;
  uint16_t parity_size = 0;
  std::array<uint8_t, kNftlStateSize> nftl_state{};
  std::array<uint8_t, kFlashParameterBlockSize> flash_parameter_block{};
  SystemTableWriterLists writer_lists;

  // The IDBT search (idbt/idbt_search.cpp) and the LDBT upload (idbt/ldbt_table.cpp). The IDBT
  // buffer above holds 2,048 table bytes per chip enable in the order the search finds them; TLC
  // flash keeps the tables of its SLC area in slc_buffer the same way.
  static constexpr size_t kMaxIdbtChipEnables = 8;
  static constexpr size_t kIdbtSlcBufferSize = 0x4000;
  struct IdbtLocation {
    uint16_t block = 0;
    uint16_t page = 0;
  };
  struct IdbtSearch {
    // Chip enables whose IDBT was found so far; each one's slot in the buffers and its entry.
    uint8_t chip_enables_found = 0;
    std::array<IdbtLocation, kMaxIdbtChipEnables> locations{};
    // Chip enables whose part number asks for page mode ('F' or 'P'); more than one fails.
    uint8_t page_mode_chip_enables = 0;
    // Handed to the table build: pseudo two-plane flash (cleared at the start of each search).
    uint32_t pseudo_switch = 0;
    // What the IDBT pages say; once set they hold for the rest of the run.
    bool slc_only_firmware = false;  // part-number character 11 'E' or 'V'
    bool wide_bad_columns = false;   // IDBT flags bit 0x08: two-byte bad-column counts
    bool x_mark = false;             // IDBT byte 259 'X'
    bool group_mode_fill = false;    // part-number character 9 'F'
    uint8_t attribute_b = 0;         // 0x02: the SLC area's plane byte differs from the TLC one
    uint8_t attribute_c = 0;         // 0x04: page mode
  };
  IdbtSearch idbt;
  std::vector<uint8_t> idbt_slc_buffer;

  // The system block writer (sysblock/): the system block being written, which the descriptors
  // of its PINF page name; the read-retry table the system block stores (built once a run); the
  // device's two LBCT tables (the parity of the system block chooses one) and their entries.
  SystemBlockEntry system_block{};
  std::optional<std::vector<uint8_t>> system_read_retry_table;
  static constexpr size_t kLbctTableSize = 1024;
  std::array<std::array<uint8_t, kLbctTableSize>, 2> lbct_tables{};
  uint16_t lbct_entry_count = 0;
  // The table build (tablebuild/): the library it calls (null: the linked one), the device flag
  // bits it sets, whether the last defect-table read on its behalf failed (reported by the next
  // ECC status request), whether the host replaced the capacity during the build, and whether
  // the build kept its page groups (the system page list is then read from the group A bitmap).
  const PreformatFunctions* preformat_library = nullptr;
  uint8_t device_flags = 0;
  bool last_raw_read_failed = false;
  bool capacity_from_host = false;
  uint32_t page_groups = 0;

  // The factory defect scan: its sorting options (from the caller's, when there are any), so
  // the run never writes into the caller's record nor needs one.
  ZeSortingOptions factory_scan_options{};
};

// The IDBT buffer holds 2,048 bytes for each chip enable the search may visit: channels x banks,
// raised by die interleave up to x dies; never less than the 16 KB two LDBT tables take.
inline size_t IdbtBufferSize(const ZeMpParameters& p) {
  const size_t chip_enables = size_t{p.channels} * p.banks * (p.dies == 0 ? 1 : p.dies);
  const size_t size = chip_enables * MpRunState::kIdbtBytesPerChipEnable;
  return size < MpRunState::kMinIdbtBufferSize ? MpRunState::kMinIdbtBufferSize : size;
}

}  // namespace ze
