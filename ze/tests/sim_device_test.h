#pragma once

// A test of one device-library device on a simulated drive: the drive made from a configuration,
// opened by its path and identified, and the device its controller kind takes; the device and the
// drive are closed before the drive's folder goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/device.h"
#include "device/inquiry.h"
#include "platform/storage_io.h"
#include "sim/drive_config.h"
#include "sim/testing/flow_test.h"

namespace ze::testing {

template <typename Device>
class SimDeviceTest : public sim::testing::FlowTest {
 protected:
  void CloseDrives() override {
    device_.reset();
    if (drive_ != nullptr) platform::CloseDrive(drive_);
    drive_ = nullptr;
  }

  // Makes the drive of `config`, opens and identifies it; `make` (kind, drive) builds the device
  // of its controller kind, which must be a `Device`.
  template <typename Make>
  void OpenDevice(const sim::DriveConfig& config, Make make) {
    CloseDrives();
    folder_ = CreateDrive(config);
    drive_ = platform::OpenDrive(("sim:" + folder_).c_str());
    ASSERT_NE(drive_, nullptr);
    CZeInquiry probe(drive_);
    probe.InquireOnce();
    std::unique_ptr<CZeDevice> device = make(probe.kind(), drive_);
    ASSERT_NE(dynamic_cast<Device*>(device.get()), nullptr);
    device_.reset(static_cast<Device*>(device.release()));
    device_->InquireOnce();
  }

  std::string folder_;
  HANDLE drive_ = nullptr;
  std::unique_ptr<Device> device_;
};

}  // namespace ze::testing
