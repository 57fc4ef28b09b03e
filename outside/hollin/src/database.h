#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hollin.h"
#include "hollin/flash_db_index.h"

namespace hollin {

// What one handle holds: the two file paths and the part sections of the database, indexed when
// the handle is made. Key values are read from the files at each lookup.
class Database {
 public:
  Database(std::string database_path, std::string pn_index_path);

  // The part of an ID text, or null (also for an ID of zeros only: no flash on that chip).
  const FlashDbSection* FindPart(std::string_view flash_id) const;
  bool GetFlashInfo(std::string_view flash_id, HLN_FLASH_INFO* info) const;
  // The part number for a drive with `ces_per_channel` chip-enables per channel (0: any): a CE
  // key of the longest PNIndex section that prefixes the ID, its "PartNumber", else `fallback`.
  // Empty when there is none.
  std::string PartNumber(std::string_view flash_id, unsigned ces_per_channel,
                         std::string_view fallback) const;
  // The section names of the vendor's parts in file order.
  std::vector<std::string> VendorParts(std::string_view vendor) const;

 private:
  std::string database_path_;
  std::string pn_index_path_;
  FlashDbIndex index_;
};

}  // namespace hollin
