// The viewer's read-ID reply parse: byte 0 picks the controller code, byte 1..2 the reply
// length (at most 512); the rest is the reply, in a buffer of exactly that length.
// Invariants: a parsed ID is hexadecimal of an even count of digits; the chip-enable count of the
// long-record codes is 1 or even; the counts stay within the records a reply can hold.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "viewer/controller_code.h"
#include "viewer/flash_id_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kCodes[] = {
      viewer::kCodeE210Downgrade, viewer::kCodeE210, viewer::kCodeE260, viewer::kCodeE230,
      viewer::kCodeE260En,        viewer::kCodeE270, viewer::kCodeE170, 106};
  fuzz::Input input(data, size);
  const int code = kCodes[input.U8() % std::size(kCodes)];
  const size_t length = input.U16() % (viewer::kIdReplyLength + 1);
  const std::span<const uint8_t> rest = input.Rest();
  std::vector<uint8_t> reply(length, 0);
  std::copy_n(rest.begin(), std::min(rest.size(), length), reply.begin());
  viewer::FlashIdResult result;
  const bool accepted = viewer::IsAcceptedIdReply(reply);
  FUZZ_CHECK(!accepted || length >= 4);
  if (!viewer::ParseFlashIdReply(code, reply, &result)) return 0;
  for (const std::string* id : {&result.chip_id, &result.full_id}) {
    FUZZ_CHECK(id->size() % 2 == 0);
    FUZZ_CHECK(std::all_of(id->begin(), id->end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }));
  }
  FUZZ_CHECK(result.channels >= 0 && result.channels <= 2);
  FUZZ_CHECK(result.chip_enables >= 0 && result.chip_enables <= 4);
  if (code == viewer::kCodeE260 || code == viewer::kCodeE260En || code == viewer::kCodeE270 ||
      code == viewer::kCodeE170) {
    FUZZ_CHECK(result.chip_enables <= 1 || result.chip_enables % 2 == 0);
  }
  return 0;
}
