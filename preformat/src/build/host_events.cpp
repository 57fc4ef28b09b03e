/*
 * Turns the build's requests into calls of the registered event function. Each request starts from
 * a zeroed record, fills the part its event uses and goes out through Send, which maps the host's
 * nonzero return to true. Page reads and writes share FillPage; a read sends a second event on the
 * same record to fetch the ECC verdict. Answers come back in the record itself, so CalculateEcc
 * and HostValue copy them out after an accepted request.
 */
#include "build/host_events.h"

#include <cstring>

namespace preformat {

namespace {

constexpr size_t kSector = 512;
// ECC status bytes 2 (data beyond the first 8 KB) count only for reads longer than this.
constexpr size_t kFirstDataBytes = 8192;

PreformatEventRecord ZeroRecord() {
  PreformatEventRecord record;
  // Clears the whole object, padding included, so a field that a request does not fill reaches the
  // host as zero.
  std::memset(&record, 0, sizeof record);
  return record;
}

}  // namespace

uint8_t HostEvents::ChannelOf(int ce) const {
  // A channel count of 0 is taken as 1, which avoids a division by zero and puts each CE on
  // channel 0 with its own bank. With 4 channels, CE 6 is channel 2, bank 1.
  const int channels = info_.numberOfChannels == 0 ? 1 : info_.numberOfChannels;
  return static_cast<uint8_t>(ce % channels);
}

uint8_t HostEvents::BankOf(int ce) const {
  const int channels = info_.numberOfChannels == 0 ? 1 : info_.numberOfChannels;
  return static_cast<uint8_t>(ce / channels);
}

bool HostEvents::Send(PreformatEventCode code, PreformatEventRecord& record) const {
  if (function_ == nullptr) return true;
  return function_(code, &record, context_) != 0;
}

void HostEvents::FillPage(const Page& page, PreformatPageRequest* request) const {
  request->channel = ChannelOf(page.ce);
  request->bank = BankOf(page.ce);
  request->block = page.block;
  request->page = page.page;
  request->addressByte = page.addressByte;
  // Rounding up keeps a partial last sector: 9,000 bytes give (9,000 + 511) / 512 = 18 sectors,
  // while length still goes out as 9,000.
  request->sectorCount = page.sectors != 0
                             ? page.sectors
                             : static_cast<uint8_t>((page.length + kSector - 1) / kSector);
  request->length = page.length;
  request->mode = page.mode;
  request->data = page.data;
}

bool HostEvents::ReadPage(const Page& page, uint8_t scope, bool defect_table_path) const {
  PreformatEventRecord record = ZeroRecord();
  FillPage(page, &record.page);
  if (defect_table_path) record.page.flags = PF_READ_DEFECT_TABLE_PATH;
  if (!Send(PF_EVENT_READ_PAGE, record)) return false;
  // The record is not cleared between the two events, so the status request still carries what the
  // read left outside the scope field.
  record.eccStatus.scope = scope;
  if (!Send(PF_EVENT_ECC_STATUS, record)) return false;
  const PreformatEccStatus& status = record.eccStatus;
  // A read of exactly 8,192 bytes ignores dataFailHigh; one of 8,704 checks it.
  const bool beyond_first = page.length > kFirstDataBytes;
  switch (scope) {
    case PF_ECC_SCOPE_SPARE:
      if (status.spareFail == 0) return true;
      log_.Detail("< Failed > -Check ECC only Spare failed");
      return false;
    case PF_ECC_SCOPE_DATA:
      if (status.dataFail == 0 && (!beyond_first || status.dataFailHigh == 0)) return true;
      log_.Detail("< Failed > -Check ECC only Data failed");
      return false;
    default:
      if (status.dataFail == 0 && (!beyond_first || status.dataFailHigh == 0) &&
          status.spareFail == 0) {
        return true;
      }
      log_.Detail("< Failed > -Check ECC Data and spare failed");
      return false;
  }
}

bool HostEvents::ReadDefectTablePage(int ce, uint16_t block, uint16_t page, uint16_t length,
                                     void* data, bool block_mapping) const {
  // Checked before ce indexes IDBTAddress.entry; no event is sent for a CE outside it.
  if (ce < 0 || ce >= PREFORMAT_MAX_IDBT_ENTRIES) return false;
  Page request;
  request.ce = ce;
  request.block = block;
  request.page = page;
  request.addressByte = info_.IDBTAddress.entry[ce].addressByte;
  request.length = length;
  request.mode = block_mapping ? PF_MODE_BLOCK_MAPPING_TABLE : PF_MODE_DEFECT_TABLE;
  request.data = data;
  // With the spare-only scope a page whose data fails ECC still returns true, so success says
  // nothing about the data.
  return ReadPage(request, PF_ECC_SCOPE_SPARE, true);
}

bool HostEvents::WritePage(const Page& page) const {
  PreformatEventRecord record = ZeroRecord();
  FillPage(page, &record.page);
  return Send(PF_EVENT_WRITE_PAGE, record);
}

bool HostEvents::EraseBlock(int ce, uint16_t block) const {
  PreformatEventRecord record = ZeroRecord();
  record.erase.channel = ChannelOf(ce);
  record.erase.bank = BankOf(ce);
  record.erase.block = block;
  return Send(PF_EVENT_ERASE_BLOCK, record);
}

bool HostEvents::ReadBlockStatus(int ce, void* list) const {
  PreformatEventRecord record = ZeroRecord();
  record.status.ce = static_cast<uint8_t>(ce);
  record.status.length = 512;
  record.status.list = list;
  // Each CE's list has its own 512-byte slot: CE 3 sends offset 1,536.
  record.status.listOffset = static_cast<uint16_t>(ce * 512);
  return Send(PF_EVENT_READ_BLOCK_STATUS, record);
}

bool HostEvents::SetBadColumnList(int ce, uint8_t die, uint8_t plane, uint16_t words,
                                  const void* list) const {
  PreformatEventRecord record = ZeroRecord();
  record.badColumn.channel = ChannelOf(ce);
  record.badColumn.bank = BankOf(ce);
  record.badColumn.die = die;
  record.badColumn.plane = plane;
  record.badColumn.words = words;
  record.badColumn.list = list;
  return Send(PF_EVENT_SET_BAD_COLUMN, record);
}

bool HostEvents::EnableBadColumnTable() const {
  PreformatEventRecord record = ZeroRecord();
  // Same event as a list, but with enable set and the list pointer and word count left zero.
  record.badColumn.enable = 1;
  return Send(PF_EVENT_SET_BAD_COLUMN, record);
}

bool HostEvents::CalculateEcc(uint16_t largest_bad_columns, PreformatEccLayout* layout) const {
  PreformatEventRecord record = ZeroRecord();
  record.eccLayout.largestBadColumnCount = largest_bad_columns;
  if (!Send(PF_EVENT_CALC_ECC, record)) return false;
  // With no function registered this is a zeroed layout holding just the count passed in; a null
  // layout drops the answer.
  if (layout != nullptr) *layout = record.eccLayout;
  return true;
}

bool HostEvents::ConfigureEcc(uint8_t setting) const {
  PreformatEventRecord record = ZeroRecord();
  record.eccConfig = setting;
  return Send(PF_EVENT_CONFIG_ECC, record);
}

bool HostEvents::HostValue(uint32_t* capacity) const {
  PreformatEventRecord record = ZeroRecord();
  // The value goes in and comes back through the same field; a refusal returns before the copy, so
  // the caller's capacity stays as it was.
  record.hostValue = *capacity;
  if (!Send(PF_EVENT_HOST_VALUE, record)) return false;
  *capacity = record.hostValue;
  return true;
}

bool HostEvents::AutoSwitch(uint8_t chosen_planes, uint8_t table_planes) const {
  PreformatEventRecord record = ZeroRecord();
  record.autoSwitch.chosenPlanes = chosen_planes;
  record.autoSwitch.tablePlanes = table_planes;
  return Send(PF_EVENT_AUTO_SWITCH, record);
}

bool HostEvents::WriteSeedTable(const void* table, uint16_t length) const {
  PreformatEventRecord record = ZeroRecord();
  record.seedTable.table = table;
  record.seedTable.length = length;
  return Send(PF_EVENT_WRITE_SEED_TABLE, record);
}

}  // namespace preformat
