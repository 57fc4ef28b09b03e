#pragma once

#include <cstdint>
#include <memory>

// A freshly allocated copy of one of the station's built-in seed tables, chosen by type: 2 (148
// bytes), 3 (260 bytes), any other (1036 bytes, its 16-bit seeds turned to the byte order the
// controller loads). The information window sends the type-1 copy to the drive.
namespace station::ui {

class CDefaultDataBuffer {
 public:
  CDefaultDataBuffer(uint8_t tag, uint8_t type);
  virtual ~CDefaultDataBuffer() = default;
  CDefaultDataBuffer(const CDefaultDataBuffer&) = delete;
  CDefaultDataBuffer& operator=(const CDefaultDataBuffer&) = delete;

  // Drops any buffer held and copies the table of `type`; false (no buffer) when the allocation
  // fails.
  bool Fill(uint8_t type);
  // Releases the buffer; the size is kept, GetSize answers 0 from now on.
  void Free();
  uint16_t GetSize() const { return data_ ? size_ : 0; }
  const uint8_t* GetData() const { return data_.get(); }
  uint8_t type() const { return type_; }
  uint8_t tag() const { return tag_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint8_t type_ = 0;
  uint8_t tag_ = 0;
  uint16_t size_ = 0;
};

}  // namespace station::ui
