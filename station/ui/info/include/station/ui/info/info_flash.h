#pragma once

#include <cstdint>

// What the INFORMATION window asks of a drive's flash: the station's device answers it over the
// vendor commands; tests answer it with crafted pages.
namespace station::ui {

class IInfoFlash {
 public:
  virtual ~IInfoFlash() = default;
  virtual bool SetChipTarget(uint8_t channel, uint8_t chip_enable) = 0;
  // `length` bytes of (block, page) of the chip target, read with the controller's `option`.
  virtual bool ReadPage(uint16_t block, uint16_t page, uint8_t* buffer, uint32_t length,
                        uint8_t option) = 0;
  // The seed table the controller descrambles the information pages with.
  virtual bool SendSeedTable(const uint8_t* data, uint32_t length) = 0;
  // The controller's scrambler: mode, parameter and seed as NandConfigCommand takes them.
  virtual bool SetScramble(uint8_t mode, uint8_t parameter, uint16_t seed) = 0;
};

}  // namespace station::ui
