#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "brisa/fifobuffer.h"

namespace station {

// The keys of one part as texts ("" for a missing key), filled by CFlashIniDatabase::GetPartInfo.
struct FlashPartInfo {
  brisa::fifobuffer sectionName;  // "<part name>-<ID prefix>"
  brisa::fifobuffer vendor;
  brisa::fifobuffer flashId;
  brisa::fifobuffer feature;
  brisa::fifobuffer mlc;
  brisa::fifobuffer planes;
  brisa::fifobuffer pageSize;
  brisa::fifobuffer blocks;
  brisa::fifobuffer die;
  brisa::fifobuffer pagesPerBlock;
  brisa::fifobuffer spareSize;
  brisa::fifobuffer columnAddrCycles;
  brisa::fifobuffer rowAddrCycles;
  brisa::fifobuffer cacheSupport;
  brisa::fifobuffer copyBackSupport;
  brisa::fifobuffer multiPlane;
  brisa::fifobuffer deviceReadyStatusBit;
  brisa::fifobuffer cmdPassFailStatusBit;
  brisa::fifobuffer interfaceKind;  // "Interface"
  brisa::fifobuffer timingSet;
  brisa::fifobuffer setTiming;
  brisa::fifobuffer plm;
  brisa::fifobuffer intList;  // "INT"
  brisa::fifobuffer pjm;
};

// The station's own reader of the flash-part database file (FlashDatabase.ini): finds the part
// of the ID bytes a drive's chips answer and reads the part's keys. Its sections are found by the
// same reader as the flash-part database library's, so an ID names the same part through both:
// a header is a line starting with '[', the part's ID prefix follows the section name's last dash,
// and the first section with an ID prefix wins. Keys are read with the profile functions.
//
// Key reads work on the current part (SetCurrentPart, MatchFlashId) and fail when there is none or
// it is not in the file. A failed lookup leaves its out parameters untouched, except MatchFlashId.
// Used on one thread.
class CFlashIniDatabase {
 public:
  CFlashIniDatabase();
  ~CFlashIniDatabase();
  CFlashIniDatabase(const CFlashIniDatabase&) = delete;
  CFlashIniDatabase& operator=(const CFlashIniDatabase&) = delete;

  // False, with nothing changed, when the file does not exist; false, with the path stored and
  // the parts forgotten, when it cannot be read. Otherwise indexes its parts, true.
  bool Load(const char* path);
  // True when the ID is not empty (whether the file has it or not).
  bool SetCurrentPart(const char* id);

  // The longest ID prefix of the file that begins `flash_id`, written to `id` when given.
  bool FindId(const char* flash_id, brisa::fifobuffer* id = nullptr) const;

  // Finds the part of the chips of a read-ID record of `length` bytes: byte 0 the chips per group
  // A, byte 1 the groups B, byte 2 the ID length L, B bytes that are skipped, then B x A IDs of L
  // bytes, group after group. Chips whose ID has no part are skipped. Chips counts the matching
  // chips of group 0, groups the groups whose first chip matches. Two different parts on one
  // drive fail with an empty part id. A record shorter than its A, B and L say is refused (the
  // part id empty, both counts 0). On success the part becomes the current part.
  bool MatchFlashId(const uint8_t* record, size_t length, brisa::fifobuffer* part_id, int* chips,
                    int* groups);

  // A number of the current part; a missing key or a value whose low 32 bits are 0x80000000
  // counts as absent.
  bool GetInt(const char* key, int64_t* value) const;
  // "Die", 0 read as 1.
  bool GetDieCount(int64_t* count) const;
  // Item n (from 1) of a comma-separated number list.
  bool GetListItem(const char* list, int n, int64_t* value) const;
  // Item n of the current part's "INT" list.
  bool GetIntListItem(int n, int64_t* value) const;
  // The first block of die `die` (from 1): "Blocks", raised to the next power of two when it is
  // not one, times (die - 1). False without a "Blocks" key or for a die below 1.
  bool GetDieStartBlock(int die, int64_t* block) const;

  // The section name and the keys of the part with ID prefix `id`. False for an empty ID; true
  // without reading when `info` is null. An ID the file does not have has no section: every
  // text of the record is empty (so is its section name, which tells a caller the part is
  // unknown), and the answer is true.
  bool GetPartInfo(const char* id, FlashPartInfo* info) const;
  bool GetPartInfoByFlashId(const char* flash_id, FlashPartInfo* info) const;

 private:
  // The current part's section name, or null.
  const brisa::fifobuffer* CurrentSection() const;
  bool PathExists() const;

  std::vector<brisa::fifobuffer> ids_;                       // longest first
  std::map<brisa::fifobuffer, brisa::fifobuffer> sections_;  // ID prefix -> section name
  brisa::fifobuffer path_;
  brisa::fifobuffer current_id_;
};

}  // namespace station
