#include "formats/seed_table.h"

#include <algorithm>
#include <utility>

#include "formats/station_table_data.h"

namespace ze {

ZeSeedTable::ZeSeedTable(int type) : type_(type), bytes_(StoredSeedTable(type)) {
  if (type == 2 || type == 3) return;
  // The long table is stored with its 16-bit entries in the other byte order.
  for (size_t i = 4; i + 1 < bytes_.size(); i += 2) std::swap(bytes_[i], bytes_[i + 1]);
}

std::array<uint8_t, kSeedUploadSize> ZeSeedTable::UploadBuffer() const {
  std::array<uint8_t, kSeedUploadSize> buffer{};
  std::copy_n(bytes_.begin(), std::min(bytes_.size(), buffer.size()), buffer.begin());
  return buffer;
}

}  // namespace ze
