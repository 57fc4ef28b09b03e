#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/storage_io.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "sort_api.h"

namespace sortcmd::testing {

// A drive whose every request fails on the way after the device answered with `status`: the
// only way to see that a failed attempt's SCSI status reaches the caller.
class FailingDevice final : public platform::StorageDevice {
 public:
  FailingDevice(int* attempts, uint8_t status, uint32_t error)
      : attempts_(attempts), status_(status), error_(error) {}
  bool PassThrough(platform::PassThroughRequest& request, uint32_t& os_error) override {
    ++*attempts_;
    request.scsi_status = status_;
    os_error = error_;
    return false;
  }

 private:
  int* attempts_;
  uint8_t status_;
  uint32_t error_;
};

// A SORT context on a recording drive, under a fake clock.
class SortFixture : public ::testing::Test {
 protected:
  SortFixture() : drive_(platform::testing::OpenRecordingDrive(state_)) {}
  ~SortFixture() override {
    SORT_Destroy(context_);
    platform::CloseDrive(drive_);
  }

  platform::testing::InstalledFakeClock clock_;
  std::shared_ptr<platform::testing::RecordingDevice::State> state_;
  HANDLE drive_;
  CSortContext* context_ = SORT_Initialize();
};

// An error record no command writes by chance: it shows whether a command touched it.
inline SortErrorInfo Untouched() {
  return SortErrorInfo{0xEE, 0xDEADBEEF};
}

// The fields of the packed record, read by value (a reference to them would be misaligned).
inline uint32_t ErrorOf(const SortErrorInfo& info) {
  return info.windows_error;
}
inline uint8_t StatusOf(const SortErrorInfo& info) {
  return info.scsi_status;
}

// The record's five bytes as the caller's memory holds them.
inline std::array<uint8_t, sizeof(SortErrorInfo)> BytesOf(const SortErrorInfo& info) {
  std::array<uint8_t, sizeof(SortErrorInfo)> bytes{};
  std::memcpy(bytes.data(), &info, bytes.size());
  return bytes;
}

}  // namespace sortcmd::testing
