/*
 * Checks, from one table, how calls on the vendor command device become command blocks. Each row
 * pairs a call with the block, direction and byte count it has to produce, and four parameterized
 * tests run the row: a normal send, a module the drive does not list, a failed transport and a
 * refused command. The fixture sets fixed targets first, since many expected blocks contain them,
 * and each test then teaches the device a module list before it sends. A simulated drive records
 * the requests, and the assertions read those records and the caller's buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/error_codes.h"
#include "platform/last_error.h"
#include "vendor_cmd_test_support.h"

namespace station::testing {
namespace {

// What the commands read into or write from.
struct Buffers {
  // Both buffers hold 0x20000 (131072) bytes, more than the longest transfer in the table, 0x12345
  // (74565). The 0xEE fill marks bytes of `in` that no reply has touched.
  Buffers() : in(0x20000, 0xEE), out(0x20000) {
    // Runs 03, 0A, 11 and so on. As 7 is odd, the low byte takes all 256 values before it repeats,
    // so data sent from a wrong offset differs unless the shift is a multiple of 256.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  // Has to stay longer than the length of a row that reads into it, because the send test also
  // looks at the byte just behind the reply.
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  // Starts empty on purpose: InquireExtended resizes the vector it is given, so the row needs no
  // size here.
  std::vector<uint8_t> extended;
  // This and the members below receive replies that do not go to `in`. Their rows set
  // reply_in_buffer to false, so the table checks only the request and the result of such a call,
  // not the values stored here.
  std::array<uint8_t, kPmTableReplyLength> table{};
  std::array<uint8_t, 2> reply2{};
  std::array<uint8_t, 4> reply4{};
  bool flag = false;
  uint16_t value = 0;
};

// Expected direction of the request. It matters for commands without data as well: NandConfig8
// moves 0 bytes as data-in, NandConfigC moves 0 bytes as data-out.
enum class Route { kIn, kOut };

// The rows are positional aggregates, so the field order is part of the table. The last two fields
// have defaults, and a row that needs reply_in_buffer must spell out std::nullopt for the payload
// before it.
struct CommandCase {
  // Also becomes the test name once other characters are replaced by underscores, so two rows must
  // still differ after that replacement.
  std::string name;
  // Captures nothing and gets the device and buffers when it is called. That lets the table be
  // built before any fixture exists and lets one row run against a fresh device in each test. The
  // result is the bool of the device method itself.
  std::function<bool(CVendorCmdDevice&, Buffers&)> send;
  // The whole expected block, written out from literals, so that an error in the device's own
  // packing cannot hide in the expectation.
  Cdb cdb;
  Route route;
  // Bytes the request must transfer, which need not be the number in the block or the size the
  // caller passed. MpsvReadBlock is asked for 2000 bytes, puts 2 in byte 9 and transfers 2048.
  uint32_t length;
  // What a data-out command sends when it is not the start of the caller's data.
  std::optional<std::vector<uint8_t>> payload = std::nullopt;
  // Whether the data-in reply lands whole in Buffers::in (the block reads keep only what was asked
  // for: tested on their own).
  bool reply_in_buffer = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandCase. Without it a failing case would be printed as raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

// The tag fills the last four bytes, 12 to 15, and has no terminating zero, hence the explicit
// length. The view points into the block passed in and must not outlive it.
std::string_view TagOf(const Cdb& cdb) {
  return std::string_view(reinterpret_cast<const char*>(cdb.data() + 12), 4);
}

// The targets every case runs with: channel 2, chip enable 1 (chip select 0x12), address words
// 0x0102 and 0x0304, extra address 5, bad-column byte 0x3C (both fields masked), two channels of
// two chip enables, block-map option 2.
void SetTargets(CVendorCmdDevice& device) {
  // Channel and chip enable share one byte, channel in the high nibble: 2 and 1 give 0x12, seen in
  // byte 10 of most targeted NAND rows. Two different numbers make a swap visible.
  device.SetChipTarget(2, 1);
  // Four different bytes, so a wrong byte order or swapped words would show. NandRead expects them
  // high byte first as 1, 2, 3, 4 in bytes 3 to 6.
  device.SetAddressFormat(0x0102, 0x0304);
  // Expected in byte 7 of NandRead and NandWrite. NandFn11Read and NandFn12Write pass a 16-bit
  // value of their own, 0x0708, which takes bytes 7 and 8 instead.
  device.SetExtraAddress(5);
  // The arguments are wider than their fields, so a lost mask would change the 0x3C expected in
  // byte 11 of NandFn18Write and NandFn19Read.
  device.SetBadColumnTarget(0x0B, 0x1C);
  // The counts take part in the bit number of NandSendBlockBit: chip enable 1 × 2 + channel 2 = 4,
  // so its first payload byte is 0x10. With the two roles swapped it would be 2 × 2 + 1 = 5, or
  // 0x20.
  device.SetChipCounts(2, 2);
  // The 2 is expected in byte 4 of the block-map commands, plain as 0x02 when their flag is false
  // and as 0x82 when it is true.
  device.SetBlockMapOption(9, 2);
}

using B = Buffers;
using D = CVendorCmdDevice;

// Each pair is a byte offset and its value. Only the parameter bytes 3 to 11 are given this way;
// those left out are expected to be zero.
Cdb Nand(uint8_t fc, std::initializer_list<std::pair<size_t, uint8_t>> p = {}) {
  return VendorCdb(kNandIndex, fc, "NAND", p);
}

// Lengths are coded in several ways, so take the unit from the command and not from a neighbouring
// row. NandFn1Read puts the byte count 512 = 0x0200 in the block high byte first, so byte 8 is 2.
// ExecCommand spreads 0x12345 over bytes 7 to 9. NandRead counts sectors of 512 bytes, so 4096
// becomes 8 in byte 9. PmWriteEntries gets 7 × 16 bytes but a count of 3, and sends 3 × 16 = 48.
std::vector<CommandCase> Catalogue() {
  const auto in = Route::kIn;
  const auto out = Route::kOut;
  // Several rows pass oversized or odd arguments to pin down the packing. MpsvFn16Read takes 0x12
  // and 0x34 and keeps the low nibbles, giving 0x24. NandModeCommand puts the mode above bit 5 and
  // "on" in bit 7: mode 2 on is 0x40 + 0x80 + 7 = 0xC7, mode 3 off is 0x60 + 7 = 0x67.
  // NandFn24Read turns a single-bit mask into its bit number, so 8 becomes 3, while 3, with two
  // bits set, becomes 0.
  return {
      // INQU
      {"Inquire", [](D& d, B& b) { return d.Inquire(std::span(b.in).first(262)); },
       VendorCdb(0, 0, "INQU", {{8, 1}}), in, 262},
      {"InquireExtended", [](D& d, B& b) { return d.InquireExtended(&b.extended); },
       VendorCdb(0, 0, "INQU", {{8, 2}}), in, 512, std::nullopt, false},
      {"InquFn1Set", [](D& d, B&) { return d.InquFn1Set(); }, VendorCdb(0, 1, "INQU", {{3, 1}}), in,
       0},
      {"InquFn1Clear", [](D& d, B&) { return d.InquFn1Clear(); }, VendorCdb(0, 1, "INQU"), in, 0},
      {"InquFn3Read", [](D& d, B&) { return d.InquFn3Read(0x33); },
       VendorCdb(0, 3, "INQU", {{3, 0x33}}), in, 0},
      // EXEC, TEPF, LEDC
      {"ExecCommand", [](D& d, B& b) { return d.ExecCommand(b.out.data(), 0x12345); },
       VendorCdb(kExecIndex, 0, "EXEC", {{7, 0x01}, {8, 0x23}, {9, 0x45}}), out, 0x12345},
      {"TepfCommand", [](D& d, B&) { return d.TepfCommand(0x77); },
       VendorCdb(kTepfIndex, 0, "TEPF", {{11, 0x77}}), out, 0},
      {"LedControl", [](D& d, B&) { return d.LedControl(2, 1, 3); },
       VendorCdb(kLedcIndex, 0, "LEDC", {{3, 2}, {10, 1}, {11, 3}}), in, 0},
      // NAND
      {"NandFn0Read", [](D& d, B&) { return d.NandFn0Read(0x44); },
       Nand(0, {{3, 0x44}, {6, 0x01}, {7, 0x02}, {10, 1}, {11, 2}}), in, 0},
      {"NandSendBlockBitmap",
       [](D& d, B& b) { return d.NandSendBlockBitmap(b.out.data(), 512, true); },
       Nand(0, {{3, 0x10}, {4, 0x82}, {6, 1}, {7, 2}, {8, 0x04}, {10, 2}, {11, 2}}), out, 512},
      // Bit 1 × 2 + 2 = 4 of the first byte.
      {"NandSendBlockBit", [](D& d, B&) { return d.NandSendBlockBit(false); },
       Nand(0, {{3, 0x10}, {4, 0x02}, {6, 1}, {7, 2}, {9, 1}, {10, 2}, {11, 2}}), out, 2,
       std::vector<uint8_t>{0x10, 0x00}},
      {"NandFn1Read", [](D& d, B& b) { return d.NandFn1Read(b.in.data(), 512, 0x10); },
       Nand(1, {{8, 2}, {11, 0x10}}), in, 512},
      {"NandWriteConfig0", [](D& d, B& b) { return d.NandWriteConfig0(b.out.data(), 18); },
       Nand(2, {{9, 18}}), out, 18},
      {"NandWriteConfig1", [](D& d, B& b) { return d.NandWriteConfig1(b.out.data(), 16, 0x55); },
       Nand(2, {{3, 0x21}, {10, 0x55}}), out, 16},
      {"NandWriteConfig2",
       [](D& d, B& b) { return d.NandWriteConfig2(b.out.data(), 16, 0x55, 0x66); },
       Nand(2, {{3, 0x22}, {10, 0x55}, {11, 0x66}}), out, 16},
      {"NandWriteConfig4", [](D& d, B& b) { return d.NandWriteConfig4(b.out.data(), 16, 0x55); },
       Nand(2, {{3, 4}, {10, 0x55}}), out, 16},
      {"NandWriteConfig5", [](D& d, B& b) { return d.NandWriteConfig5(b.out.data(), 32); },
       Nand(2, {{3, 5}, {9, 32}}), out, 32},
      {"NandWriteConfig6", [](D& d, B& b) { return d.NandWriteConfig6(b.out.data(), 198); },
       Nand(2, {{3, 6}, {9, 198}}), out, 198},
      {"NandWriteConfig7", [](D& d, B& b) { return d.NandWriteConfig7(b.out.data(), 20, true); },
       Nand(2, {{3, 0x87}, {9, 20}}), out, 20},
      {"NandControl7", [](D& d, B&) { return d.NandControl7(0x40, 0x99); },
       Nand(2, {{3, 0x47}, {9, 0x99}, {10, 0xAA}, {11, 0xAA}}), in, 0},
      {"NandControl7Default", [](D& d, B&) { return d.NandControl7Default(0x10); },
       Nand(2, {{3, 0x17}, {10, 0xAA}, {11, 0xAA}}), in, 0},
      {"NandConfigCommand",
       [](D& d, B&) {
         // The first field is combined with the 7 in byte 3: 128 + 7 = 0x87. The second goes to
         // byte 9 as 0xC0, and the 16-bit value to bytes 10 and 11, high byte first.
         return d.NandConfigCommand(NandConfigRecord{128, 192, 0x1234});
       },
       Nand(2, {{3, 0x87}, {9, 0xC0}, {10, 0x12}, {11, 0x34}}), in, 0},
      {"NandModeCommand on mode 2", [](D& d, B&) { return d.NandModeCommand(true, 2, 0x575A); },
       Nand(2, {{3, 0xC7}, {10, 0x57}, {11, 0x5A}}), in, 0},
      {"NandModeCommand off mode 3", [](D& d, B&) { return d.NandModeCommand(false, 3, 1); },
       Nand(2, {{3, 0x67}, {11, 1}}), in, 0},
      {"NandConfig8", [](D& d, B&) { return d.NandConfig8(true); }, Nand(2, {{3, 0x88}}), in, 0},
      {"NandConfigC on", [](D& d, B&) { return d.NandConfigC(true); }, Nand(2, {{3, 0x80}}), out,
       0},
      {"NandConfigC off", [](D& d, B&) { return d.NandConfigC(false); }, Nand(2, {{3, 0x0C}}), out,
       0},
      {"NandFn5Read", [](D& d, B& b) { return d.NandFn5Read(b.in.data(), 1024); },
       Nand(5, {{3, 2}, {8, 4}, {10, 1}}), in, 1024},
      {"NandFn5ReadEx", [](D& d, B& b) { return d.NandFn5ReadEx(b.in.data(), 1024, 0xFF); },
       Nand(5, {{3, 2}, {4, 0x80}, {8, 4}, {10, 1}}), in, 1024},
      {"NandFn5ReadAt", [](D& d, B& b) { return d.NandFn5ReadAt(b.in.data(), 0xABCD, 1024, 0x7F); },
       Nand(5, {{3, 2}, {6, 0xAB}, {7, 0xCD}, {8, 4}, {10, 1}}), in, 1024},
      {"NandFn7Command", [](D& d, B&) { return d.NandFn7Command(1, 2, 3); },
       Nand(7, {{3, 1}, {4, 2}, {5, 3}}), in, 0},
      {"NandFn7CommandAt", [](D& d, B&) { return d.NandFn7CommandAt(0x10, 2, 3, 0x0506); },
       Nand(7, {{3, 0x10}, {4, 2}, {5, 3}, {6, 1}, {7, 2}, {8, 5}, {9, 6}, {10, 0x12}}), in, 0},
      {"NandFn7CommandAt1", [](D& d, B&) { return d.NandFn7CommandAt1(0x10, 2, 3, 0x0506); },
       Nand(7, {{3, 0x11}, {4, 2}, {5, 3}, {6, 1}, {7, 2}, {8, 5}, {9, 6}, {10, 0x12}}), in, 0},
      {"NandGetStatus", [](D& d, B& b) { return d.NandGetStatus(&b.flag, &b.value); }, Nand(8), in,
       4, std::nullopt, false},
      {"NandIsReady", [](D& d, B& b) { return d.NandIsReady(&b.flag); }, Nand(8), in, 4,
       std::nullopt, false},
      {"NandFn8Read", [](D& d, B& b) { return d.NandFn8Read(b.in.data(), 6); }, Nand(8, {{9, 6}}),
       in, 6},
      {"NandRead", [](D& d, B& b) { return d.NandRead(b.in.data(), 4096, 0x40); },
       Nand(9, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {9, 8}, {10, 0x12}, {11, 0x40}}), in, 4096},
      {"NandWrite", [](D& d, B& b) { return d.NandWrite(b.out.data(), 2048, 0x41); },
       Nand(10, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {9, 4}, {10, 0x12}, {11, 0x41}}), out,
       2048},
      {"NandFn11Read", [](D& d, B& b) { return d.NandFn11Read(b.in.data(), 0x123, 0x0708); },
       Nand(11, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 7}, {8, 8}, {9, 0x23}, {10, 0x12}}), in,
       0x123},
      {"NandFn12Write",
       [](D& d, B& b) { return d.NandFn12Write(b.out.data(), 0x40, 0x0708, 0x99); },
       Nand(12,
            {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 7}, {8, 8}, {9, 0x40}, {10, 0x12}, {11, 0x99}}),
       out, 0x40},
      {"NandReadParam", [](D& d, B& b) { return d.NandReadParam(b.in.data(), 512, 0); },
       Nand(13, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {9, 1}, {10, 0x12}}), in, 512},
      {"NandFn15Read", [](D& d, B& b) { return d.NandFn15Read(b.in.data(), 512); },
       Nand(15, {{9, 1}}), in, 512},
      {"NandSetRegister", [](D& d, B& b) { return d.NandSetRegister(b.out.data(), 2, 0xA4); },
       Nand(16, {{3, 0xA4}, {10, 0x12}}), out, 2},
      {"NandGetRegister", [](D& d, B& b) { return d.NandGetRegister(b.in.data(), 2, 0xB0); },
       Nand(17, {{3, 0xB0}, {10, 0x12}}), in, 2},
      {"NandFn18Write", [](D& d, B& b) { return d.NandFn18Write(b.out.data(), 64, 5); },
       Nand(18, {{3, 5}, {9, 64}, {10, 0x12}, {11, 0x3C}}), out, 64},
      {"NandBadColumnSwitch on", [](D& d, B&) { return d.NandBadColumnSwitch(true); }, Nand(18),
       out, 0},
      {"NandBadColumnSwitch off", [](D& d, B&) { return d.NandBadColumnSwitch(false); },
       Nand(18, {{11, 0x80}}), out, 0},
      {"NandBadColumnSwitchEx off", [](D& d, B&) { return d.NandBadColumnSwitchEx(false, 3); },
       Nand(18, {{3, 3}, {11, 0x80}}), out, 0},
      {"NandFn19Read", [](D& d, B& b) { return d.NandFn19Read(b.in.data(), 64); },
       Nand(19, {{9, 64}, {10, 0x12}, {11, 0x3C}}), in, 64},
      {"NandFn20Read code 18", [](D& d, B& b) { return d.NandFn20Read(b.in.data(), 0x402, 18, 2); },
       Nand(20, {{8, 4}, {9, 2}, {10, 0x12}, {11, 0x28}}), in, 0x402},
      {"NandFn20Read code 17", [](D& d, B& b) { return d.NandFn20Read(b.in.data(), 16, 17, 7); },
       Nand(20, {{9, 16}, {10, 0x12}, {11, 0x30}}), in, 16},
      {"NandFn20ReadEx code 21",
       [](D& d, B& b) { return d.NandFn20ReadEx(b.in.data(), 0x210, 21, 1); },
       Nand(20, {{8, 2}, {9, 0x10}, {10, 0x12}, {11, 0x13}}), in, 0x210},
      {"NandFn20ReadEx code 18",
       [](D& d, B& b) { return d.NandFn20ReadEx(b.in.data(), 0x7A0, 18, 3); },
       Nand(20, {{8, 7}, {9, 0xA0}, {10, 0x12}, {11, 0x0F}}), in, 0x7A0},
      {"NandFn21Read", [](D& d, B& b) { return d.NandFn21Read(b.in.data(), 32); },
       Nand(21, {{9, 32}}), in, 32},
      {"NandFn24Read 1", [](D& d, B&) { return d.NandFn24Read(1); }, Nand(24), in, 0},
      {"NandFn24Read 2", [](D& d, B&) { return d.NandFn24Read(2); }, Nand(24, {{11, 1}}), in, 0},
      {"NandFn24Read 4", [](D& d, B&) { return d.NandFn24Read(4); }, Nand(24, {{11, 2}}), in, 0},
      {"NandFn24Read 8", [](D& d, B&) { return d.NandFn24Read(8); }, Nand(24, {{11, 3}}), in, 0},
      {"NandFn24Read 3", [](D& d, B&) { return d.NandFn24Read(3); }, Nand(24), in, 0},
      {"NandSendSequence",
       [](D& d, B&) {
         // The commands lead the payload, and their count, 2, is expected in byte 6.
         const uint8_t commands[] = {0x00, 0x30};
         // The addresses follow the commands, with their count, 5, in byte 7. Together that makes
         // 7 bytes, yet the row expects 8 to be sent, the last one a zero.
         const uint8_t addresses[] = {1, 2, 3, 4, 5};
         return d.NandSendSequence(commands, addresses, {}, true);
       },
       Nand(25, {{6, 2}, {7, 5}, {10, 0x12}, {11, 0x80}}), out, 8,
       std::vector<uint8_t>{0x00, 0x30, 1, 2, 3, 4, 5, 0}},
      {"NandReadSequenceData", [](D& d, B& b) { return d.NandReadSequenceData(b.in.data(), 256); },
       Nand(26, {{8, 1}}), in, 256},
      {"NandFn27Write", [](D& d, B&) { return d.NandFn27Write(0xFF); }, Nand(27, {{3, 0x80}}), out,
       0},
      {"NandFn32Write", [](D& d, B& b) { return d.NandFn32Write(b.out.data(), 2048, 0); },
       Nand(32, {{9, 4}}), out, 2048},
      // NFTL
      {"NftlFn0Read", [](D& d, B& b) { return d.NftlFn0Read(b.in.data(), 16, 7); },
       VendorCdb(kNftlIndex, 0, "NFTL", {{3, 7}, {9, 16}}), in, 16},
      {"NftlFnFERead", [](D& d, B& b) { return d.NftlFnFERead(b.in.data(), 4); },
       VendorCdb(kNftlIndex, 254, "NFTL"), in, 4},
      {"NftlFnFFRead", [](D& d, B&) { return d.NftlFnFFRead(); },
       VendorCdb(kNftlIndex, 255, "NFTL"), in, 0},
      {"NftlFnFFRead1", [](D& d, B&) { return d.NftlFnFFRead1(); },
       VendorCdb(kNftlIndex, 255, "NFTL", {{3, 1}}), in, 0},
      // P.M.
      {"PmWriteSectors", [](D& d, B& b) { return d.PmWriteSectors(b.out.data(), 512, 5, 0x10203); },
       VendorCdb(kPmIndex, 0, "P.M.", {{3, 5}, {5, 1}, {6, 2}, {7, 3}, {9, 1}}), out, 512},
      {"PmReadSectors",
       [](D& d, B& b) { return d.PmReadSectors(b.in.data(), 1024, 1, 0x01020304); },
       VendorCdb(kPmIndex, 3, "P.M.", {{3, 1}, {4, 1}, {5, 2}, {6, 3}, {7, 4}, {9, 2}}), in, 1024},
      {"PmReadTable", [](D& d, B& b) { return d.PmReadTable(b.table); },
       VendorCdb(kPmIndex, 1, "P.M."), in, 12, std::nullopt, false},
      {"PmWriteEntries",
       [](D& d, B& b) { return d.PmWriteEntries(std::span(b.out).first(7 * 16), 3); },
       VendorCdb(kPmIndex, 2, "P.M.", {{9, 48}}), out, 48},
      {"PmFn4Write", [](D& d, B& b) { return d.PmFn4Write(b.out.data(), 12); },
       VendorCdb(kPmIndex, 4, "P.M.", {{9, 12}}), out, 12},
      {"PmFn5Read", [](D& d, B& b) { return d.PmFn5Read(b.reply2); },
       VendorCdb(kPmIndex, 5, "P.M."), in, 2, std::nullopt, false},
      {"PmFn6Write", [](D& d, B& b) { return d.PmFn6Write(b.out.data(), 8, 1, 2); },
       VendorCdb(kPmIndex, 6, "P.M.", {{3, 1}, {9, 8}, {10, 2}}), out, 8},
      {"PmFn7Read", [](D& d, B& b) { return d.PmFn7Read(b.reply4); },
       VendorCdb(kPmIndex, 7, "P.M."), in, 4, std::nullopt, false},
      {"PmFn8Read", [](D& d, B& b) { return d.PmFn8Read(b.reply2); },
       VendorCdb(kPmIndex, 8, "P.M.", {{9, 2}}), in, 2, std::nullopt, false},
      {"PmFnFFWrite", [](D& d, B& b) { return d.PmFnFFWrite(b.out.data(), 12, 0); },
       VendorCdb(kPmIndex, 255, "P.M.", {{9, 12}}), out, 12},
      // ZEFE
      {"ZefeReadData", [](D& d, B& b) { return d.ZefeReadData(b.in.data(), 2048); },
       VendorCdb(kZefeIndex, 0, "ZEFE", {{9, 4}, {10, 2}}), in, 2048},
      {"ZefeReadDataEx", [](D& d, B& b) { return d.ZefeReadDataEx(b.in.data(), 2048); },
       VendorCdb(kZefeIndex, 0, "ZEFE", {{9, 4}, {10, 2}, {11, 1}}), in, 2048},
      {"ZefeFn4Read", [](D& d, B&) { return d.ZefeFn4Read(9); },
       VendorCdb(kZefeIndex, 4, "ZEFE", {{11, 9}}), in, 0},
      {"ZefeWriteData", [](D& d, B& b) { return d.ZefeWriteData(b.out.data(), 10); },
       VendorCdb(kZefeIndex, 4, "ZEFE", {{9, 10}}), out, 10},
      {"ZefeReadCommand flag", [](D& d, B&) { return d.ZefeReadCommand(true); },
       VendorCdb(kZefeIndex, 5, "ZEFE", {{3, 0x12}, {7, 3}, {8, 4}, {11, 0xC1}}), in, 0},
      {"ZefeReadCommand", [](D& d, B&) { return d.ZefeReadCommand(false); },
       VendorCdb(kZefeIndex, 5, "ZEFE", {{3, 0x12}, {7, 3}, {8, 4}, {11, 0x81}}), in, 0},
      {"ZefeReadCommandEx flag", [](D& d, B&) { return d.ZefeReadCommandEx(true); },
       VendorCdb(kZefeIndex, 5, "ZEFE", {{3, 0x12}, {7, 3}, {8, 4}, {11, 0x40}}), in, 0},
      {"ZefeReadCommandEx", [](D& d, B&) { return d.ZefeReadCommandEx(false); },
       VendorCdb(kZefeIndex, 5, "ZEFE", {{3, 0x12}, {7, 3}, {8, 4}}), in, 0},
      {"ZefeGetFailStatus", [](D& d, B& b) { return d.ZefeGetFailStatus(&b.flag); },
       VendorCdb(kZefeIndex, 7, "ZEFE"), in, 4, std::nullopt, false},
      {"ZefeIsReady", [](D& d, B& b) { return d.ZefeIsReady(&b.flag); },
       VendorCdb(kZefeIndex, 7, "ZEFE"), in, 4, std::nullopt, false},
      {"ZefeSetRow", [](D& d, B&) { return d.ZefeSetRow(); },
       VendorCdb(kZefeIndex, 9, "ZEFE", {{4, 1}, {5, 2}}), in, 0},
      {"ZefeFn12Read", [](D& d, B&) { return d.ZefeFn12Read(true, 1, 0x0A0B); },
       VendorCdb(kZefeIndex, 12, "ZEFE", {{3, 0xA0}, {8, 0x0A}, {9, 0x0B}}), in, 0},
      // CPLD
      {"CpldFn0Write", [](D& d, B&) { return d.CpldFn0Write(1, 2, 3); },
       VendorCdb(kCpldIndex, 0, "CPLD", {{3, 1}, {4, 2}, {5, 3}}), out, 0},
      {"CpldFn1Read", [](D& d, B& b) { return d.CpldFn1Read(b.in.data(), 0x0304, 9); },
       VendorCdb(kCpldIndex, 1, "CPLD", {{3, 9}, {9, 3}, {10, 4}}), in, 0x304},
      {"CpldFn2Read", [](D& d, B& b) { return d.CpldFn2Read(b.in.data(), 0x10); },
       VendorCdb(kCpldIndex, 2, "CPLD", {{10, 0x10}}), in, 0x10},
      // MPSV
      {"MpsvFn0ReadSub0", [](D& d, B& b) { return d.MpsvFn0ReadSub0(b.in.data(), 32); },
       VendorCdb(kMpsvIndex, 0, "MPSV"), in, 32},
      {"MpsvFn0ReadSub1", [](D& d, B& b) { return d.MpsvFn0ReadSub1(b.in.data(), 32); },
       VendorCdb(kMpsvIndex, 0, "MPSV", {{3, 1}, {9, 32}}), in, 32},
      {"MpsvFn0Read", [](D& d, B& b) { return d.MpsvFn0Read(b.in.data(), 32); },
       VendorCdb(kMpsvIndex, 0, "MPSV", {{3, 2}}), in, 32},
      {"MpsvFn1Write", [](D& d, B& b) { return d.MpsvFn1Write(b.out.data(), 512); },
       VendorCdb(kMpsvIndex, 1, "MPSV"), out, 512},
      {"MpsvFn1Read1", [](D& d, B&) { return d.MpsvFn1Read1(7); },
       VendorCdb(kMpsvIndex, 1, "MPSV", {{3, 1}, {5, 7}}), in, 0},
      {"MpsvFn1Read2", [](D& d, B&) { return d.MpsvFn1Read2(7); },
       VendorCdb(kMpsvIndex, 1, "MPSV", {{3, 2}, {4, 7}}), in, 0},
      {"MpsvFn1Read4", [](D& d, B&) { return d.MpsvFn1Read4(7, 0x0809); },
       VendorCdb(kMpsvIndex, 1, "MPSV", {{3, 4}, {4, 7}, {5, 8}, {6, 9}}), in, 0},
      {"MpsvFn1Read5", [](D& d, B&) { return d.MpsvFn1Read5(7); },
       VendorCdb(kMpsvIndex, 1, "MPSV", {{3, 5}, {4, 7}}), in, 0},
      {"MpsvFn16Read", [](D& d, B&) { return d.MpsvFn16Read(0x12, 0x34); },
       VendorCdb(kMpsvIndex, 16, "MPSV", {{4, 0x24}}), in, 0},
      {"MpsvFn17Read", [](D& d, B&) { return d.MpsvFn17Read(1, 2, 0x0506); },
       VendorCdb(kMpsvIndex, 17, "MPSV", {{4, 0x12}, {5, 5}, {6, 6}}), in, 0},
      {"MpsvReadBlock", [](D& d, B& b) { return d.MpsvReadBlock(b.in.data(), 2000); },
       VendorCdb(kMpsvIndex, 19, "MPSV", {{4, 0x12}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 2}}), in,
       2048, std::nullopt, false},
  };
}

// Every catalogue command on a drive that lists every module.
class CatalogueTest : public VendorDeviceTest, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    // The base class goes first: Init on the device clears the targets, so they have to be set
    // once the device is ready. The module list is left to each test, because the tests need
    // different ones.
    VendorDeviceTest::SetUp();
    SetTargets(device_);
  }
  // GoogleTest builds a new fixture for each test, so the 0xEE fill and the output pattern are
  // intact whenever a row runs.
  Buffers buffers_;
};

TEST_P(CatalogueTest, SendsItsBlockByItsRouteWithItsLength) {
  const CommandCase& c = GetParam();
  // Without the list the device would refuse all commands but the inquiry ones.
  LearnModules(AllModules());
  std::vector<uint8_t> reply(0x20000);
  // A pattern unlike the one in Buffers::out, so a reply cannot be confused with outgoing data. It
  // is as long as the buffers, so no row gets a short reply.
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i ^ 0x5C);
  state_->fallback.reply = reply;

  // Fatal on failure, since the checks below need a recorded request.
  ASSERT_TRUE(c.send(device_, buffers_));

  const RecordedRequest& request = OnlyRequest();
  // Compared as hex text so that a mismatch prints both blocks in readable form.
  EXPECT_EQ(Hex(request.cdb), Hex(c.cdb));
  EXPECT_EQ(request.cdb_length, 16);
  EXPECT_EQ(request.direction, c.route == Route::kIn ? DataDirection::kIn : DataDirection::kOut);
  EXPECT_EQ(request.transfer_length, c.length);
  if (c.route == Route::kOut) {
    // Without a payload of its own a command must send the first bytes of the caller's buffer. For
    // length 0 this is an empty vector, so the check also proves that no data went out.
    std::vector<uint8_t> expected = c.payload.value_or(
        std::vector<uint8_t>(buffers_.out.begin(), buffers_.out.begin() + c.length));
    EXPECT_EQ(request.data_out, expected);
  } else if (c.reply_in_buffer) {
    EXPECT_TRUE(std::equal(buffers_.in.begin(), buffers_.in.begin() + c.length, reply.begin()));
    // For length 0 this is the first byte, so a command without data must leave the buffer alone.
    // The check relies on the reply not holding 0xEE at that index; the pattern does so where the
    // low byte of the index is 0xB2 (0xB2 ^ 0x5C = 0xEE), so a new row should avoid such a length.
    EXPECT_EQ(buffers_.in[c.length], 0xEE) << "nothing lands beyond the length";
  }
}

// A drive that lists none of the catalogue's modules but the inquiry: every other command is
// refused without a request.
TEST_P(CatalogueTest, SendsNothingToAModuleTheDriveDoesNotList) {
  const CommandCase& c = GetParam();
  // "TEST" is a tag that no row uses, so the list is not empty and the refusal comes from the
  // lookup, not from a missing list.
  LearnModules(std::vector<std::string>{"INQU", "TEST"});
  // The inquiry commands work without a lookup, since the list itself is obtained through an
  // inquiry. Their rows must therefore succeed here.
  const bool inquiry = TagOf(c.cdb) == "INQU";
  EXPECT_EQ(c.send(device_, buffers_), inquiry);
  // A false result alone could also mean a failed send; the count proves that the refusal came
  // before the transport.
  EXPECT_EQ(requests().size(), inquiry ? 1u : 0u);
}

TEST_P(CatalogueTest, ReportsAFailedTransport) {
  const CommandCase& c = GetParam();
  LearnModules(AllModules());
  // Set after the modules are learnt, so the device knows the module and the failure can only come
  // from the command's own request.
  state_->fallback.os_error = platform::error::kSemTimeout;
  EXPECT_FALSE(c.send(device_, buffers_));
  // One request shows that the command did reach the transport and was not repeated after the
  // error.
  EXPECT_EQ(requests().size(), 1u);
}

// The transport takes a CHECK CONDITION as a command that went through; the vendor command
// device is where it counts: a command the drive refused has not been carried out.
TEST_P(CatalogueTest, ReportsACommandTheDriveRefused) {
  const CommandCase& c = GetParam();
  LearnModules(AllModules());
  // No OS error is set beside it, so the SCSI status is the only sign that something went wrong.
  state_->fallback.scsi_status = platform::kScsiCheckCondition;
  // Cleared first so that the error code checked at the end must have been set by this command and
  // is not left over from earlier work.
  platform::SetLastError(platform::error::kSuccess);
  EXPECT_FALSE(c.send(device_, buffers_));
  EXPECT_EQ(requests().size(), 1u);
  // The device has to supply this code itself, because the transport regards the request as
  // completed. Callers can then look up the last error as they would after a transport failure.
  EXPECT_EQ(platform::GetLastError(), platform::error::kIoDevice);
}

// Runs the four tests once for each row, so a new command needs only a new row in the table. The
// generator is needed because the default names would be plain indexes.
INSTANTIATE_TEST_SUITE_P(EveryCommand, CatalogueTest, ::testing::ValuesIn(Catalogue()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                           std::string name;
                           for (char ch : info.param.name) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "NandConfigC on" becomes "NandConfigC_on". The cast is
                             // needed because std::isalnum is undefined for negative values, which
                             // a plain char may hold.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace station::testing
