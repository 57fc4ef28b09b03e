#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "idbt_block_pages.h"
#include "preformat_api.h"

// A host behind the build's event function: serves page reads from each CE's table block (CE n
// at channel n mod channels and bank n / channels), answers the ECC verdict, and records every
// request as it arrived.
namespace preformat::load::testing {

struct ReadSeen {
  PreformatPageRequest request;  // as sent, the data pointer included
  uint8_t scope = 0;             // the ECC check scope sent after it
};

struct BadColumnSeen {
  uint8_t channel, bank, die, plane;
  std::vector<uint8_t> list;  // the words the request points at
};

class FakeEventHost {
 public:
  uint8_t channels = 1;
  std::vector<TableBlock> ces;
  std::set<std::tuple<unsigned, uint16_t>> refused_reads;  // (CE, page): the read is refused
  std::set<std::tuple<unsigned, uint16_t>> spare_fails;    // (CE, page): the spare ECC fails
  uint8_t data_fail_high = 0;  // set in every ECC verdict (bytes beyond the first 8 KB)
  PreformatEccLayout ecc{0, 40, 1, 7};
  bool calc_ok = true;

  std::vector<ReadSeen> reads;
  std::vector<int> codes;
  std::vector<BadColumnSeen> bad_columns;
  int enables = 0;
  std::vector<uint16_t> calc_counts;
  std::vector<uint8_t> configs;

  static int Event(int code, PreformatEventRecord* record, void* context) {
    return static_cast<FakeEventHost*>(context)->Handle(code, record);
  }

  size_t ReadsOf(uint16_t page) const {
    return static_cast<size_t>(std::count_if(
        reads.begin(), reads.end(), [&](const ReadSeen& r) { return r.request.page == page; }));
  }

 private:
  unsigned CeOf(uint8_t channel, uint8_t bank) const { return bank * channels + channel; }

  int Handle(int code, PreformatEventRecord* r) {
    codes.push_back(code);
    switch (code) {
      case PF_EVENT_READ_PAGE: {
        reads.push_back({r->page, 0});
        const unsigned ce = CeOf(r->page.channel, r->page.bank);
        last_read_ = {ce, r->page.page};
        if (ce >= ces.size() || r->page.block != ces[ce].block() || refused_reads.count(last_read_))
          return 0;
        auto* data = static_cast<uint8_t*>(r->page.data);
        std::fill(data, data + r->page.length, 0xFF);  // an erased page reads as all ones
        auto& pages = ces[ce].pages();
        auto it = pages.find(r->page.page);
        if (it != pages.end())
          std::memcpy(data, it->second.data(), std::min<size_t>(r->page.length, it->second.size()));
        return 1;
      }
      case PF_EVENT_ECC_STATUS:
        reads.back().scope = r->eccStatus.scope;
        r->eccStatus.dataFailHigh = data_fail_high;
        r->eccStatus.spareFail = spare_fails.count(last_read_) ? 1 : 0;
        return 1;
      case PF_EVENT_SET_BAD_COLUMN: {
        if (r->badColumn.enable != 0) {
          ++enables;
          return 1;
        }
        const auto* list = static_cast<const uint8_t*>(r->badColumn.list);
        bad_columns.push_back({r->badColumn.channel, r->badColumn.bank, r->badColumn.die,
                               r->badColumn.plane,
                               std::vector<uint8_t>(list, list + 2 * r->badColumn.words)});
        return 1;
      }
      case PF_EVENT_CALC_ECC:
        calc_counts.push_back(r->eccLayout.largestBadColumnCount);
        r->eccLayout.spareColumnCount = ecc.spareColumnCount;
        r->eccLayout.unitFlag = ecc.unitFlag;
        r->eccLayout.eccSetting = ecc.eccSetting;
        return calc_ok ? 1 : 0;
      case PF_EVENT_CONFIG_ECC:
        configs.push_back(r->eccConfig);
        return 1;
      case PF_EVENT_HOST_VALUE:  // the capacity offered is taken
      case PF_EVENT_AUTO_SWITCH:
        return 1;
      default:
        return 0;  // the build asks for nothing else before its tables are written
    }
  }

  std::tuple<unsigned, uint16_t> last_read_{};
};

}  // namespace preformat::load::testing
