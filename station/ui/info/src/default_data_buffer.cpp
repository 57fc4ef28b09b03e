#include "station/ui/info/default_data_buffer.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "formats/station_table_data.h"

namespace station::ui {

namespace {
constexpr size_t kSeedHeader = 4;
constexpr int kShortTableType = 2;
constexpr int kPatternTableType = 3;
}  // namespace

CDefaultDataBuffer::CDefaultDataBuffer(uint8_t tag, uint8_t type) : type_(type), tag_(tag) {
  Fill(type);
}

bool CDefaultDataBuffer::Fill(uint8_t type) {
  Free();
  type_ = type;
  const std::vector<uint8_t> table = ze::StoredSeedTable(type);
  data_.reset(new (std::nothrow) uint8_t[table.size()]);
  if (!data_) return false;
  size_ = static_cast<uint16_t>(table.size());
  std::copy(table.begin(), table.end(), data_.get());
  if (type != kShortTableType && type != kPatternTableType) {
    // The long table is stored with its seeds in the other byte order from the one the
    // controller loads.
    for (size_t i = kSeedHeader; i + 1 < table.size(); i += 2) {
      std::swap(data_[i], data_[i + 1]);
    }
  }
  return true;
}

void CDefaultDataBuffer::Free() {
  data_.reset();
}

}  // namespace station::ui
