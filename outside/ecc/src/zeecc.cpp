// The exported entry points: argument checks and the split of a code word into sector code words.
#include "zeecc.h"

#include <climits>
#include <cstdint>

#include "bch_code.h"

namespace {

using zeecc::BchSectorCode;
using zeecc::kSectorCodeBytes;
using zeecc::kSectorDataBytes;

// Sectors carried by data_length bytes, or 0 when the length is not a whole number of sectors or
// its code word would not fit in an int.
int SectorsForData(int data_length) {
  if (data_length <= 0 || data_length % kSectorDataBytes != 0) return 0;
  const int sectors = data_length / kSectorDataBytes;
  if (sectors > INT_MAX / kSectorCodeBytes) return 0;
  return sectors;
}

int SectorsForCode(int code_length) {
  if (code_length <= 0 || code_length % kSectorCodeBytes != 0) return 0;
  return code_length / kSectorCodeBytes;
}

bool Overlap(const void* a, int a_length, const void* b, int b_length) {
  const auto a_begin = reinterpret_cast<uintptr_t>(a);
  const auto b_begin = reinterpret_cast<uintptr_t>(b);
  return a_begin < b_begin + static_cast<uintptr_t>(b_length) &&
         b_begin < a_begin + static_cast<uintptr_t>(a_length);
}

// Both lengths must describe the same whole number of sectors, and the buffers must be apart.
int CheckedSectors(const unsigned char* data, int data_length, const unsigned char* code,
                   int code_length) {
  if (data == nullptr || code == nullptr) return 0;
  const int sectors = SectorsForData(data_length);
  if (sectors == 0 || SectorsForCode(code_length) != sectors) return 0;
  if (Overlap(data, data_length, code, code_length)) return 0;
  return sectors;
}

}  // namespace

extern "C" int enCalcCodeLen_noHeader(int data_length) {
  return SectorsForData(data_length) * kSectorCodeBytes;
}

extern "C" int deCalcDataLen_noHeader(int code_length) {
  return SectorsForCode(code_length) * kSectorDataBytes;
}

extern "C" int enEncode_ecc_noHeader(const unsigned char* data, int data_length,
                                     unsigned char* code, int code_length) {
  const int sectors = CheckedSectors(data, data_length, code, code_length);
  if (sectors == 0) return 0;
  const BchSectorCode& bch = BchSectorCode::Instance();
  for (int sector = 0; sector < sectors; ++sector) {
    bch.Encode(data + sector * kSectorDataBytes, code + sector * kSectorCodeBytes);
  }
  return 1;
}

extern "C" int deDecode_ecc_noHeader(const unsigned char* code, int code_length,
                                     unsigned char* data, int data_length) {
  const int sectors = CheckedSectors(data, data_length, code, code_length);
  if (sectors == 0) return 0;
  const BchSectorCode& bch = BchSectorCode::Instance();
  // Every sector is decoded even after a failure, so that the caller gets all that could be
  // corrected.
  bool good = true;
  for (int sector = 0; sector < sectors; ++sector) {
    good &= bch.Decode(code + sector * kSectorCodeBytes, data + sector * kSectorDataBytes);
  }
  return good ? 1 : 0;
}
