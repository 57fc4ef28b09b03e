#pragma once

#include <cstdint>
#include <cstring>

#include "sorting_api.h"
#include "ze_api.h"
#include "ze_mp_records.h"

namespace ze {

// The flash of a simulated drive produced by the tools, and how the run treats it.
struct SimRunGeometry {
  uint8_t channels = 1;
  uint8_t banks = 1;
  uint16_t blocks = 0;
  uint16_t pages = 0;
  uint16_t page_size = 0;
  uint16_t spare_size = 0;
  uint8_t group_page_type = 1;  // 0 SLC, 1 MLC
  uint8_t tlc_type = 0;
  bool sort = true;
  uint8_t port = 0;
  // The sorting's plane option: 1 keeps two-plane operation, 0 (the default) forces one plane.
  uint8_t plane_option = 1;
};

// The station's records of a run with MP on: normal-level block-mode sorting with a sorting ECC
// the simulated chips' bit errors stay under, two-plane operation kept, as the tables are figured
// for it, and the ECC block carrying the ECC base as it stands.
inline void FillSimRunRecords(const SimRunGeometry& g, ZeMpParameters* p, ZeSortingOptions* sorting,
                              ZeDeviceInfo* info) {
  p->length = ZE_MP_PARAMETERS_LENGTH;
  p->version = ZE_MP_PARAMETERS_VERSION;
  std::memcpy(p->flash_id, "5ED79432765608", 14);
  p->flash_vendor = ZE_FLASH_VENDOR_HYNIX;
  p->channels = g.channels;
  p->banks = g.banks;
  p->dies = 1;
  p->planes = 2;
  p->ecc_base = 1;  // 1 KiB code words
  p->blocks_per_die = g.blocks;
  p->pages_per_block = g.pages;
  p->page_size = g.page_size;
  p->spare_size = g.spare_size;
  p->group_page_type = g.group_page_type;
  p->tlc_type = g.tlc_type;
  p->port = g.port;
  p->scramble = 1;
  p->option_bits_b = ZE_MP_OPTION_B_WRITE_LOG;
  p->mp_switch = 1;
  p->sorting_switch = g.sort ? 1 : 0;
  p->sorting_options = sorting;
  // A factory defect scan (unsorted TLC) reads the first spare byte of every block's page 0,
  // where the simulated flash keeps its factory marks.
  p->sorting_values[0] = 0x80;
  sorting->length = sizeof(ZeSortingOptions);
  sorting->kind = 16;
  sorting->level = SORTING_LEVEL_NORMAL;
  sorting->mode = SORTING_MODE_BLOCK;
  sorting->pattern = 3;
  sorting->ecc = 17;
  sorting->plane_option = g.plane_option;
  info->length = ZE_DEVICE_INFO_LENGTH;
  info->ecc_block_switch = 1;
}

}  // namespace ze
