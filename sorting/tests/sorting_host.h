#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/later_phases.h"
#include "formats/idbt_format.h"
#include "platform/byte_order.h"
#include "sorting_api.h"

namespace sorting::testing {

// A host that records every event and status the engine sends, in one sequence ("E1", "S0",
// ...), with the records that matter.
struct RecordingHost {
  struct IdbtReport {
    int channel;
    int bank;
    SortingIDBTResult result;
  };

  std::vector<std::string> sequence;
  std::vector<IdbtReport> idbt_reports;
  std::vector<SortingStatusRecord> read_compare_totals;
  std::vector<SortingStatusRecord> erase_reports;  // status 2: start reports and progress
  std::set<int> refused_status_after_compare;      // refused once a read compare began
  SortingResult reported_result{};
  uint8_t selector = 0x42;
  std::set<int> refused_status;
  std::set<int> refused_events;
  const void* bad_column_data = nullptr;
  volatile int32_t* stop_after_erase_start = nullptr;

  // Returns 1 unless the code is in refused_events. A refused event is still recorded and its
  // record still filled in.
  static int Event(int code, void* record, void* context) {
    auto* host = static_cast<RecordingHost*>(context);
    host->sequence.push_back("E" + std::to_string(code));
    if (code == SORTING_EVENT_OPEN) static_cast<uint8_t*>(record)[0] = host->selector;
    if (code == SORTING_EVENT_FACTORY_BAD_COLUMN) {
      // With bad_column_data left null the host accepts the event but its reply points at nothing.
      SortingFactoryBadColumnReply reply{3, host->bad_column_data};
      std::memcpy(record, &reply, sizeof reply);
    }
    return host->refused_events.count(code) == 0;
  }

  static int Status(int code, void* record, void* context) {
    auto* host = static_cast<RecordingHost*>(context);
    // Looked up before the new entry is added, so the first S4 does not count as coming after
    // itself.
    const bool after_compare =
        std::find(host->sequence.begin(), host->sequence.end(), "S4") != host->sequence.end();
    host->sequence.push_back("S" + std::to_string(code));
    const auto* words = static_cast<const SortingStatusRecord*>(record);
    // Copied ahead of the refusal check, so a refused erase report is kept as well.
    if (code == SORTING_STATUS_ERASE && words != nullptr) host->erase_reports.push_back(*words);
    if (after_compare && host->refused_status_after_compare.count(code) != 0) return 0;
    if (code == SORTING_STATUS_IDBT_RESULT) {
      // word0 packs the unit, channel in bits 0-7 and bank in bits 8-15: 0x0100 is channel 0, bank
      // 1. The result is copied, but its blockList still points at the sender's memory.
      host->idbt_reports.push_back({static_cast<int>(words->word0 & 0xFF),
                                    static_cast<int>(words->word0 >> 8 & 0xFF),
                                    *static_cast<const SortingIDBTResult*>(words->pointer)});
    }
    if (code == SORTING_STATUS_READ_COMPARE && words != nullptr) {
      host->read_compare_totals.push_back(*words);
    }
    if (code == SORTING_STATUS_RESULT) {
      host->reported_result = *static_cast<const SortingResult*>(words->pointer);
    }
    if (code == SORTING_STATUS_ERASE && host->stop_after_erase_start != nullptr) {
      *host->stop_after_erase_start = 1;
    }
    return host->refused_status.count(code) == 0;
  }

  // The events and the statuses that are no progress polls.
  std::vector<std::string> Milestones() const {
    std::vector<std::string> out;
    for (const std::string& s : sequence) {
      if (s == "S2" || s == "S3") {
        // Repeated polls fold into one entry: S0 S2 S2 S2 S3 S1 becomes S0 S2 S3 S1. A different
        // entry in between starts a new one.
        if (out.empty() || out.back() != s) out.push_back(s);
        continue;
      }
      out.push_back(s);
    }
    return out;
  }
};

// Stands in for the read compare and table writing of later parts: every unit gets a header
// page with `bad` bad blocks, or none when `leave_empty`, and `sectors` of capacity.
class TablePhases final : public LaterPhases {
 public:
  TablePhases(uint16_t bad, uint32_t sectors, bool leave_empty = false)
      : bad_(bad), sectors_(sectors), leave_empty_(leave_empty) {}
  const char* name() const override { return "tables for tests"; }
  uint32_t ReadCompare(const ReadCompareRequest& request, UnitTable* unit,
                       uint32_t* capacity) override {
    requests.push_back(request);
    *capacity += sectors_;
    // The capacity was added above, so a unit left empty still counts towards the total and the
    // run can succeed.
    if (leave_empty_) return SORTING_ERROR_NONE;
    unit->record.assign(idbt::kPageBytes, 0);
    uint8_t* page = unit->record.data();
    page[idbt::kTableFlags] = 0x40;
    platform::PutBe16(page + idbt::kTotalBlocks, static_cast<uint16_t>(request.table_blocks));
    // With 1,024 table blocks and 1,012 bad ones this stores 12. A bad count above the table size
    // would wrap around in 16 bits.
    platform::PutBe16(page + idbt::kGoodBlocks, static_cast<uint16_t>(request.table_blocks - bad_));
    platform::PutBe16(page + idbt::kBadBlocks, bad_);
    return SORTING_ERROR_NONE;
  }
  // Counts the calls and leaves the unit tables as ReadCompare made them.
  uint32_t WriteTables(const SortingSettings&, std::vector<UnitTable>*) override {
    ++tables_written;
    return SORTING_ERROR_NONE;
  }

  std::vector<ReadCompareRequest> requests;
  int tables_written = 0;

 private:
  uint16_t bad_;
  uint32_t sectors_;
  bool leave_empty_;
};

// Settings of a small two-channel, two-bank drive: 1,024 blocks of 64 pages of 8 KiB.
inline SortingSettings SmallDriveSettings(uint8_t level) {
  // Starts from all zeros, so a field not set below is 0. Two channels with two banks make the
  // four units the tests count on, and with one die the table is just the 1,024 blocks.
  SortingSettings s{};
  s.size = SORTING_SETTINGS_SIZE;
  s.version = SORTING_SETTINGS_VERSION;
  s.pagesPerBlock = 64;
  s.physicalBlocks = 1024;
  s.realPhysicalBlocks = 1024;
  s.pageSize = 8192;
  s.ECCParitySize = 42;
  s.spareSize = 448;
  s.eccBase = 0;
  s.sortingECC = 20;
  s.userDataThreshold = 6;
  s.userDataSize = 8;
  s.sortingLevel = level;
  s.sortingMode = SORTING_MODE_PAGE;
  s.patternType = 3;
  s.channels = 2;
  s.banks = 2;
  s.quickStartBlock = 0;
  s.quickNumber = 16;
  s.eccMaxThreshold = 40;
  s.diesPerCE = 1;
  s.realDiesPerCE = 1;
  s.planes = 2;
  return s;
}

}  // namespace sorting::testing
