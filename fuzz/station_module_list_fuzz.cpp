// The program side's reader of the module list: the inquiry of a drive that answers the input.
// Invariants: the list is the reply's text from the tags to the first zero, never longer than the
// reply asked for; a module is found only at a whole tag among those the reply counted.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/testing/recording_device.h"
#include "station/device/drive_transport.h"
#include "station/device/vendor_cmd_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);
  state->script.push_back({0, 0, std::vector<uint8_t>(data, data + size)});
  station::CDriveTransport transport;
  FUZZ_CHECK(transport.Adopt(drive, "recording"));
  station::CVendorCmdDevice device(&transport);
  FUZZ_CHECK(device.RefreshModules());

  std::vector<uint8_t> asked(data, data + std::min<size_t>(size, station::kInquiryReplyLength));
  asked.resize(station::kInquiryReplyLength, 0);
  const auto first = asked.begin() + station::kModuleListOffset;
  const std::string expected(first, std::find(first, asked.end(), uint8_t{0}));
  const std::string& list = device.module_list();
  FUZZ_CHECK(list == expected);
  FUZZ_CHECK(list.size() <= station::kInquiryReplyLength - station::kModuleListOffset);
  FUZZ_CHECK(device.inquiry_status() == asked[0]);

  const size_t counted = asked[station::kModuleCountOffset];
  for (size_t i = 0; i * 4 + 4 <= list.size(); ++i) {
    const int found = device.FindModule(list.substr(i * 4, 4));
    if (i < counted) {
      FUZZ_CHECK(found >= 0 && static_cast<size_t>(found) <= i);
    } else {
      FUZZ_CHECK(found < static_cast<int>(std::min(counted, list.size() / 4)));
    }
  }
  // A text that is no whole tag is never found.
  FUZZ_CHECK(device.FindModule(list.substr(0, 3)) == -1);
  return 0;
}
