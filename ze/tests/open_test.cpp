// The open and close exports and the handle check of every export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/device.h"
#include "device/production_devices.h"
#include "device/ze210_device.h"
#include "exports/ze_handle.h"
#include "inquiry_reply.h"
#include "platform/testing/fake_clock.h"
#include "platform/testing/recording_device.h"
#include "ze_api.h"

namespace ze {
namespace {

using platform::testing::InstalledFakeClock;
using platform::testing::OpenRecordingDrive;
using platform::testing::RecordingDevice;
using testing::AnswerInquiries;
using testing::InquiryReply;

// kNone stands both for a null device and for a class that ClassOf does not know, so an expected
// kNone is met by an open that returned no handle.
enum class Class { kNone, k210, k210Down, k260Down, k230Down, k260EnDown, k170Down, k270Down };

// The exact class of a device object (no class of the tree is its own descendant's base here
// without being checked from the most derived up).
Class ClassOf(const CZeDevice* device) {
  if (device == nullptr) return Class::kNone;
  // A dynamic_cast also succeeds for an object of a class derived from the one named, so the order
  // of these tests matters. A new class must be tested before any of its bases, or it would be
  // reported as the base.
  if (dynamic_cast<const CZe270DowngradeDevice*>(device)) return Class::k270Down;
  if (dynamic_cast<const CZe170DowngradeDevice*>(device)) return Class::k170Down;
  if (dynamic_cast<const CZe260EnDowngradeDevice*>(device)) return Class::k260EnDown;
  if (dynamic_cast<const CZe230DowngradeDevice*>(device)) return Class::k230Down;
  if (dynamic_cast<const CZe260DowngradeDevice*>(device)) return Class::k260Down;
  if (dynamic_cast<const CZe210DowngradeDevice*>(device)) return Class::k210Down;
  if (dynamic_cast<const CZe210Device*>(device)) return Class::k210;
  return Class::kNone;
}

// Gives each test its own drive and recorder. Tests script the drive's answers and read the
// commands it received through state_, which is empty until SetUp has run.
class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override { drive_ = OpenRecordingDrive(state_); }
  // The drive belongs to the fixture, not to the handles opened on it, so a test closes its
  // handles and leaves drive_ alone.
  void TearDown() override { platform::CloseDrive(drive_); }

  // As a member it is built before SetUp and destroyed after TearDown, so it exists for the whole
  // life of the drive.
  InstalledFakeClock clock_;
  std::shared_ptr<RecordingDevice::State> state_;
  HANDLE drive_ = nullptr;
};

// Runs both open exports against each model name. The normal open accepts just the three ZE210
// names, while the production open also takes the 260, 230, 270 and 170 kinds. ZE260EN must not be
// taken for ZE260 although it begins with the same letters: the first expects k260EnDown, the
// second k260Down.
TEST_F(OpenTest, EachKindOpensWithTheClassOfEachExport) {
  const struct {
    const char* model;
    Class normal;
    Class production;
  } cases[] = {
      {"ZE110", Class::kNone, Class::kNone},        {"ZE120", Class::kNone, Class::kNone},
      {"ZE130", Class::kNone, Class::kNone},        {"ZE150", Class::kNone, Class::kNone},
      {"ZE210", Class::k210, Class::k210Down},      {"ZE210D", Class::k210, Class::k210Down},
      {"ZE210E", Class::k210, Class::k210Down},     {"ZE260", Class::kNone, Class::k260Down},
      {"ZE230", Class::kNone, Class::k230Down},     {"ZE260EN", Class::kNone, Class::k260EnDown},
      {"ZE260PL", Class::kNone, Class::k260EnDown}, {"ZE270", Class::kNone, Class::k270Down},
      {"ZE170", Class::kNone, Class::k170Down},     {"2013", Class::kNone, Class::k170Down},
      {"QX100", Class::kNone, Class::kNone},
  };
  for (const auto& c : cases) {
    InquiryReply reply;
    reply.model = c.model;
    AnswerInquiries(*state_, reply);
    // Both opens see the same inquiry answer, so a difference in class can come only from the
    // export that was called.
    for (bool production : {false, true}) {
      ZE_HANDLE handle = production ? ZE_OpenDowngradeDevice(drive_) : ZE_OpenDevice(drive_);
      EXPECT_EQ(ClassOf(DeviceOf(handle).get()), production ? c.production : c.normal)
          << c.model << (production ? " production" : " normal");
      // Where the expected class is kNone the handle is null and there is nothing to inspect or
      // close. Otherwise the device must have kept the model name it was opened by.
      if (handle != nullptr) {
        EXPECT_EQ(DeviceOf(handle)->identification().model, c.model);
        EXPECT_EQ(ZE_CloseDevice(handle), 1);
      }
    }
  }
}

// Each way of failing to identify the drive ends in a null handle: a wrong vendor, a command that
// fails, and no drive at all.
TEST_F(OpenTest, ForeignVendorOrSilentDriveOpensAsNull) {
  InquiryReply reply;
  reply.vendor = "Other Co";
  AnswerInquiries(*state_, reply);
  EXPECT_EQ(ZE_OpenDevice(drive_), nullptr);
  EXPECT_EQ(ZE_OpenDowngradeDevice(drive_), nullptr);

  // Without a responder the drive gives the fallback answer, which here carries an operating
  // system error instead of inquiry data.
  state_->responder = nullptr;
  state_->fallback.os_error = 121;
  EXPECT_EQ(ZE_OpenDowngradeDevice(drive_), nullptr);
  EXPECT_EQ(ZE_OpenDowngradeDevice(nullptr), nullptr);
}

TEST_F(OpenTest, OpenSendsTwoInquiriesAndCloseLeavesTheDriveOpen) {
  InquiryReply reply;
  reply.model = "ZE260";
  AnswerInquiries(*state_, reply);
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle, nullptr);
  // The count is exact, so an additional command sent during the open fails the test.
  ASSERT_EQ(state_->requests.size(), 2u);
  ASSERT_NE(Handles().Find(handle), nullptr);
  // The number is written out instead of using CZeHandle::kMagic, so a change of the constant
  // shows up here.
  EXPECT_EQ(Handles().Find(handle)->magic, 0x5A45);
  EXPECT_EQ(ZE_CloseDevice(handle), 1);
  // Closing the handle must release only the library's side. The drive still resolves to its
  // device and still takes a command.
  EXPECT_NE(platform::DeviceOfDrive(drive_), nullptr);
  platform::PassThroughRequest request;
  EXPECT_TRUE(platform::ScsiPassThroughDirect(drive_, request));
}

void IgnoreMap(const ZeDeviceMap*, void*) {}
int IgnoreMessage(int, const void*, int, void*) {
  return 1;
}

// Every export but the two opens, called with one handle.
std::vector<std::pair<const char*, std::function<int(ZE_HANDLE)>>> EveryExport() {
  // The lambdas capture nothing and run after this function has returned, so the variables they
  // write to must have static storage.
  static ZeInquiryInfo info{};
  static uint32_t version = 0;
  // Each entry adapts one export to the same shape, so that a refusal can be checked as 0
  // throughout. Both refusal tests walk this list, and an export added here is covered by both.
  return {
      {"ZE_CloseDevice", [](ZE_HANDLE h) { return ZE_CloseDevice(h); }},
      {"ZE_GetLastError", [](ZE_HANDLE h) { return static_cast<int>(ZE_GetLastError(h)); }},
      {"ZE_SetFirmwareFilePath", [](ZE_HANDLE h) { return ZE_SetFirmwareFilePath(h, nullptr); }},
      {"ZE_Inquiry", [](ZE_HANDLE h) { return ZE_Inquiry(h, &info); }},
      {"ZE_GetDeviceMap", [](ZE_HANDLE h) { return ZE_GetDeviceMap(h, IgnoreMap, nullptr); }},
      {"ZE_BootFirmware", [](ZE_HANDLE h) { return ZE_BootFirmware(h); }},
      {"ZE_ExecuteFileDisable", [](ZE_HANDLE h) { return ZE_ExecuteFileDisable(h, 1); }},
      {"ZE_Preformat", [](ZE_HANDLE h) { return ZE_Preformat(h, nullptr, nullptr); }},
      {"ZE_RegisterDeviceMessageHandler",
       [](ZE_HANDLE h) { return ZE_RegisterDeviceMessageHandler(h, IgnoreMessage, nullptr); }},
      {"ZE_IsONFIDDRFlash", [](ZE_HANDLE h) { return ZE_IsONFIDDRFlash(h, 1); }},
      {"ZE_GetNFTLVersion", [](ZE_HANDLE h) { return ZE_GetNFTLVersion(h, &version); }},
      {"ZE_EraseDevice", [](ZE_HANDLE h) { return ZE_EraseDevice(h, nullptr, 0); }},
      {"ZE_SetCERouter", [](ZE_HANDLE h) { return ZE_SetCERouter(h, 0, 1); }},
  };
}

TEST_F(OpenTest, EveryExportRefusesAHandleWithoutTheMagicWord) {
  InquiryReply reply;
  reply.model = "ZE210";
  AnswerInquiries(*state_, reply);
  // A live table entry whose object was never opened: found, but refused by its magic word.
  auto unopened = std::make_shared<CZeHandle>();
  unopened->device = std::make_unique<CZe210DowngradeDevice>(drive_);
  // A marker that shows whether a refused call touched the device: ZE_GetLastError must answer 0
  // and not 0x1234, and the stored code must survive the whole loop.
  unopened->device->set_last_error(0x1234);
  // One less than the accepted 0x5A45, so a near miss is refused too.
  unopened->magic = 0x5A44;
  ZE_HANDLE handle = Handles().Add(unopened);
  ASSERT_NE(handle, nullptr);
  for (const auto& [name, call] : EveryExport()) {
    EXPECT_EQ(call(nullptr), 0) << name << " with null";
    EXPECT_EQ(call(handle), 0) << name << " with a wrong magic word";
  }
  EXPECT_TRUE(state_->requests.empty());
  EXPECT_EQ(unopened->device->last_error(), 0x1234u);
  // The list calls ZE_ExecuteFileDisable with 1 and ZE_SetCERouter with 0 and 1. The device still
  // holds its earlier settings, so neither call got past the handle check.
  EXPECT_TRUE(unopened->device->execute_file());
  EXPECT_EQ(unopened->device->chip_enable_routing(0), 0x76543210u);
  EXPECT_NE(Handles().Remove(handle), nullptr);  // ZE_CloseDevice refused it: still there
}

TEST_F(OpenTest, ClosedAndForeignHandlesAreRefusedWithoutBeingRead) {
  InquiryReply reply;
  reply.model = "ZE260";
  AnswerInquiries(*state_, reply);
  ZE_HANDLE closed = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(closed, nullptr);
  ASSERT_EQ(ZE_CloseDevice(closed), 1);

  // The address of a handle object that has been freed: under the address sanitizer any read
  // through it stops the test.
  auto freed_object = std::make_unique<CZeHandle>();
  // The magic word is right at the moment of freeing, so stale memory could still look valid to a
  // check that reads it.
  freed_object->magic = CZeHandle::kMagic;
  ZE_HANDLE freed = freed_object.get();
  freed_object.reset();
  // A live object with the magic word that the library never handed out, and a made-up number.
  CZeHandle stranger;
  // With the right magic word in live memory, only a lookup in the handle table can tell this
  // object from a real handle.
  stranger.magic = CZeHandle::kMagic;
  ZE_HANDLE made_up = reinterpret_cast<ZE_HANDLE>(uintptr_t{0x5A45});

  // Drops the inquiries sent by the open above, so the final check counts only what the refused
  // calls sent.
  state_->requests.clear();
  for (const auto& [name, call] : EveryExport()) {
    EXPECT_EQ(call(closed), 0) << name << " with a closed handle";
    EXPECT_EQ(call(freed), 0) << name << " with a freed object";
    EXPECT_EQ(call(&stranger), 0) << name << " with a foreign object";
    EXPECT_EQ(call(made_up), 0) << name << " with a made-up handle";
  }
  EXPECT_TRUE(state_->requests.empty());
}

TEST_F(OpenTest, AHandleValueIsNeverGivenTwice) {
  InquiryReply reply;
  reply.model = "ZE260";
  AnswerInquiries(*state_, reply);
  std::vector<ZE_HANDLE> seen;
  for (int i = 0; i < 50; ++i) {
    ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), handle), 0) << "open " << i;
    seen.push_back(handle);
    // Closing before the next open gives the allocator the chance to reuse the same memory, which
    // would repeat a value if handles were plain object addresses.
    ASSERT_EQ(ZE_CloseDevice(handle), 1);
  }
  // The last one again opened: the earlier ones stay closed.
  ZE_HANDLE live = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(live, nullptr);
  // All 50 old values are tried while another handle is live, and none of them may reach its
  // device.
  for (ZE_HANDLE old : seen) EXPECT_EQ(ZE_SetCERouter(old, 0, 1), 0);
  EXPECT_EQ(ZE_SetCERouter(live, 0, 1), 1);
  EXPECT_EQ(ZE_CloseDevice(live), 1);
}

TEST_F(OpenTest, ADeviceInUseOutlivesTheCloseOfItsHandle) {
  InquiryReply reply;
  reply.model = "ZE260";
  AnswerInquiries(*state_, reply);
  ZE_HANDLE handle = ZE_OpenDowngradeDevice(drive_);
  ASSERT_NE(handle, nullptr);
  // This shared pointer is what keeps the device alive. The close takes away the handle, but the
  // object is destroyed only when its last owner lets go.
  std::shared_ptr<CZeDevice> in_use = DeviceOf(handle);
  ASSERT_NE(in_use, nullptr);
  // Another caller closes the handle while this one is still working on the device.
  ASSERT_EQ(ZE_CloseDevice(handle), 1);
  // The handle stops resolving at once, even though its device still exists.
  EXPECT_EQ(DeviceOf(handle), nullptr);
  EXPECT_TRUE(in_use->SetChipEnableRouting(1, 0x01234567));
  EXPECT_EQ(in_use->chip_enable_routing(1), 0x01234567u);
  EXPECT_EQ(in_use->identification().model, "ZE260");
}

}  // namespace
}  // namespace ze
