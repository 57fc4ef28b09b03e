/*
 * Packs the bad-column lists of a unit's planes into one fixed-size page and unpacks such a page
 * again. BuildBctPage and ParseBctPage mirror each other: both walk the plane entries from the end
 * of the header up to the content length, and both use CheckByte over the bytes before it. Each
 * finishes its refusals before it writes to the caller's output, so a failed call leaves that
 * output as it was.
 */
#include "badcolumn/bct_page.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace sorting {

namespace {

uint8_t CheckByte(const uint8_t* data, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  // The cast turns 0x100 into 0 when the sum is already 0; a sum of 0x30 gives 0xD0.
  return static_cast<uint8_t>(0x100 - sum);
}

}  // namespace

size_t BctContentLength(const BctPlaneLists& planes) {
  size_t length = kBctHeaderBytes;
  // Two planes with 3 and 0 columns give 8 + 8 + 2 = 18, so their check byte goes to offset 18.
  for (const auto& columns : planes) length += 2 + 2 * columns.size();
  return length;
}

bool BuildBctPage(const BctPlaneLists& planes, BctPage* page) {
  const size_t length = BctContentLength(planes);
  // The check byte sits at L, so L must leave it a byte inside the page.
  if (planes.size() > 0xFF || length >= kBctPageBytes) return false;
  page->fill(0);
  uint8_t* p = page->data();
  std::memcpy(p, kBctSignature, sizeof kBctSignature);
  platform::PutBe16(p + 4, static_cast<uint16_t>(length));
  p[6] = kBctVersion;
  p[7] = static_cast<uint8_t>(planes.size());
  size_t at = kBctHeaderBytes;
  for (const auto& columns : planes) {
    platform::PutBe16(p + at, static_cast<uint16_t>(columns.size()));
    at += 2;
    for (const uint16_t column : columns) {
      platform::PutBe16(p + at, column);
      at += 2;
    }
  }
  p[length] = CheckByte(p, length);
  return true;
}

const char* BctParseText(BctParse result) {
  switch (result) {
    case BctParse::kOk:
      return "ok";
    case BctParse::kTooShort:
      return "shorter than the BCT header";
    case BctParse::kNoSignature:
      return "no _BCT signature";
    case BctParse::kBadVersion:
      return "BCT version not 1";
    case BctParse::kLengthPastData:
      return "BCT content length past the page";
    case BctParse::kEntriesMismatch:
      return "BCT plane entries do not end at the content length";
    case BctParse::kBadCheckByte:
      return "BCT check byte wrong";
  }
  return "unknown";
}

BctParse ParseBctPage(const uint8_t* data, size_t length, BctPlaneLists* planes) {
  if (data == nullptr || length < kBctHeaderBytes) return BctParse::kTooShort;
  if (std::memcmp(data, kBctSignature, sizeof kBctSignature) != 0) return BctParse::kNoSignature;
  if (data[6] != kBctVersion) return BctParse::kBadVersion;
  const size_t content = platform::GetBe16(data + 4);
  // Strictly below `length`, because the check byte at data[content] is read too.
  if (content < kBctHeaderBytes || content >= length) return BctParse::kLengthPastData;

  BctPlaneLists lists(data[7]);
  size_t at = kBctHeaderBytes;
  for (auto& columns : lists) {
    // `at` never passes `content`, so these unsigned differences cannot wrap. Testing the count
    // against the remaining bytes before reserve() also keeps a damaged count from driving the
    // reads past the content.
    if (content - at < 2) return BctParse::kEntriesMismatch;
    const size_t count = platform::GetBe16(data + at);
    at += 2;
    if ((content - at) / 2 < count) return BctParse::kEntriesMismatch;
    columns.reserve(count);
    for (size_t i = 0; i < count; ++i, at += 2) columns.push_back(platform::GetBe16(data + at));
  }
  if (at != content) return BctParse::kEntriesMismatch;
  if (CheckByte(data, content) != data[content]) return BctParse::kBadCheckByte;
  *planes = std::move(lists);
  return BctParse::kOk;
}

}  // namespace sorting
