// The device library's records as BuildPreformatParams writes them, for three ports worked out by
// hand. Every byte is compared (the unlisted ones must be 0); the addresses of the records and of
// the stop word are compared where the 32-bit layout puts them, and by field on 64-bit builds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"
#include "station/port/mp_device.h"

namespace station::port {
namespace {

// The bytes a record must hold: zeros but where a value is put.
class Image {
 public:
  explicit Image(size_t size) : bytes_(size, 0) {}
  Image& U8(size_t at, uint8_t v) {
    bytes_.at(at) = v;
    return *this;
  }
  Image& U16(size_t at, uint16_t v) { return U8(at, uint8_t(v)).U8(at + 1, uint8_t(v >> 8)); }
  Image& U32(size_t at, uint32_t v) { return U16(at, uint16_t(v)).U16(at + 2, uint16_t(v >> 16)); }
  Image& Bytes(size_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) U8(at++, v);
    return *this;
  }
  Image& Text(size_t at, const std::string& text) {
    for (char c : text) U8(at++, static_cast<uint8_t>(c));
    return *this;
  }
  Image& Address(size_t at, const void* address) {
    return U32(at, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Compares the first `count` bytes of a record with the image, naming every byte that differs.
void ExpectBytes(const char* name, const void* record, const Image& expected, size_t count) {
  const auto* actual = static_cast<const uint8_t*>(record);
  std::string differences;
  for (size_t i = 0; i < count; ++i) {
    if (actual[i] != expected.bytes()[i]) {
      char line[64];
      std::snprintf(line, sizeof(line), "\n  byte %zu: 0x%02X, expected 0x%02X", i, actual[i],
                    expected.bytes()[i]);
      differences += line;
    }
  }
  EXPECT_TRUE(differences.empty()) << name << ":" << differences;
}

// What one port's device is given before BuildPreformatParams.
struct PortInputs {
  FlashInfoRecord flash{};
  CProductionSetting settings;
  CPortRecord port;
  std::string title;
  uint32_t real_ecc = 0;
  uint32_t save_log = 0;
  uint8_t read_retry_disable = 0;
  std::string advanced;
  std::vector<uint8_t> registers;
  uint8_t ecc_level = 0;
};

void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Port (a): a ZE270 with a Toshiba TLC part named with "A19T", Toggle DDR (flags 0x05, DDRFlash 1)
// at DDR cycle time 9, timing mode 0. The other ports start from it.
PortInputs PortA() {
  PortInputs in;
  FlashInfoRecord& f = in.flash;
  CopyText(f.vendor, sizeof(f.vendor), "Toshiba");
  CopyText(f.flashId, sizeof(f.flashId), "98DE98927276D7");
  CopyText(f.partText, sizeof(f.partText), "TC58A19T");
  f.cacheSupport = 1;
  f.multiPlane = 2;
  f.blocks = 2096;
  f.pageSize = 16384;
  f.spareSize = 1952;
  f.pagesPerBlock = 384;
  f.dieCount = 2;
  f.planeCount = 2;
  f.cellType = 2;
  f.columnAddressCycles = 2;
  f.rowAddressCycles = 3;
  f.interfaceFlags = 0x05;
  f.groupPageType = 4;
  f.cycleTimeSdr = 20;
  f.cycleTimeDdr = 9;
  f.readRetryType = 0x0A;
  f.planes = 2;
  f.ioDriving = 6;
  f.cellVariant = 1;
  const uint8_t items[] = {0x05, 0x80, 0x10, 0x21, 0x32};
  std::memcpy(f.intItems7To11, items, sizeof(items));
  f.optionFlags = 0x01;

  CProductionSetting& s = in.settings;
  s.channels = 2;
  s.banks = 1;
  s.DDRFlash = 1;
  s.timingMode = 0;
  s.EnableScramble = 1;
  s.flashType = 1;
  s.CheckEraseFail = 1;
  s.AllSeq = 1;
  s.FTLV3 = 1;
  s.ExternalCopy = 1;
  s.SortingOptimum = 1;
  s.CapacitySetting = 1;
  s.SmartCapacityCalculate = 1;
  s.ctrlIODriving = 3;
  s.flashIODriving = 9;
  s.CacheProgramEnable = 1;
  s.CacheReadEnable = 1;
  s.LowLevelFormat = 1;
  s.SortingLevel = 2;
  s.DieInterleave = 1;
  s.pllM = 0x71;
  s.pllN = 0x72;
  s.pllSystemClock = 0x73;
  s.pllNFCClock = 0x74;
  uint8_t* ac[] = {&s.acTimingtCAD,        &s.acTimingtWRCK,       &s.acTimingtWHR,
                   &s.acTimingtCS,         &s.acTimingtADL,        &s.acTimingtRHW,
                   &s.acTimingtCCS,        &s.acTimingtWB,         &s.acTimingtCWAW,
                   &s.acTimingtSREG,       &s.acTimingtSPARAM,     &s.acTimingtRPARAM,
                   &s.acTimingtRP,         &s.acTimingReserved[0], &s.acTimingReserved[1],
                   &s.acTimingReserved[2], &s.acTimingReserved[3]};
  for (size_t i = 0; i < std::size(ac); ++i) *ac[i] = static_cast<uint8_t>(0x61 + i);
  s.slewRate = 0x11;
  s.readStatusCount = 0x12;
  s.LDOVoltage = 0x13;
  s.PWMVoltage = 0x14;
  s.SortingMode = 0x31;
  s.SortingMode2P = 2;
  s.PetternType = 3;
  s.ECCThreshold = 17;
  s.quickSortingMode = 4;
  s.userDefinePattern = "A55A";
  s.quickSortingStartBlockNo = 0x0123;
  s.quickSortingNumberOfBlocks = 0x0200;
  s.dieSortingBlocks = 10;
  s.dieSortingRules = 3;
  s.EccEvaluation = 1;
  s.ForceOnePBD = 1;
  s.PowerIsolation = 1;
  s.CompliantMode = 2;
  s.U1U2 = 1;
  s.usb20MaxPower = 0xFA;
  s.usb30MaxPower = 0x70;
  s.usb30Control = 0x03;
  s.usbPHYI = 0x41;
  s.usbPHYII = 0x42;
  s.usbPHYIII = 0x43;
  s.usbReserved = 0x44;
  uint8_t* phy[] = {&s.phyParam1Addr, &s.phyParam1Data, &s.phyParam2Addr, &s.phyParam2Data,
                    &s.phyParam3Addr, &s.phyParam3Data, &s.phyParam4Addr, &s.phyParam4Data,
                    &s.phyParam5Addr, &s.phyParam5Data};
  for (size_t i = 0; i < std::size(phy); ++i) *phy[i] = static_cast<uint8_t>(0x51 + i);
  s.InitVID = "13FE";
  s.InitPID = "5500";
  s.Manufacturer = "Maker";
  s.Product = "USB DISK 3.0";
  s.StorageDeviceID = "FW270";
  s.scsiInquiryVID = "MAKER";
  s.PartitionSetting.LEDRWState = 1;
  s.PartitionSetting.LEDIdleState = 2;

  in.port.port_index = 5;
  in.port.drive_letter = 'F';
  in.title = "270";
  in.real_ecc = 1;
  in.read_retry_disable = 1;
  in.advanced = "1234,1,2,3,4";
  in.registers = {0xC0, 0x01, 0x02};
  in.ecc_level = 40;
  return in;
}

// Port (b): a ZE170 with a Hynix part of read-retry type 0x11, ONFI DDR (flags 0x02) at DDR cycle
// time 7, two chip enables, driving from the flash, a clean format, the MP log value 0x2071.
PortInputs PortB() {
  PortInputs in = PortA();
  CopyText(in.flash.vendor, sizeof(in.flash.vendor), "Hynix");
  CopyText(in.flash.flashId, sizeof(in.flash.flashId), "ADDE94A7427248");
  CopyText(in.flash.partText, sizeof(in.flash.partText), "H27QCG8T2");
  in.flash.interfaceFlags = 0x02;
  in.flash.cycleTimeDdr = 7;
  in.flash.readRetryType = 0x11;
  in.settings.banks = 2;
  in.settings.flashIODriving = 0;
  in.settings.LowLevelFormat = 0;
  in.settings.FormatLevel = 2;
  in.title = "170";
  in.save_log = 0x2071;
  return in;
}

// Port (c): a ZE260EN with a Samsung part, asynchronous, timing mode 3, the clock and AC timing of
// the settings, a computed ECC threshold, texts longer than their fields.
PortInputs PortC() {
  PortInputs in = PortA();
  CopyText(in.flash.vendor, sizeof(in.flash.vendor), "Samsung");
  CopyText(in.flash.flashId, sizeof(in.flash.flashId), "ECD7943E847E1234ABCD");
  CopyText(in.flash.partText, sizeof(in.flash.partText), "K9A19T08U");
  in.flash.interfaceFlags = 0x00;
  in.flash.readRetryType = 0x00;
  CProductionSetting& s = in.settings;
  s.DDRFlash = 0;
  s.timingMode = 3;
  s.EnableScramble = 0;
  s.Force1P = 1;
  s.CapacitySetting = 2;
  s.LowLevelFormat = 0;
  s.FormatLevel = 3;
  s.ECCThreshold = 7;
  s.ECCTuning = 1;
  s.dieSortingBlocks = 16;
  s.dieSortingRules = 8;
  s.Manufacturer = "Manufacturer name of forty characters...";  // 40
  s.Product = "A product name of thirty-five chars";            // 35
  s.StorageDeviceID = "FIRMWARE-NAME-20-CH";                    // 19
  s.StorageDeviceID += "X";                                     // 20
  s.scsiInquiryVID = "VENDORTEXT12";
  s.PartitionSetting.MediaType = 1;
  s.PartitionSetting.LEDRWState = 4;
  s.PartitionSetting.LEDIdleState = 1;
  in.title = "260EN";
  in.real_ecc = 0;
  in.save_log = 1;
  in.read_retry_disable = 0;
  in.advanced = std::string(259, 'v');
  return in;
}

struct Built {
  ZeDeviceInfo info{};
  ZeMpParameters p{};
  ZeSortingOptions sorting{};
  ZeUsbSettings usb{};
  ZeControlRegisterTable registers{};
};

class PreformatParamsTest : public ::testing::Test {
 protected:
  void Build(const PortInputs& in) {
    device_.SetFlashInfo(&in.flash);
    device_.SetRunSettings(&in.settings);
    device_.SetPortRecord(&in.port);
    device_.SetTitle(in.title.c_str());
    device_.SetRealEcc(in.real_ecc);
    device_.SetSaveLog(in.save_log);
    device_.SetReadRetryDisable(in.read_retry_disable);
    device_.SetAdvancedSettings(in.advanced.c_str());
    const std::string file = folder_.File("registers.bin");
    std::filesystem::create_directories(folder_.path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(in.registers.data()),
               static_cast<std::streamsize>(in.registers.size()));
    ASSERT_TRUE(device_.LoadRegisterFile(file.c_str()));
    device_.block_bitmaps().push_back(BlockBitmap{0, 0, {0xFF}});
    built_.sorting.ecc = in.ecc_level;
    device_.BuildPreformatParams(&built_.info, &built_.p, &built_.sorting, &built_.usb,
                                 &built_.registers);
    EXPECT_TRUE(device_.block_bitmaps().empty());
  }

  // The parameters: bytes 0..371 hold no address on any build; the addresses follow.
  void ExpectParameters(Image expected, bool registers) {
#if UINTPTR_MAX > 0xFFFFFFFF
    ExpectBytes("ZeMpParameters", &built_.p, expected, 372);
    // The record is packed: its pointers are read by value.
    volatile int32_t* const stop_word = built_.p.stop_word;
    const ZeSortingOptions* const sorting = built_.p.sorting_options;
    const ZeUsbSettings* const usb = built_.p.usb_settings;
    const ZePinfExtraData* const pinf_extra = built_.p.pinf_extra;
    const ZeControlRegisterTable* const control = built_.p.control_registers;
    EXPECT_EQ(stop_word, reinterpret_cast<volatile int32_t*>(device_.StopWord()));
    EXPECT_EQ(sorting, &built_.sorting);
    EXPECT_EQ(usb, &built_.usb);
    EXPECT_EQ(pinf_extra, &device_.exchange_descriptor());
    EXPECT_EQ(control, registers ? &built_.registers : nullptr);
#else
    expected.Address(83, device_.StopWord())
        .Address(372, &built_.sorting)
        .Address(376, &built_.usb)
        .Address(380, &device_.exchange_descriptor())
        .Address(384, registers ? &built_.registers : nullptr);
    ExpectBytes("ZeMpParameters", &built_.p, expected, 388);
#endif
  }
  void ExpectRegisters(const std::vector<uint8_t>& bytes) {
    // The record is packed: its fields are read by value.
    const uint16_t length = built_.registers.length;
    const uint8_t* const data = built_.registers.data;
    EXPECT_EQ(length, bytes.size());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), bytes);
    EXPECT_EQ(data, device_.control_registers().data());
#if UINTPTR_MAX == 0xFFFFFFFF
    Image expected(6);
    expected.U16(0, static_cast<uint16_t>(bytes.size())).Address(2, data);
    ExpectBytes("ZeControlRegisterTable", &built_.registers, expected, 6);
#endif
  }

  platform::testing::TempFolder folder_;
  CMPDevice device_;
  Built built_;
};

// The bytes all three ports share: the head, the flash geometry and the USB record.
Image CommonParameters() {
  Image p(388);
  p.U16(0, 388).U8(2, 24).U8(3, 'F');
  p.U8(21, 2);                                   // channels
  p.U8(23, 2).U8(24, 2).U8(25, 1);               // dies, planes, 1
  p.U8(26, 2).U8(27, 2).U8(28, 3);               // flash bytes 80, 81, 82
  p.U8(32, 5).U8(34, 4).U8(35, 1).U8(38, 0x05);  // port, group page type, type, class
  p.U8(39, 0xAA).U8(41, 3);                      // option bits A, controller driving
  p.U16(43, 2096).U16(45, 16384).U16(47, 1952).U16(49, 384);
  p.U32(51, 1).U32(59, 2).U32(79, 1);  // cache program, planes, interleave
  p.Bytes(91, {0x11, 0x12, 0x13, 0x14});
  p.Bytes(351, {0x80}).Bytes(353, {0x21, 0x32});
  return p;
}

Image Usb() {
  Image u(33);
  u.U32(0, 1).U32(4, 0).U32(8, 2).U32(12, 1);
  u.Bytes(16, {0xFA, 0x70, 0x03, 0x41, 0x42, 0x43, 0x44});
  u.Bytes(23, {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A});
  return u;
}

// Ports (a) and (b) share their sorting record but for the level, and their USB identity.
Image SortingOfPortsAB(uint8_t level) {
  Image sorting(47);
  sorting.U16(0, 47).U8(2, 16).U8(3, 0x58).U8(4, level).U8(5, 0x01).U8(6, 1).U8(7, 1).U8(8, 3);
  sorting.U8(9, 17).U8(10, 5).U8(11, 4).Bytes(12, {0xA5, 0x5A});
  sorting.U16(14, 0x0123).U16(16, 0x0200).U16(18, 0x0400).U8(20, 0x08);
  sorting.U32(31, 1).U32(35, 1).U32(39, 1).U32(43, 1);
  return sorting;
}

Image InfoOfPortsAB() {
  Image info(140);
  info.U16(0, 140).U16(4, 0x13FE).U16(6, 0x5500).U16(8, 0x1075);
  info.U8(10, 5).Text(11, "Maker").U8(42, 12).Text(43, "USB DISK 3.0");
  info.U8(106, 5).Text(107, "FW270");
  info.U8(127, 0x09).U8(128, 0x58).U8(129, 5).U8(131, 8).Text(132, "MAKER   ");
  return info;
}

TEST_F(PreformatParamsTest, PortAZe270ToshibaA19TToggleDdr) {
  Build(PortA());
  Image p = CommonParameters();
  p.Text(4, "98DE98927276D7");
  p.U8(20, 3).U8(22, 1);                          // Toshiba, one chip enable
  p.U8(29, 2).U8(30, 0x0A).U8(31, 1).U8(33, 10);  // Toggle DDR, cycle 9 taken as 10
  p.U8(36, 3);                                    // A19T
  p.U8(40, 0x11).U8(42, 8);                       // smart capacity, flash option; driving 9 - 1
  p.U32(55, 1).U32(67, 1).U32(71, 1).U32(75, 0);
  p.Bytes(87, {0x02, 0x02, 0x09, 0x0B});
  p.Text(95, "1234,1,2,3,4");
  p.U8(352, 0x10);
  p.Bytes(355, {0x0D, 0x0A, 0x3C, 0x18, 0x46, 0x32, 0x32, 0x32, 0x46, 0xFE, 0x10, 0x10, 0x10, 0x00,
                0x00, 0x00, 0x00});
  ExpectParameters(p, true);
  EXPECT_EQ(device_.GetPortRecord().ddr_interface, 1u);

  ExpectBytes("ZeSortingOptions", &built_.sorting, SortingOfPortsAB(2), 47);
  ExpectBytes("ZeUsbSettings", &built_.usb, Usb(), 33);
  ExpectBytes("ZeDeviceInfo", &built_.info, InfoOfPortsAB(), 140);
  ExpectRegisters({0xC0, 0x01, 0x02});
}

TEST_F(PreformatParamsTest, PortBZe170HynixOnfiCleanFormat) {
  Build(PortB());
  Image p = CommonParameters();
  p.Text(4, "ADDE94A7427248");
  p.U8(20, 2).U8(22, 2);                          // Hynix, two chip enables
  p.U8(29, 1).U8(30, 0x11).U8(31, 1).U8(33, 10);  // ONFI DDR: 7 raised to 8, then 2 for Hynix
  p.U8(36, 1);                                    // the flash's cell variant
  p.U8(40, 0x17).U8(42, 6);                       // smart capacity, option, log 0x2071; flash's
  // Cache read is asked for, but not with a read-retry mode on two chip enables.
  p.U32(55, 0).U32(67, 0).U32(71, 1).U32(75, 0);
  p.Bytes(87, {0x00, 0x00, 0x04, 0x06});
  p.Text(95, "1234,1,2,3,4");
  p.U8(352, 0x10);
  p.Bytes(355, {0x0D, 0x0A, 0x3C, 0x18, 0x46, 0x32, 0x32, 0x32, 0x46, 0xFE, 0x10, 0x10, 0x10, 0x00,
                0x00, 0x00, 0x00});
  ExpectParameters(p, true);
  EXPECT_EQ(device_.GetPortRecord().ddr_interface, 1u);

  ExpectBytes("ZeSortingOptions", &built_.sorting, SortingOfPortsAB(7), 47);
  ExpectBytes("ZeUsbSettings", &built_.usb, Usb(), 33);
  ExpectBytes("ZeDeviceInfo", &built_.info, InfoOfPortsAB(), 140);
  ExpectRegisters({0xC0, 0x01, 0x02});
}

TEST_F(PreformatParamsTest, PortCZe260EnSamsungSettingsTimingLongTexts) {
  Build(PortC());
  Image p = CommonParameters();
  p.Text(4, "ECD7943E847E1234");               // 16 characters, no room for a terminator
  p.U8(20, 0).U8(22, 1);                       // Samsung
  p.U8(29, 0).U8(30, 0).U8(31, 0).U8(33, 23);  // asynchronous, cycle 20 + timing mode 3
  p.U8(36, 1);
  p.U8(40, 0x12).U8(42, 9);  // option, MP log 1; driving as set
  // One plane forced: no cache read, force-1-plane set.
  p.U32(55, 0).U32(67, 1).U32(71, 1).U32(75, 1);
  p.Bytes(87, {0x71, 0x72, 0x73, 0x74});
  p.Text(95, std::string(255, 'v'));  // and the terminator at 350
  p.U8(352, 0x11);                    // clean and new format
  p.Bytes(355, {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E,
                0x6F, 0x70, 0x71});
  ExpectParameters(p, false);
  EXPECT_EQ(device_.GetPortRecord().ddr_interface, 0u);

  Image sorting(47);
  sorting.U16(0, 47).U8(2, 16).U8(3, 0x58).U8(4, 6).U8(5, 0x01).U8(6, 1).U8(7, 1).U8(8, 3);
  sorting.U8(9, 36).U8(10, 5).U8(11, 4).Bytes(12, {0xA5, 0x5A});
  // Shifts of 16 and 8 lie outside their fields: 0.
  sorting.U16(14, 0x0123).U16(16, 0x0200).U16(18, 0).U8(20, 0);
  sorting.U32(31, 1).U32(35, 1).U32(39, 1).U32(43, 0);
  ExpectBytes("ZeSortingOptions", &built_.sorting, sorting, 47);
  ExpectBytes("ZeUsbSettings", &built_.usb, Usb(), 33);

  Image info(140);
  info.U16(0, 140).U16(4, 0x13FE).U16(6, 0x5500).U16(8, 0x1075);
  info.U8(10, 31).Text(11, "Manufacturer name of forty char");
  info.U8(42, 31).Text(43, "A product name of thirty-five c");
  info.U8(106, 16).Text(107, "FIRMWARE-NAME-20");
  info.U32(123, 1).U8(127, 0x84).U8(128, 0x58).U8(129, 5).U8(131, 8).Text(132, "VENDORTE");
  ExpectBytes("ZeDeviceInfo", &built_.info, info, 140);
  const uint16_t length = built_.registers.length;
  const uint8_t* const data = built_.registers.data;
  EXPECT_EQ(length, 0);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace station::port
