#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/block_geometry.h"
#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "sortcmd/vendor_command_block.h"
#include "sorting_api.h"
#include "vendor_functions.h"

namespace sorting::testing {

// The host side of a sorting run on a simulated drive whose running module offers both the
// sorting firmware and module NAND (tags INQU, SORT, NAND): the mode switches are answered, and
// the table-page events are carried out with module NAND's block erase, page write and page
// read, as the device library does. Table block numbers count through the dies of a chip enable
// with each die starting at the next power of two of blocks.
class NandTableHost {
 public:
  static constexpr uint8_t kSortIndex = 1;
  static constexpr uint8_t kNandIndex = 2;

  struct Mark {
    int channel;
    int bank;
    std::vector<uint8_t> bytes;
  };

  NandTableHost(HANDLE drive, uint32_t blocks_per_die, uint32_t dies, uint16_t page_size)
      : drive_(drive), blocks_per_die_(blocks_per_die), dies_(dies), page_size_(page_size) {}

  static int Event(int code, void* record, void* context) {
    return static_cast<NandTableHost*>(context)->Handle(code, static_cast<uint8_t*>(record)) ? 1
                                                                                             : 0;
  }
  static int Status(int code, void*, void* context) {
    static_cast<NandTableHost*>(context)->statuses.push_back(code);
    return 1;
  }

  // One page of a chip enable, read with the controller's ECC.
  bool ReadPage(int channel, int bank, uint32_t table_block, uint16_t page,
                std::vector<uint8_t>* out) {
    out->assign(page_size_, 0);
    return Page(vendor::nand::kPageRead, platform::DataDirection::kIn, channel, bank, table_block,
                page, out->data());
  }

  std::vector<int> statuses;
  std::vector<Mark> marks;
  std::vector<uint32_t> erased;  // table blocks erased through event 3
  uint32_t page_writes = 0;      // event 4
  std::vector<uint8_t> write_options;
  uint32_t soft_ecc_begins = 0;
  // When set, the n-th table-page read (event 5, from 1) comes back with one byte changed.
  uint32_t corrupt_read = 0;
  uint32_t reads = 0;
  bool soft_ecc = false;

 private:
  uint32_t ArrayBlock(uint32_t table_block) const {
    if (dies_ <= 1) return table_block;
    const uint32_t period = RoundUpToPowerOfTwo(static_cast<uint16_t>(blocks_per_die_));
    return table_block / period * blocks_per_die_ + table_block % period;
  }

  bool Send(vendor::VendorCommandBlock block, platform::DataDirection direction, uint8_t* data,
            uint32_t length) {
    platform::PassThroughRequest request;
    request.cdb = block;
    request.direction = direction;
    request.data = data;
    request.transfer_length = length;
    return platform::ScsiPassThroughDirect(drive_, request) &&
           request.scsi_status == platform::kScsiGood;
  }

  bool Page(uint8_t function, platform::DataDirection direction, int channel, int bank,
            uint32_t table_block, uint16_t page, uint8_t* data) {
    auto block = vendor::MakeVendorBlock(kNandIndex, function,
                                         reinterpret_cast<const uint8_t*>(vendor::nand::kTag));
    vendor::PutBlockBe16(block, 3, ArrayBlock(table_block));
    vendor::PutBlockBe16(block, 5, page);
    vendor::PutBlockBe16(block, 8, page_size_ / 512u);
    block[10] = static_cast<uint8_t>(channel | bank << 4);
    return Send(block, direction, data, page_size_);
  }

  bool Handle(int code, uint8_t* record) {
    SortingEventRecord event{};
    if (record != nullptr && code >= SORTING_EVENT_ERASE && code <= SORTING_EVENT_SOFT_ECC_END) {
      std::memcpy(&event, record, sizeof event);
    }
    switch (code) {
      case SORTING_EVENT_OPEN:
        record[0] = kSortIndex;
        return true;
      case SORTING_EVENT_ERASE: {
        erased.push_back(event.block);
        auto block = vendor::MakeVendorBlock(kNandIndex, vendor::nand::kErase,
                                             reinterpret_cast<const uint8_t*>(vendor::nand::kTag));
        block[3] = vendor::nand::kEraseOneBlock;
        vendor::PutBlockBe16(block, 6, ArrayBlock(event.block));
        block[10] = static_cast<uint8_t>(event.channel | event.bank << 4);
        return Send(block, platform::DataDirection::kNone, nullptr, 0);
      }
      case SORTING_EVENT_WRITE: {
        ++page_writes;
        write_options.push_back(event.writeOption);
        if (event.byteCount != page_size_ || event.sectors != page_size_ / 512u) return false;
        std::vector<uint8_t> data(page_size_, 0xFF);
        if (event.writeOption != SORTING_WRITE_FILL_FF) {
          std::memcpy(data.data(), event.data, page_size_);
        }
        return Page(vendor::nand::kPageWrite, platform::DataDirection::kOut, event.channel,
                    event.bank, event.block, event.page, data.data());
      }
      case SORTING_EVENT_READ: {
        if (event.byteCount != page_size_) return false;
        auto* data = static_cast<uint8_t*>(event.data);
        if (!Page(vendor::nand::kPageRead, platform::DataDirection::kIn, event.channel, event.bank,
                  event.block, event.page, data)) {
          return false;
        }
        if (++reads == corrupt_read) data[100] ^= 0x01;
        return true;
      }
      case SORTING_EVENT_WRITE_512: {
        const auto* bytes = static_cast<const uint8_t*>(event.data);
        marks.push_back(
            {event.channel, event.bank, std::vector<uint8_t>(bytes, bytes + (event.block & 0xFF))});
        return true;
      }
      case SORTING_EVENT_SOFT_ECC_BEGIN:
        ++soft_ecc_begins;
        soft_ecc = (event.block & 0xFF) != 0;
        return true;
      case SORTING_EVENT_SOFT_ECC_END:
        soft_ecc = false;
        return true;
      default:
        return true;
    }
  }

  HANDLE drive_;
  uint32_t blocks_per_die_;
  uint32_t dies_;
  uint16_t page_size_;
};

}  // namespace sorting::testing
