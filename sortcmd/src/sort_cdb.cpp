/*
 * Turns the arguments of a sort command into a vendor command block, using one table of field
 * positions per command. Each exported builder packs its arguments into a Values array and hands
 * it to Build, which starts the block with the command code, selector and tag. Build then takes
 * the command's table from FieldsOf and lets Place merge in one field at a time. The tables are
 * checked while compiling, so a field that strays outside the parameter bytes stops the build. No
 * state is kept between calls, and an argument wider than its field is cut without an error,
 * except for p7 of the sorting operation, which is refused.
 */
#include "sortcmd/sort_cdb.h"

#include <array>
#include <span>

namespace sortcmd {

namespace {

using vendor::PutBlockBe16;
using vendor::PutBlockBe32;

// Fields are addressed by byte offset within this block, so its size has to match the length the
// vendor layout is defined for.
static_assert(sizeof(VendorCommandBlock) == vendor::kVendorCdbLength);
// The start block's bits above byte 11 must stay below the two option bits of byte 10.
static_assert((kMaxSortingStartBlock >> 8) <= 0x3F && ((kMaxSortingStartBlock + 1) >> 8) > 0x3F);

// What a field of a block carries: one of the export's arguments, the transfer length or a
// fixed sub-code.
enum class Source : uint8_t { kP1, kP2, kP3, kP4, kP5, kP6, kP7, kTransferLength, kFixed };

// The values a builder was given, by source.
using Values = std::array<uint32_t, static_cast<size_t>(Source::kFixed)>;

// One field: `width` bytes (1, 2 or 4; wider ones big-endian) from byte `offset`, holding the
// source's value shifted left by `shift` and cut to the width. Fields that share a byte are
// combined bit by bit.
struct Field {
  uint8_t offset;
  uint8_t width;
  // Also the index into Values for everything but kFixed, so the enumerators must keep the order
  // in which the builders list their arguments.
  Source source;
  uint8_t shift = 0;
  uint8_t fixed = 0;  // the value of a kFixed field
};

// Defaults to a single unshifted byte, so P(kP1, 3) puts the low byte of p1 in byte 3.
constexpr Field P(Source source, uint8_t offset, uint8_t width = 1, uint8_t shift = 0) {
  return Field{offset, width, source, shift, 0};
}
constexpr Field Fixed(uint8_t offset, uint8_t value) {
  return Field{offset, 1, Source::kFixed, 0, value};
}

// In the tables, kP1 to kP7 mean the builder's arguments by position, not by meaning: the same
// number can stand for different things in two commands.
constexpr Source kP1 = Source::kP1;
constexpr Source kP2 = Source::kP2;
constexpr Source kP3 = Source::kP3;
constexpr Source kP4 = Source::kP4;
constexpr Source kP5 = Source::kP5;
constexpr Source kP6 = Source::kP6;
constexpr Source kP7 = Source::kP7;
// Reads the slot that WithLength fills; a builder that skips WithLength leaves it zero.
constexpr Source kLength = Source::kTransferLength;

// The field positions of each command. p7 of the sorting operation shares byte 10 with p3's two
// bits: its builder refuses a p7 that would reach them.
constexpr Field kSortingOperation[] = {P(kP1, 3),    P(kP5, 4, 2),  P(kP4, 6),       P(kP2, 7),
                                       P(kP6, 8, 2), P(kP7, 10, 2), P(kP3, 10, 1, 6)};
// Uses the same sub-code as the LED table and leaves byte 5 zero, so this block equals an LED
// control block whose p2 is 0.
constexpr Field kPowerControl[] = {Fixed(3, vendor::sort::kControlPowerAndLed), P(kP1, 4)};
constexpr Field kLedControl[] = {Fixed(3, vendor::sort::kControlPowerAndLed), P(kP1, 4), P(kP2, 5)};
// p3 is the one four-byte field here and fills bytes 6 to 9: 0x11223344 is stored as 11 22 33 44.
constexpr Field kSetFeature[] = {Fixed(3, vendor::sort::kControlSetFeature), P(kP1, 4), P(kP2, 5),
                                 P(kP3, 6, 4)};
constexpr Field kSetPattern[] = {P(kP1, 3), P(kLength, 8, 2)};
// Bytes 8 and 9 hold the transfer length where the plain sorting operation has p6. p5 has bytes 10
// and 11 to itself, so no range check is needed to protect a neighbour.
constexpr Field kSortingOperationEx[] = {P(kP1, 3), P(kP4, 4, 2),     P(kP3, 6),
                                         P(kP2, 7), P(kLength, 8, 2), P(kP5, 10, 2)};
constexpr Field kGetResult[] = {P(kLength, 8, 2), P(kP1, 10)};
// p2 comes after the two-byte fields, in byte 10, and byte 11 stays zero.
constexpr Field kFullRead[] = {P(kP1, 3), P(kP3, 4, 2), P(kP4, 6, 2), P(kP5, 8, 2), P(kP2, 10)};
// The six fields take 1 + 2 + 2 + 2 + 1 + 1 = 9 bytes, which fills bytes 3 to 11 with no room for
// another.
constexpr Field kScanInitDefect[] = {P(kP1, 3),    P(kP2, 4, 2), P(kP3, 6, 2),
                                     P(kP4, 8, 2), P(kP5, 10),   P(kP6, 11)};
// p1 sits in byte 10 here and in the matching get command, but byte 11 holds p3 here and p2 there.
constexpr Field kSetBadColumn[] = {P(kP2, 3), P(kLength, 8, 2), P(kP1, 10), P(kP3, 11)};
constexpr Field kGetBadColumn[] = {P(kLength, 8, 2), P(kP1, 10), P(kP2, 11)};
constexpr Field kSetTable[] = {P(kP1, 3), P(kP3, 6, 2), P(kLength, 8, 2), P(kP2, 11)};
// p4 starts at an odd offset, covering bytes 7 and 8, so the two-byte fields cannot be assumed to
// be aligned.
constexpr Field kSortingOperationBadColumn[] = {P(kP1, 3),    P(kP3, 4, 2), P(kP2, 6),
                                                P(kP4, 7, 2), P(kP6, 9),    P(kP5, 10, 2)};
// Same positions as kSortingOperationEx, with p6 in bytes 8 and 9 instead of the transfer length.
constexpr Field kSortingInternalCopyBack[] = {P(kP1, 3), P(kP4, 4, 2), P(kP3, 6),
                                              P(kP2, 7), P(kP6, 8, 2), P(kP5, 10, 2)};

// The spans point at the constant tables above, so they stay valid for the whole run. With no
// default label, a compiler can warn when a new enumerator is not listed; until it is, that
// command gets an empty span and its parameters are dropped silently.
constexpr std::span<const Field> FieldsOf(SortCommand command) {
  switch (command) {
    case SortCommand::kSortingOperation:
      return kSortingOperation;
    case SortCommand::kFlashPowerCtrl:
      return kPowerControl;
    case SortCommand::kLedCtrl:
      return kLedControl;
    case SortCommand::kSetFeature:
      return kSetFeature;
    case SortCommand::kSetPattern:
      return kSetPattern;
    case SortCommand::kSortingOperationEx:
      return kSortingOperationEx;
    case SortCommand::kGetResult:
      return kGetResult;
    case SortCommand::kFullReadOperation:
      return kFullRead;
    case SortCommand::kScanInitDefect:
      return kScanInitDefect;
    case SortCommand::kSetBadColumn:
      return kSetBadColumn;
    case SortCommand::kGetBadColumn:
      return kGetBadColumn;
    case SortCommand::kSetTable:
      return kSetTable;
    case SortCommand::kSortingOperationBadColumn:
      return kSortingOperationBadColumn;
    case SortCommand::kSortingInternalCBOperation:
      return kSortingInternalCopyBack;
    case SortCommand::kGetParameter:
    case SortCommand::kSetParameter:
    case SortCommand::kCheckReady:
    case SortCommand::kReadRetrySimulation:
    case SortCommand::kGetVersion:
      break;  // the code alone
  }
  return {};
}

// Every field of every table stays inside the parameter bytes 3..11.
constexpr bool FieldsStayInTheParameterBytes() {
  // Counts up to kGetVersion, so a command numbered above it would escape the check. A number
  // without a command is harmless, since FieldsOf returns an empty span for it.
  for (uint8_t c = 0; c <= static_cast<uint8_t>(SortCommand::kGetVersion); ++c) {
    for (const Field& field : FieldsOf(static_cast<SortCommand>(c))) {
      // Place treats any width other than 1 or 2 as four bytes, so a width of 3 would put the
      // wrong bytes in the block.
      if (field.width != 1 && field.width != 2 && field.width != 4) return false;
      // Bytes 0 to 2 are the block's head and the tag follows the parameters. A field may end
      // exactly at the tag: offset 10 with width 2 covers bytes 10 and 11.
      if (field.offset < 3 || field.offset + field.width > vendor::kTagOffset) return false;
    }
  }
  return true;
}
static_assert(FieldsStayInTheParameterBytes());

// Merges with OR, so the parameter bytes must be zero beforehand and the order of the fields does
// not matter. With p7 = 0x2A5 and p3 = 1, byte 10 gets 0x02 and then 0x40, giving 0x42.
void Place(const Field& field, const Values& values, VendorCommandBlock& block) {
  // kFixed equals the size of Values, so using it as an index would read past the end; the fixed
  // value is taken from the field instead.
  const uint32_t value =
      field.source == Source::kFixed ? field.fixed : values[static_cast<size_t>(field.source)];
  // The shift comes before the cut to the width: p3 = 5 shifted by 6 is 0x140, and its single byte
  // keeps 0x40.
  const uint32_t shifted = value << field.shift;
  // The field is laid out in a zeroed scratch block first, so bits already placed in a shared byte
  // of the real block survive.
  VendorCommandBlock bits{};
  switch (field.width) {
    case 1:
      bits[field.offset] = static_cast<uint8_t>(shifted);
      break;
    case 2:
      PutBlockBe16(bits, field.offset, shifted);
      break;
    default:
      PutBlockBe32(bits, field.offset, shifted);
      break;
  }
  for (size_t i = field.offset; i < size_t{field.offset} + field.width; ++i) block[i] |= bits[i];
}

// Every builder comes here: nothing is written unless there is both a block and a tag for it.
bool Build(SortCommand command, uint8_t selector, const uint8_t* signature, const Values& values,
           VendorCommandBlock* block) {
  // Checked before the first write, so a refused call leaves the caller's block as it was.
  if (block == nullptr || signature == nullptr) return false;
  *block =
      vendor::MakeVendorBlock(selector, static_cast<uint8_t>(TraitsOf(command).code), signature);
  for (const Field& field : FieldsOf(command)) Place(field, values, *block);
  return true;
}

// The values of a command with `length` as its transfer length.
Values WithLength(uint32_t length, Values values) {
  // Works on its own copy of the array. The argument lists passed in are at most five long and
  // never reach this slot.
  values[static_cast<size_t>(Source::kTransferLength)] = length;
  return values;
}

}  // namespace

// Returns false with the block untouched when p7 is above 0x3FFF. p3 is not checked in the same
// way: only its low two bits reach the block.
bool BuildSortingOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                              uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                              VendorCommandBlock* block) {
  // Byte 10 shares p3's two bits with the top of p7: a wider p7 would rewrite the options.
  if (p7 > kMaxSortingStartBlock) return false;
  return Build(SortCommand::kSortingOperation, selector, signature, {p1, p2, p3, p4, p5, p6, p7},
               block);
}

// With no fields to place, the block is only its head and tag around zero parameter bytes.
bool BuildGetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Build(SortCommand::kGetParameter, selector, signature, {}, block);
}

bool BuildFlashPowerCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                            VendorCommandBlock* block) {
  return Build(SortCommand::kFlashPowerCtrl, selector, signature, {p1}, block);
}

bool BuildLedCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                     VendorCommandBlock* block) {
  return Build(SortCommand::kLedCtrl, selector, signature, {p1, p2}, block);
}

bool BuildSetFeatureCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                        uint32_t p3, VendorCommandBlock* block) {
  return Build(SortCommand::kSetFeature, selector, signature, {p1, p2, p3}, block);
}

bool BuildSetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Build(SortCommand::kSetParameter, selector, signature, {}, block);
}

// Only the low 16 bits of the length fit in the block, and the call still returns true for a
// longer one.
bool BuildSetPatternCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                        uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kSetPattern, selector, signature, WithLength(transfer_length, {p1}),
               block);
}

bool BuildSortingOperationExCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kSortingOperationEx, selector, signature,
               WithLength(transfer_length, {p1, p2, p3, p4, p5}), block);
}

bool BuildGetResultCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                       uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kGetResult, selector, signature, WithLength(transfer_length, {p1}),
               block);
}

bool BuildCheckReadyCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Build(SortCommand::kCheckReady, selector, signature, {}, block);
}

// Gives the same bytes as BuildCheckReadyCdb for the same selector and tag, because both commands
// have the same code; what separates them is their traits, so the block alone does not tell which
// was meant.
bool BuildReadRetrySimulationCdb(uint8_t selector, const uint8_t* signature,
                                 VendorCommandBlock* block) {
  return Build(SortCommand::kReadRetrySimulation, selector, signature, {}, block);
}

bool BuildFullReadOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                               uint32_t p3, uint32_t p4, uint32_t p5, VendorCommandBlock* block) {
  return Build(SortCommand::kFullReadOperation, selector, signature, {p1, p2, p3, p4, p5}, block);
}

bool BuildScanInitDefectCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                            uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6,
                            VendorCommandBlock* block) {
  return Build(SortCommand::kScanInitDefect, selector, signature, {p1, p2, p3, p4, p5, p6}, block);
}

bool BuildSetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kSetBadColumn, selector, signature,
               WithLength(transfer_length, {p1, p2, p3}), block);
}

bool BuildGetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kGetBadColumn, selector, signature,
               WithLength(transfer_length, {p1, p2}), block);
}

bool BuildSetTableCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                      uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block) {
  return Build(SortCommand::kSetTable, selector, signature,
               WithLength(transfer_length, {p1, p2, p3}), block);
}

// The argument order differs from the byte order: p3 lands in bytes 4 and 5, ahead of p2 in byte
// 6, and p6 in byte 9 comes before p5.
bool BuildSortingOperationBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                       uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                       uint32_t p6, VendorCommandBlock* block) {
  return Build(SortCommand::kSortingOperationBadColumn, selector, signature,
               {p1, p2, p3, p4, p5, p6}, block);
}

bool BuildSortingInternalCBOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                        uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                        uint32_t p6, VendorCommandBlock* block) {
  return Build(SortCommand::kSortingInternalCBOperation, selector, signature,
               {p1, p2, p3, p4, p5, p6}, block);
}

bool BuildGetVersionCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Build(SortCommand::kGetVersion, selector, signature, {}, block);
}

}  // namespace sortcmd
