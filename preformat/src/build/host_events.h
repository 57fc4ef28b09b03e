#pragma once

#include <cstddef>
#include <cstdint>

#include "build/build_log.h"
#include "preformat_api.h"

namespace preformat {

// The build's requests to its host. Every request is one call of the registered event function
// with a record zeroed and filled here; with no function registered every request counts as done
// and changes nothing. A refused request is reported as false; the calling step logs its own
// message and sets its code.
class HostEvents {
 public:
  // One page to read or write. `ce` is the global CE index: the request carries its channel
  // (ce % channels) and bank (ce / channels).
  struct Page {
    int ce = 0;
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t addressByte = 0;
    uint16_t length = 0;  // bytes; the sector count sent is length / 512, rounded up
    uint8_t sectors = 0;  // when nonzero, the sector count sent instead
    uint8_t mode = 0;     // PF_MODE_*
    void* data = nullptr;
  };

  HostEvents(PreformatEventFunction function, void* context, const PreFormatInfo& info,
             BuildLog& log)
      : function_(function), context_(context), info_(info), log_(log) {}

  uint8_t ChannelOf(int ce) const;
  uint8_t BankOf(int ce) const;

  // The one call every request goes through.
  bool Send(PreformatEventCode code, PreformatEventRecord& record) const;

  // Read with ECC check: PF_EVENT_READ_PAGE, then PF_EVENT_ECC_STATUS with `scope` in byte 4 of
  // the same record; done when the bytes the scope looks at are all zero (byte 2 only for reads
  // longer than 8,192 bytes). A failed verdict logs its line.
  bool ReadPage(const Page& page, uint8_t scope, bool defect_table_path) const;
  // A defect-table read of CE `ce`: mode 0x18 (0x19 for block mapping table pages), byte 11 0x08,
  // the CE's address byte from IDBTAddress, ECC scope spare only. False for a CE outside the
  // record.
  bool ReadDefectTablePage(int ce, uint16_t block, uint16_t page, uint16_t length, void* data,
                           bool block_mapping) const;
  bool WritePage(const Page& page) const;
  bool EraseBlock(int ce, uint16_t block) const;
  // The erase-fail block list of one CE, 512 bytes into `list`.
  bool ReadBlockStatus(int ce, void* list) const;
  // One bad-column list: `words` counts the leading count word; the list stays big-endian.
  bool SetBadColumnList(int ce, uint8_t die, uint8_t plane, uint16_t words, const void* list) const;
  bool EnableBadColumnTable() const;
  // In: the largest bad-column count; out: the layout the host returned.
  bool CalculateEcc(uint16_t largest_bad_columns, PreformatEccLayout* layout) const;
  bool ConfigureEcc(uint8_t setting) const;
  // The host may replace `capacity`.
  bool HostValue(uint32_t* capacity) const;
  bool AutoSwitch(uint8_t chosen_planes, uint8_t table_planes) const;
  bool WriteSeedTable(const void* table, uint16_t length) const;

 private:
  void FillPage(const Page& page, PreformatPageRequest* request) const;

  PreformatEventFunction function_;
  void* context_;
  const PreFormatInfo& info_;
  BuildLog& log_;
};

}  // namespace preformat
