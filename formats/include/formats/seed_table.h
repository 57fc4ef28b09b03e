#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The scramble seed table of a type, as loaded for the controller.
namespace ze {

inline constexpr size_t kSeedUploadSize = 2048;

class ZeSeedTable {
 public:
  // Type 2: 148 bytes; type 3: 260 bytes; any other type 1036 bytes whose 16-bit entries from
  // byte 4 to the end are byte-swapped after loading. The system block stores type 1.
  explicit ZeSeedTable(int type);

  int type() const { return type_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }

  // The 2048 bytes the scramble upload sends: the table, then zeros.
  std::array<uint8_t, kSeedUploadSize> UploadBuffer() const;

 private:
  int type_;
  std::vector<uint8_t> bytes_;
};

}  // namespace ze
