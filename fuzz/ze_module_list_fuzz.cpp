// The device library's reader of the inquiry reply (the module list), alone and behind a device
// object that inquires a drive answering the input. Invariants: every field the reader accepts
// lies inside the bytes given; it accepts exactly the replies the simulator's reader accepts, with
// the same fields; an accepted reply's identification holds what the reply holds.
#include <memory>
#include <string>
#include <vector>

#include "commands/vendor_module_list.h"
#include "device/device_factory.h"
#include "fuzz_support.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "sim/inquiry_reply.h"

namespace {

bool Inside(const uint8_t* field, size_t length, const uint8_t* data, size_t size) {
  return field >= data && field <= data + size && length <= size_t(data + size - field);
}

std::string Text(const uint8_t* bytes, size_t length) {
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<ze::VendorModuleListView> view = ze::ParseVendorModuleList({data, size});
  sim::InquiryReply decoded;
  std::string reason;
  const bool simulator_reads = sim::DecodeInquiryReply({data, size}, &decoded, &reason);
  FUZZ_CHECK(view.has_value() == simulator_reads);
  if (view) {
    FUZZ_CHECK(Inside(view->tags, size_t{view->tag_count} * 4, data, size));
    FUZZ_CHECK(Inside(view->vendor, ze::kVendorTextLength, data, size));
    FUZZ_CHECK(Inside(view->model, view->model_length, data, size));
    FUZZ_CHECK(Inside(view->trailing, view->trailing_length, data, size));
    FUZZ_CHECK(view->vendor >= view->tags + size_t{view->tag_count} * 4);
    FUZZ_CHECK(view->model > view->vendor && view->trailing > view->model);
    FUZZ_CHECK(decoded.tags.size() == view->tag_count);
    for (size_t i = 0; i < decoded.tags.size(); ++i) {
      FUZZ_CHECK(decoded.tags[i] == Text(view->tags + i * 4, 4));
      const std::optional<uint8_t> found = ze::FindModuleTag(*view, decoded.tags[i].c_str());
      FUZZ_CHECK(found && *found <= i && *found < view->tag_count);
    }
    FUZZ_CHECK(decoded.vendor == Text(view->vendor, ze::kVendorTextLength));
    FUZZ_CHECK(decoded.model == Text(view->model, view->model_length));
    FUZZ_CHECK(decoded.trailing == Text(view->trailing, view->trailing_length));
  }

  // A device of the library inquires a drive that answers the input (cut or zero-filled to the
  // 512 bytes asked for), with every retry.
  platform::testing::InstalledFakeClock clock;
  std::shared_ptr<platform::testing::RecordingDevice::State> state;
  HANDLE drive = platform::testing::OpenRecordingDrive(state);
  std::vector<uint8_t> reply(data, data + size);
  state->responder = [&reply](const platform::testing::RecordedRequest&) {
    return platform::testing::ScriptedAnswer{0, 0, reply};
  };
  {
    std::unique_ptr<ze::CZeDevice> device =
        ze::MakeProductionDevice(ze::ControllerKind::kZe170, drive);
    if (device->InquireWithRetry()) {
      std::vector<uint8_t> asked(data, data + std::min(size, ze::kInquiryReplyLength));
      asked.resize(ze::kInquiryReplyLength, 0);
      const std::optional<ze::VendorModuleListView> seen = ze::ParseVendorModuleList(asked);
      FUZZ_CHECK(seen.has_value());
      const ze::Identification& id = device->identification();
      FUZZ_CHECK(id.vendor == "Kestrova");
      FUZZ_CHECK(id.model == Text(seen->model, seen->model_length));
      FUZZ_CHECK(id.trailing == Text(seen->trailing, seen->trailing_length));
    }
  }
  platform::CloseDrive(drive);
  return 0;
}
