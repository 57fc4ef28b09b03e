// DumpIdbt: every die's initial bad-block table and its sorting record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/idbt_page.h"
#include "platform/byte_order.h"
#include "station/device/file_helpers.h"
#include "station/settings/flash_ini_database.h"
#include "tables/attribute_table.h"
#include "viewer/mp_record_reader.h"
#include "zeecc.h"

namespace viewer {

namespace {

constexpr uint16_t kTableSeed = 0xAAAA;
constexpr uint8_t kRawReadOption = 1;
constexpr uint8_t kRawReadOptionDdr = 73;
constexpr uint32_t kDdrInterface = 2;
constexpr uint16_t kTablePages[] = {0, 1};
constexpr uint32_t kSectorSize = 512;
constexpr size_t kDumpHeadSize = 16;
constexpr size_t kBitCount = 10;  // big-endian count of the bad-block bit map
constexpr size_t kBitMap = 512;   // the map's first byte
constexpr uint32_t kMaxBitCount = 16384;
constexpr size_t kListedPages = 224;  // two 16-bit page numbers of further table pages
constexpr size_t kListedPageCount = 2;
constexpr uint32_t kAttributeBlock = 512;

// unique_ptr does not call its deleter on null, so a dump file that failed to open needs no check
// here.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// KeyOf(0, 1, 0) gives "**** CH 0 , CE 1 , DIE 0****" and a line break. The model's ReadSlot looks
// for " , DIE " to tell these keys from failure keys, so the two must change together.
std::string KeyOf(int channel, int chip_enable, int die) {
  char key[64];
  std::snprintf(key, sizeof key, "**** CH %d , CE %d , DIE %d****\r\n", channel, chip_enable, die);
  return key;
}

// Text without a leading number gives 0, which the callers treat as a missing value or raise to a
// minimum where it matters.
uint32_t NumberOf(const brisa::fifobuffer& text) {
  return static_cast<uint32_t>(std::strtoul(text.getString(), nullptr, 10));
}

// A value that is already a power of two is kept: 1000 gives 1024, 1024 gives 1024, and 0 gives 1.
uint32_t NextPowerOfTwo(uint32_t value) {
  uint32_t power = 1;
  while (power < value) power *= 2;
  return power;
}

}  // namespace

// Works in two passes: a project record with empty ID groups is sent so that the IDs can be read,
// then the record is rebuilt from those IDs and sent again. The part found in the flash database
// then fills part_, which the rest of the dump relies on.
bool CMPRecordReader::ConfigProjectSpec() {
  device_.SetChipTarget(0, 0);
  ProjectRecord project = BuildProjectRecord(IdGroup{}, IdGroup{});
  if (!device_.NandWriteConfig6(project.data(), project.size())) {
    Notice("Config Project Specific Fail!");
    return false;
  }
  std::vector<uint8_t> table;
  if (!device_.ReadIdBuffer(&table)) return false;
  station::ChipEnableMap map0{}, map1{};
  station::CVendorCmdDevice::FormatIdTable(&table, 0, &map0);
  station::CVendorCmdDevice::FormatIdTable(&table, 1, &map1);
  std::copy(map0.begin(), map0.end(), id_group_channel0_.begin());
  std::copy(map1.begin(), map1.end(), id_group_channel1_.begin());
  project = BuildProjectRecord(id_group_channel0_, id_group_channel1_);
  if (!device_.NandWriteConfig6(project.data(), project.size())) {
    Notice("Config Project Specific Fail!");
    return false;
  }
  // Replaces the first table, so the database match uses the IDs read under the final project
  // record.
  if (!device_.ReadIdBuffer(&table)) return false;
  station::CFlashIniDatabase db;
  db.Load(FilePath(kFlashDatabaseFileName).c_str());
  brisa::fifobuffer part_id;
  int chips = 0;
  int groups = 0;
  if (!db.MatchFlashId(table.data(), table.size(), &part_id, &chips, &groups)) {
    Notice("Flash " + chip_id_ + " is not in " + FilePath(kFlashDatabaseFileName));
    return false;
  }
  station::FlashPartInfo info;
  if (!db.GetPartInfo(part_id.getString(), &info)) return false;
  // The part's channels and chip enables as the read-ID found them: a drive that answered only
  // with its boot code has had no other ID read.
  if (channel_count_ == 0) channel_count_ = chips;
  if (chip_enable_count_ == 0) chip_enable_count_ = groups;
  part_ = PartGeometry{};
  part_.blocks_per_die = NumberOf(info.blocks);
  // A missing or zero die count becomes 1, so that the die loop in DumpIdbt runs at least once.
  part_.dies = std::max<uint32_t>(1, NumberOf(info.die));
  part_.page_size = NumberOf(info.pageSize);
  part_.spare_size = NumberOf(info.spareSize);
  part_.pages_per_block = NumberOf(info.pagesPerBlock);
  // Drops bit 7 of the plane count: 130 becomes 2.
  part_.planes = NumberOf(info.planes) & 0x7F;
  part_.interface_value = NumberOf(info.interfaceKind);
  part_.cache = NumberOf(info.cacheSupport) != 0;
  part_.copy_back = NumberOf(info.copyBackSupport) != 0;
  part_.multi_plane = NumberOf(info.multiPlane) != 0;
  part_.column_cycles = NumberOf(info.columnAddrCycles);
  part_.row_cycles = NumberOf(info.rowAddrCycles);
  part_.maker_code = MakerCodeOf(chip_id_.empty() ? std::string(part_id.getString()) : chip_id_);
  part_.chip_enables = static_cast<uint32_t>(chip_enable_count_);
  part_.channels = static_cast<uint32_t>(channel_count_);
  // Dies start at multiples of a power of two, not directly after each other: with 1000 blocks per
  // die the stride is 1024, so die 1 starts at block 1024.
  die_start_stride_ = NextPowerOfTwo(part_.blocks_per_die);
  // A part without blocks must be refused here, because DumpDie starts at blocks_per_die - 1,
  // which would wrap for 0.
  return part_.blocks_per_die != 0;
}

// Looks up the segment key by the part's page and spare size, so ConfigProjectSpec must have
// filled part_ first. segment_ is left alone on failure.
bool CMPRecordReader::ReadSegment() {
  std::vector<uint8_t> sector(kAttributeBlock, 0);
  if (!device_.NandFn15Read(sector.data(), kAttributeBlock)) return false;
  ze::AttributeTable table;
  if (!table.Parse(sector)) return false;
  uint8_t unit_half = 0;
  uint8_t key = 0;
  if (!table.LookupBySize(static_cast<int>(part_.page_size), static_cast<int>(part_.spare_size),
                          &unit_half, &key)) {
    return false;
  }
  segment_ = key;
  return true;
}

// The order matters: the firmware is loaded and the modules refreshed first, then the geometry and
// segment are found, and only then can the final records be built from them. The first failing
// step sets the error and ends the preparation.
bool CMPRecordReader::PrepareDump() {
  exec_download_ = true;
  if (!FindExecFile()) return SetError(kErrorExecFilePath);
  if (!DownloadExecFirmware()) return SetError(kErrorExec);
  if (!device_.RefreshModules()) return SetError(kErrorInquiryAfterExec);
  if (!ConfigProjectSpec() || !ReadSegment()) return SetError(kErrorFlashOrganisation);
  const ProjectRecord project = BuildProjectRecord(id_group_channel0_, id_group_channel1_);
  const SsdRecord ssd = BuildDumpSsdRecord(segment_);
  OrganisationRecord organisation{};
  if (!device_.NandWriteConfig6(project.data(), project.size()) ||
      !device_.NandWriteConfig5(ssd.data(), ssd.size()) ||
      !BuildDumpOrganisation(part_, &organisation) ||
      !device_.NandWriteConfig0(organisation.data(), organisation.size())) {
    return SetError(kErrorFlashOrganisation);
  }
  return true;
}

bool CMPRecordReader::DumpIdbt(SortingRecordList* list) {
  if (!open_ || list == nullptr) return SetError(kErrorNotOpen);
  if (!PrepareDump()) return false;
  // Opening with "wb" discards an earlier dump. If the open fails, DumpTable writes nothing, but
  // the sorting list is still filled.
  std::unique_ptr<std::FILE, FileCloser> dump(
      std::fopen(FilePath(kIdbtDumpFileName).c_str(), "wb"));
  for (int c = 0; c < channel_count_; ++c) {
    for (int e = 0; e < chip_enable_count_; ++e) {
      if (Stopped()) return SetError(kErrorStop);
      for (uint32_t d = 0; d < part_.dies; ++d) {
        if (!DumpDie(static_cast<uint8_t>(c), static_cast<uint8_t>(e), d, dump.get(), list)) {
          // DumpDie returns false both for a stop and for a die without a table; only the stop
          // ends the whole dump.
          if (error_code_ == kErrorStop) return false;
          SetError(kErrorIdbt);
          char key[96];
          // The key names no die, so dies that fail on the same chip enable with the same text
          // share one entry.
          std::snprintf(key, sizeof key, "**** CH %d , CE %d ****\r\n%s\r\n", c, e,
                        error_text_.c_str());
          (*list)[key] = SortingDataInfo{};
          // ReadSlot in the model tests for this marker and, when it was there, leaves out the
          // sorting lines of the read.
          station::FindFile(FilePath(kIdbtFailMarkerName), true);
        }
      }
    }
  }
  // A die without a table is on the list and behind the marker; the other dies still count.
  return true;
}

// Searches a die from its last block down to block 1 and stops after the first block that yields a
// table; the die's block 0 is not read. Returning false without setting an error means that no
// table was found, and DumpIdbt then sets the code.
bool CMPRecordReader::DumpDie(uint8_t channel, uint8_t chip_enable, uint32_t die, std::FILE* dump,
                              SortingRecordList* list) {
  const std::string key = KeyOf(channel, chip_enable, static_cast<int>(die));
  if (show_bad_block_) log_.LogMessage(1, "%s", key.c_str());
  const uint32_t code_length = static_cast<uint32_t>(enCalcCodeLen_noHeader(4096));
  // Rounds the code word up to whole 512-byte sectors: 4200 bytes would be read as 4608.
  const uint32_t read_length = (code_length + kSectorSize - 1) / kSectorSize * kSectorSize;
  const uint8_t option =
      part_.interface_value == kDdrInterface ? kRawReadOptionDdr : kRawReadOption;
  // With a stride of 1024 and 1000 blocks per die, die 1 covers blocks 2023 down to 1025.
  const uint32_t first = die * die_start_stride_;
  std::vector<uint8_t> raw(read_length);
  device_.SetChipTarget(channel, chip_enable);
  bool logged = false;
  for (uint32_t b = part_.blocks_per_die - 1; b >= 1; --b) {
    if (Stopped()) return SetError(kErrorStop);
    const uint32_t block = first + b;
    // ReadAt gets a 16-bit block number; without this skip, block 65536 would be cut to 0 and the
    // wrong block read.
    if (block > UINT16_MAX) continue;
    bool found = false;
    for (uint16_t page : kTablePages) {
      if (!ReadAt(channel, chip_enable, static_cast<uint16_t>(block), page, raw.data(), read_length,
                  option)) {
        continue;  // an unreadable page holds no table
      }
      // The soft-ECC code word as read, then its bitwise inverse: each form that decodes to a
      // table counts. A page that reads "IDBT" without decoding (the 1P block, written through
      // the controller) is no code word and is passed over.
      std::vector<std::array<uint8_t, ze::idbt_page::kPageBytes>> tables;
      for (bool inverted : {false, true}) {
        if (auto decoded = ze::DecodeSoftEccTablePage(raw, kTableSeed, inverted)) {
          tables.push_back(*decoded);
        }
      }
      for (const auto& decoded : tables) {
        DumpTable(channel, chip_enable, die, static_cast<uint16_t>(block), decoded, dump, &raw);
        (*list)[key] = SortingRecordOfPage(decoded.data());
        if (show_bad_block_ && !logged) LogBadBlocks(decoded);
        // Limits the bad-block log to the first table of the die.
        logged = true;
        found = true;
      }
    }
    if (found) return true;
  }
  return false;
}

// Appends one record to the dump: a 16-byte head, the decoded table, then the raw bytes of the
// further pages it lists. The contents of raw are lost, but its size is kept and sets how much of
// each listed page is read.
void CMPRecordReader::DumpTable(uint8_t channel, uint8_t chip_enable, uint32_t die, uint16_t block,
                                std::span<const uint8_t> table, std::FILE* dump,
                                std::vector<uint8_t>* raw) {
  if (dump == nullptr) return;
  // The pages the header lists, each inside the block.
  std::vector<uint16_t> listed;
  for (size_t i = 0; i < kListedPageCount; ++i) {
    const uint16_t p = platform::GetBe16(table.data() + kListedPages + 2 * i);
    // Page 0 stands for an unused entry, and a number outside the block is dropped so that no
    // other block is read.
    if (p != 0 && p < part_.pages_per_block) listed.push_back(p);
  }
  uint8_t head[kDumpHeadSize] = {};
  head[0] = channel;
  head[1] = chip_enable;
  head[2] = static_cast<uint8_t>(die);
  // The block number takes bytes 3 and 4, high byte first: block 1023 is stored as 3, 255. Bytes
  // after the page count in byte 5 stay 0.
  platform::PutBe16(head + 3, block);
  head[5] = static_cast<uint8_t>(listed.size());
  std::fwrite(head, 1, sizeof head, dump);
  std::fwrite(table.data(), 1, table.size(), dump);
  const uint8_t option =
      part_.interface_value == kDdrInterface ? kRawReadOptionDdr : kRawReadOption;
  for (uint16_t p : listed) {
    if (ReadAt(channel, chip_enable, block, p, raw->data(), static_cast<uint32_t>(raw->size()),
               option)) {
      std::fwrite(raw->data(), 1, raw->size(), dump);
    }
  }
}

void CMPRecordReader::LogBadBlocks(std::span<const uint8_t> table) {
  // The count comes from the flash, so it is capped by the fixed maximum and by the bits that the
  // table really holds after the map's start. The table must be longer than 512 bytes, or the
  // subtraction would wrap.
  const uint32_t bits =
      std::min<uint32_t>({platform::GetBe16(table.data() + kBitCount), kMaxBitCount,
                          static_cast<uint32_t>((table.size() - kBitMap) * 8)});
  std::string line;
  for (uint32_t k = 0; k < bits; ++k) {
    // Bits run from the lowest up: block 10 is bit 2 of byte 513 and is logged as "Bad :10 ".
    if ((table[kBitMap + k / 8] >> (k % 8)) & 1) line += "Bad :" + std::to_string(k) + " ";
  }
  log_.LogMessage(1, "%s\r\n", line.c_str());
}

}  // namespace viewer
