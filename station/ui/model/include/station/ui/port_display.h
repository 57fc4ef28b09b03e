#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "station/port/mp_device.h"

// What one operator port shows, kept apart from any window: the view draws it on the dialog
// thread; the port's worker and the dialog thread write it under the port's lock.
namespace station::ui {

// COLORREF values, 0x00BBGGRR.
constexpr uint32_t kColourBlack = 0x000000;
constexpr uint32_t kColourRed = 0x0000FF;
constexpr uint32_t kColourBlue = 0xFF0000;
constexpr uint32_t kColourDarkGreen = 0x208020;
constexpr uint32_t kColourGreen = 0x00DD00;
constexpr uint32_t kColourYellow = 0x00FFFF;
constexpr uint32_t kColourIdentity =
    0xC02020;  // the identity text of a drive whose capacity was read
// The system's button-face colour: the view resolves it to the theme's colour.
constexpr uint32_t kColourButtonFace = 0xFF000000;

// The controls of port p: status edit 1900+p, port-number button 1920+p, progress bar 1940+p,
// result edit 2001+p.
struct PortDisplay {
  std::string status_text;
  uint32_t status_text_colour = kColourBlack;
  uint32_t status_back_colour = kColourButtonFace;
  std::string result_text;
  uint32_t result_text_colour = kColourBlack;
  uint32_t result_back_colour = kColourButtonFace;
  // 32-bit range: totals of 65,536 and more draw right.
  uint32_t progress_low = 0;
  uint32_t progress_high = 100;
  uint32_t progress = 0;
  bool button_enabled = false;

  bool operator==(const PortDisplay&) const = default;

  // Empty status and result, button disabled, progress 0: the controls of an empty port.
  void Clear() {
    status_text.clear();
    result_text.clear();
    button_enabled = false;
    progress = 0;
  }
};

// A time in whole seconds and the span since it, as the port's progress record counts them.
struct PortProgressRecord {
  int64_t start_time = 0;  // seconds
  int64_t elapsed = 0;     // seconds, now - start_time at the top of every status call
  uint32_t run_counter = 0;
  std::string bad_block_text;
  uint32_t bct_flag = 0;
};

// One port slot: the device, its display and what the status callback keeps between calls.
// `lock` guards everything here; the slot's device pointer changes only under it.
struct PortSlot {
  std::mutex lock;
  station::port::CMPDevice* device = nullptr;
  PortDisplay display;
  PortProgressRecord progress;
  std::string step_text;
  uint8_t grade[2] = {0, 0};
};

}  // namespace station::ui
