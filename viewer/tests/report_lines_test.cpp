/*
 * Checks the text report of a drive, first as a whole and then by the helpers that word its
 * values. Values() supplies one complete set, which each report test takes afresh and alters in
 * one place. The helpers turn organisation bytes, a hex flash ID and a sector count into the
 * strings that the report prints.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "viewer/controller_code.h"
#include "viewer/mp_record_reader.h"

namespace viewer {
namespace {

ReportValues Values() {
  ReportValues v;
  v.firmware_version = "1.00";
  v.interface_mode = "ONFI";
  v.memory_cell = "MLC";
  v.capacity = CapacityText(57344);
  v.flash_id = FlashIdText("5ED794327656", false);
  v.serial_number = "SIMD0001";
  v.channel = 1;
  v.bank = 2;
  v.plane = 2;
  // The texts are copied without a terminator, so the report has to stop at the zero bytes after
  // them. The 44-character file name at 176 shows the other limit: the report cuts it to 32
  // characters.
  std::memcpy(&v.production_info[32], "V3.1.0", 6);
  std::memcpy(&v.production_info[48], "2024/05/06", 10);
  std::memcpy(&v.production_info[176], "ZE270_firmware_image_of_the_station_long.bin", 44);
  return v;
}

TEST(ReportLinesTest, TheReportOfAProducedDrive) {
  EXPECT_EQ(ProductionInfoReport(Values()),
            "Flash ID\t\t\t: 5E-D7-94-32-76-56 \r\n"
            "Kestrova MP Date\t\t: 2024/05/06 \r\n"
            "Kestrova MP Ver\t\t: V3.1.0 \r\n"
            "FirmwareFileName\t\t: ZE270_firmware_image_of_the_stat \r\n"
            "Format\t\t\t: High Level Format \r\n"
            "Kestrova MP FW Version\t: 1.00 \r\n"
            "Kestrova MP FW Mode\t: ONFI \r\n"
            "Memory Cell\t\t: MLC \r\n"
            "Device channel\t\t: 1 \r\n"
            "Device bank\t\t: 2 \r\n"
            "Device plane\t\t: 2 \r\n"
            "Device total capacity\t: 28 MB \r\n"
            "Device Serial Number\t: SIMD0001 \r\n");
}

TEST(ReportLinesTest, RomCodeAloneAndTheFormatKinds) {
  ReportValues v = Values();
  // This flag replaces the whole report with one line, even though the other values are still
  // filled in.
  v.rom_code = true;
  EXPECT_EQ(ProductionInfoReport(v), "Device Type\t\t: RomCode \r\n");
  const struct {
    uint8_t kind;
    const char* line;
  } kinds[] = {{0, "Format\t\t\t: High Level Format \r\n"},
               {1, "Format\t\t\t: Low Level Format \r\n"},
               {2, "Format\t\t\t: NULL Format \r\n"},
               {255, "Format\t\t\t: NULL Format \r\n"}};
  for (const auto& k : kinds) {
    ReportValues with = Values();
    // Byte 128 is the format kind. 0 and 1 have names of their own; 2 and 255 show that higher
    // values fall back to NULL.
    with.production_info[128] = k.kind;
    EXPECT_NE(ProductionInfoReport(with).find(k.line), std::string::npos) << int{k.kind};
  }
}

TEST(ReportLinesTest, InterfaceCellAndFlashIdTexts) {
  std::array<uint8_t, 18> org{};
  EXPECT_EQ(InterfaceModeOf(org), "ASYNC");
  org[2] = 0x02;
  // Byte 10 decides between ONFI and TOGGLE once byte 2 is 0x02. The 16 and 32 equal the maker
  // codes 0x10 and 0x20 that records_test.cpp expects there.
  org[10] = 16;
  EXPECT_EQ(InterfaceModeOf(org), "ONFI");
  org[10] = 32;
  EXPECT_EQ(InterfaceModeOf(org), "ONFI");
  org[10] = 1;
  EXPECT_EQ(InterfaceModeOf(org), "TOGGLE");
  const struct {
    uint8_t flags;
    int code;
    const char* cell;
  } cells[] = {{0x00, 111, "SLC"}, {0x08, 111, "MLC"}, {0x10, 111, "TLC"},
               {0x18, 113, "TLC"}, {0x18, 111, ""},    {0x18, 105, ""}};
  // The cell type comes from the 0x18 bits. With both set, the controller code matters: 113 reads
  // TLC, while 111 and 105 give an empty text.
  for (const auto& c : cells) {
    org[2] = c.flags;
    EXPECT_EQ(MemoryCellOf(org, c.code), c.cell) << int{c.flags} << " " << c.code;
  }
  // TOGGLE drops the pairs at 4, 6, 8, 10, 12 and 14, each counted after the drops before it.
  EXPECT_EQ(FlashIdText("98DE98DE98DE98DE98DE98DE", false), "98-DE-98-DE-98-DE");
  // Dropping at 4 removes 22, then 6 removes 44, 8 removes 66 and 10 removes 88, which leaves
  // every second pair after 11. Only the first six pairs are printed.
  EXPECT_EQ(FlashIdText("0011223344556677889900AABBCCDDEEFF", true), "00-11-33-55-77-99");
  // Only the drop at 4 finds a pair here. The five dashes between six places are printed even when
  // places are empty.
  EXPECT_EQ(FlashIdText("00112233", true), "00-11-33---") << "never past the text";
  EXPECT_EQ(FlashIdText("", false), "-----");
}

TEST(ReportLinesTest, CapacityIsCountedIn64Bits) {
  // 33554432 sectors of 512 bytes are 2^34 bytes, which would wrap to 0 in 32 bits. The next case
  // also shows rounding down, from just under 2097152.
  EXPECT_EQ(CapacityText(33554432), "16384 MB");
  EXPECT_EQ(CapacityText(0xFFFFFFFFull), "2097151 MB");
  EXPECT_EQ(CapacityText(0), "0 MB");
}

}  // namespace
}  // namespace viewer
