#include "sortcmd/sort_cdb.h"

namespace sortcmd {

namespace {

using vendor::PutBlockBe16;
using vendor::PutBlockBe32;

static_assert(sizeof(VendorCommandBlock) == vendor::kVendorCdbLength);
// The start block's bits above byte 11 must stay below the two option bits of byte 10.
static_assert((kMaxSortingStartBlock >> 8) <= 0x3F && ((kMaxSortingStartBlock + 1) >> 8) > 0x3F);

constexpr uint8_t Low8(uint32_t value) {
  return static_cast<uint8_t>(value);
}

// Every builder starts here: nothing is written unless there is both a block and a tag for it.
bool Start(uint8_t selector, const uint8_t* signature, SortCommandCode code,
           VendorCommandBlock* block) {
  if (block == nullptr || signature == nullptr) return false;
  *block = vendor::MakeVendorBlock(selector, static_cast<uint8_t>(code), signature);
  return true;
}

}  // namespace

bool BuildSortingOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                              uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7,
                              VendorCommandBlock* block) {
  // Byte 10 shares p3's two bits with the top of p7: a wider p7 would rewrite the options.
  if (p7 > kMaxSortingStartBlock) return false;
  if (!Start(selector, signature, SortCommandCode::kSortingOperation, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p5);
  b[6] = Low8(p4);
  b[7] = Low8(p2);
  PutBlockBe16(b, 8, p6);
  b[10] = Low8(p3 << 6 | p7 >> 8);
  b[11] = Low8(p7);
  return true;
}

bool BuildGetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Start(selector, signature, SortCommandCode::kGetParameter, block);
}

bool BuildFlashPowerCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                            VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kControl, block)) return false;
  (*block)[3] = kControlPowerAndLed;
  (*block)[4] = Low8(p1);
  return true;
}

bool BuildLedCtrlCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                     VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kControl, block)) return false;
  (*block)[3] = kControlPowerAndLed;
  (*block)[4] = Low8(p1);
  (*block)[5] = Low8(p2);
  return true;
}

bool BuildSetFeatureCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                        uint32_t p3, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kControl, block)) return false;
  (*block)[3] = kControlSetFeature;
  (*block)[4] = Low8(p1);
  (*block)[5] = Low8(p2);
  PutBlockBe32(*block, 6, p3);
  return true;
}

bool BuildSetParameterCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Start(selector, signature, SortCommandCode::kSetParameter, block);
}

bool BuildSetPatternCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                        uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSetPattern, block)) return false;
  (*block)[3] = Low8(p1);
  PutBlockBe16(*block, 8, transfer_length);
  return true;
}

bool BuildSortingOperationExCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSortingOperationEx, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p4);
  b[6] = Low8(p3);
  b[7] = Low8(p2);
  PutBlockBe16(b, 8, transfer_length);
  PutBlockBe16(b, 10, p5);
  return true;
}

bool BuildGetResultCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                       uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kGetResult, block)) return false;
  PutBlockBe16(*block, 8, transfer_length);
  (*block)[10] = Low8(p1);
  return true;
}

bool BuildCheckReadyCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Start(selector, signature, SortCommandCode::kReadyCheck, block);
}

bool BuildReadRetrySimulationCdb(uint8_t selector, const uint8_t* signature,
                                 VendorCommandBlock* block) {
  return Start(selector, signature, SortCommandCode::kReadyCheck, block);
}

bool BuildFullReadOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                               uint32_t p3, uint32_t p4, uint32_t p5, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kFullRead, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p3);
  PutBlockBe16(b, 6, p4);
  PutBlockBe16(b, 8, p5);
  b[10] = Low8(p2);
  b[11] = 0;
  return true;
}

bool BuildScanInitDefectCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                            uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6,
                            VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kScanInitDefect, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p2);
  PutBlockBe16(b, 6, p3);
  PutBlockBe16(b, 8, p4);
  b[10] = Low8(p5);
  b[11] = Low8(p6);
  return true;
}

bool BuildSetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSetBadColumn, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p2);
  PutBlockBe16(b, 8, transfer_length);
  b[10] = Low8(p1);
  b[11] = Low8(p3);
  return true;
}

bool BuildGetBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                          uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kGetBadColumn, block)) return false;
  VendorCommandBlock& b = *block;
  PutBlockBe16(b, 8, transfer_length);
  b[10] = Low8(p1);
  b[11] = Low8(p2);
  return true;
}

bool BuildSetTableCdb(uint8_t selector, const uint8_t* signature, uint32_t p1, uint32_t p2,
                      uint32_t p3, uint32_t transfer_length, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSetTable, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 6, p3);
  PutBlockBe16(b, 8, transfer_length);
  b[11] = Low8(p2);
  return true;
}

bool BuildSortingOperationBadColumnCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                       uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                       uint32_t p6, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSortingOperationBadColumn, block)) {
    return false;
  }
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p3);
  b[6] = Low8(p2);
  PutBlockBe16(b, 7, p4);
  b[9] = Low8(p6);
  PutBlockBe16(b, 10, p5);
  return true;
}

bool BuildSortingInternalCBOperationCdb(uint8_t selector, const uint8_t* signature, uint32_t p1,
                                        uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5,
                                        uint32_t p6, VendorCommandBlock* block) {
  if (!Start(selector, signature, SortCommandCode::kSortingInternalCopyBack, block)) return false;
  VendorCommandBlock& b = *block;
  b[3] = Low8(p1);
  PutBlockBe16(b, 4, p4);
  b[6] = Low8(p3);
  b[7] = Low8(p2);
  PutBlockBe16(b, 8, p6);
  PutBlockBe16(b, 10, p5);
  return true;
}

bool BuildGetVersionCdb(uint8_t selector, const uint8_t* signature, VendorCommandBlock* block) {
  return Start(selector, signature, SortCommandCode::kGetVersion, block);
}

}  // namespace sortcmd
