// The serial-number server's replies as the link reads them: a link whose every read and write
// answers from the fuzz input (bytes, results and the states a broken link gives) under a reply
// length from the input. Byte 0..1 the reply length; the rest feeds the link.
// Invariants: the reply buffer sized for the reply length is never written past and ends in a
// zero; a request that succeeds holds exactly the reply length's bytes the link gave; a result is
// a link state; a lost connection closes the link.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "station/port/serial_number_link.h"

namespace {

// A link that answers from the fuzz input.
class FuzzedLink : public brisa::ILinkIO {
 public:
  explicit FuzzedLink(fuzz::Input* input) : input_(input) {}
  void Close() override { closed_ = true; }
  bool IsConnected() const override { return !closed_; }
  brisa::LinkState ReadBytes(void* buffer, uint32_t count, uint32_t, uint32_t* got) override {
    const brisa::LinkState state = State();
    uint32_t n = count;
    // A read that does not complete gives fewer bytes than asked.
    if (state != brisa::kLinkDone) n = count == 0 ? 0 : input_->U8() % count;
    const std::span<const uint8_t> bytes = input_->Take(n);
    std::memcpy(buffer, bytes.data(), bytes.size());
    given_.insert(given_.end(), bytes.begin(), bytes.end());
    if (got != nullptr) *got = static_cast<uint32_t>(bytes.size());
    return bytes.size() < count && state == brisa::kLinkDone ? brisa::kLinkTimeout : state;
  }
  brisa::LinkState WriteBytes(const void*, uint32_t, uint32_t) override { return State(); }
  brisa::LinkState ReadBytesBySS(void*, uint32_t, uint32_t, uint8_t, uint32_t*) override {
    return brisa::kLinkRefused;
  }
  void PurgeInput() override {}
  int GetBytesReceived() override { return -1; }
  void SetILinkArrival(brisa::ILinkArrival*) override {}

  bool closed() const { return closed_; }
  const std::vector<uint8_t>& given() const { return given_; }

 private:
  brisa::LinkState State() {
    static constexpr brisa::LinkState kStates[] = {brisa::kLinkDone,         brisa::kLinkDone,
                                                   brisa::kLinkDone,         brisa::kLinkTimeout,
                                                   brisa::kLinkDisconnected, brisa::kLinkNotOpen};
    return kStates[input_->U8() % std::size(kStates)];
  }

  fuzz::Input* input_;
  bool closed_ = false;
  std::vector<uint8_t> given_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint32_t length = input.U16() % 200;
  FuzzedLink link(&input);
  station::port::CSerialNumberLink serials;
  serials.SetLinkIO(&link);
  serials.log().EnableLLog(false);
  serials.SetReplyLength(length);
  std::vector<char> reply(serials.ReplyBufferSize(), '\0');
  const brisa::LinkState state = serials.Request("REQUEST", reply.data(), reply.size());
  FUZZ_CHECK(state >= brisa::kLinkDone && state <= brisa::kLinkDisconnected);
  FUZZ_CHECK(reply.back() == '\0');
  if (length == 0) {
    FUZZ_CHECK(state == brisa::kLinkNotOpen && link.given().empty());
    return 0;
  }
  if (state == brisa::kLinkDone) {
    FUZZ_CHECK(link.given().size() == length);
    FUZZ_CHECK(std::memcmp(reply.data(), link.given().data(), length) == 0);
  }
  if (state == brisa::kLinkDisconnected) FUZZ_CHECK(link.closed());
  return 0;
}
