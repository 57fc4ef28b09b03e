#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/device/usb_port_record.h"

// The IM parameter dialog, apart from any window: it reads one drive's IM parameter block for
// the hex view. Read-only: nothing is written to the drive.
namespace station::ui {

inline constexpr uint32_t kImParameterBlockSize = 512;
inline constexpr uint8_t kImParameterOption = 0;
inline constexpr const char* kImParameterTitle = "IM Parameter";

class CImParameterDlg {
 public:
  // The port the dialog is for (copied).
  void SetPortRecord(const station::UsbPortRecord& record) { port_ = record; }
  const station::UsbPortRecord& PortRecord() const { return port_; }

  // Opening: opens the port's drive, learns its modules and reads the block, then lets the drive
  // go. True when the block was read; otherwise the block stays empty and Failure() says which
  // step failed.
  bool ReadBlock();
  const std::vector<uint8_t>& Block() const { return block_; }
  const std::string& Failure() const { return failure_; }

 private:
  station::UsbPortRecord port_;
  std::vector<uint8_t> block_;
  std::string failure_;
};

}  // namespace station::ui
