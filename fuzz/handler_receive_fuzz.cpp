// The receive steps of every handler family over a scripted link: each arrival's bytes, and what
// the link does when they run out (more bytes, silence or a hang-up), come from the input; after
// each arrival the window's parameter operations and answers run. Invariants: only the family's
// events are raised; a parameter taken is the kept message's text between its first blank and
// its final '+'; an answer goes out whole.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "platform/testing/fake_clock.h"
#include "station/handler/emax_handler.h"
#include "station/handler/ht3309_handler.h"
#include "station/handler/ht3312_handler.h"

namespace {

using station::handler::CHandlerLink;

// What the link does once the bytes of an arrival are used up.
struct Step {
  enum Kind { kMore, kSilence, kHangUp } kind;
  std::string bytes;
};

class ScriptedLink : public brisa::ILinkIO {
 public:
  void Arrive(std::string bytes, std::deque<Step> steps, bool count_unknown) {
    pending_ += bytes;
    steps_ = std::move(steps);
    count_unknown_ = count_unknown;
  }
  void Close() override { lost_ = true; }
  bool IsConnected() const override { return !lost_; }
  brisa::LinkState ReadBytes(void* buffer, uint32_t count, uint32_t, uint32_t* got) override {
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    brisa::LinkState state = brisa::kLinkDone;
    while (done < count) {
      if (pending_.empty() && (state = Next()) != brisa::kLinkDone) break;
      out[done++] = pending_.front();
      pending_.erase(0, 1);
    }
    if (got != nullptr) *got = done;
    return state;
  }
  brisa::LinkState ReadBytesBySS(void* buffer, uint32_t maximum, uint32_t, uint8_t stop,
                                 uint32_t* got) override {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    brisa::LinkState state = brisa::kLinkTimeout;
    while (done < maximum) {
      if (pending_.empty()) {
        const brisa::LinkState next = Next();
        if (next != brisa::kLinkDone) {
          state = next;
          break;
        }
      }
      out[done] = static_cast<uint8_t>(pending_.front());
      pending_.erase(0, 1);
      if (out[done++] == stop) {
        state = brisa::kLinkDone;
        break;
      }
    }
    if (got != nullptr) *got = done;
    return state;
  }
  brisa::LinkState WriteBytes(const void* data, uint32_t count, uint32_t) override {
    if (lost_) return brisa::kLinkDisconnected;
    sent_.assign(static_cast<const char*>(data), count);
    return brisa::kLinkDone;
  }
  void PurgeInput() override { pending_.clear(); }
  int GetBytesReceived() override {
    return count_unknown_ || lost_ ? -1 : static_cast<int>(pending_.size());
  }
  void SetILinkArrival(brisa::ILinkArrival*) override {}
  const std::string& sent() const { return sent_; }

 private:
  brisa::LinkState Next() {
    if (lost_) return brisa::kLinkDisconnected;
    if (steps_.empty()) return brisa::kLinkTimeout;
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.kind == Step::kSilence) return brisa::kLinkTimeout;
    if (step.kind == Step::kHangUp) {
      lost_ = true;
      return brisa::kLinkDisconnected;
    }
    pending_ += step.bytes;
    return pending_.empty() ? brisa::kLinkTimeout : brisa::kLinkDone;
  }

  std::string pending_;
  std::deque<Step> steps_;
  bool count_unknown_ = false;
  bool lost_ = false;
  std::string sent_;
};

struct Events {
  static void Notify(int event, void* user) { static_cast<Events*>(user)->raised.push_back(event); }
  std::vector<int> raised;
};

std::string Text(fuzz::Input& input) {
  const auto bytes = input.Take(input.U8());
  return std::string(bytes.begin(), bytes.end());
}

// The parameter taken must be the kept message's text between its first blank and its '+'.
void CheckParameter(const std::string& parameter, const std::string& kept, const char* keyword) {
  if (parameter.empty()) return;
  FUZZ_CHECK(kept.find(keyword) != std::string::npos);
  FUZZ_CHECK(kept.back() == '+');
  const size_t blank = kept.find(' ');
  FUZZ_CHECK(kept.compare(blank + 1, parameter.size(), parameter) == 0);
  FUZZ_CHECK(blank + 1 + parameter.size() + 1 == kept.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::testing::InstalledFakeClock clock;
  fuzz::Input input(data, size);
  const int family = input.U8() % 4;
  std::unique_ptr<CHandlerLink> handler;
  int last_event = 5;
  switch (family) {
    case 0:
      handler = std::make_unique<station::handler::CEmaxHandler>();
      break;
    case 1:
      handler = std::make_unique<station::handler::CEmaxSortingHandler>();
      break;
    case 2:
      handler = std::make_unique<station::handler::CHT3309Handler>();
      last_event = 6;
      break;
    default:
      handler = std::make_unique<station::handler::CHT3312Handler>();
      last_event = 7;
      break;
  }
  ScriptedLink link;
  Events events;
  handler->SetLinkIO(&link);
  handler->log().EnableLLog(false);
  handler->SetNotify(&Events::Notify, &events);

  for (int arrival = 0; arrival < 32 && !input.Rest().empty(); ++arrival) {
    const uint8_t control = input.U8();
    std::string bytes = Text(input);
    std::deque<Step> steps;
    for (int i = control >> 4; i > 0; --i) {
      const uint8_t kind = input.U8() % 3;
      steps.push_back({static_cast<Step::Kind>(kind), kind == Step::kMore ? Text(input) : ""});
    }
    link.Arrive(std::move(bytes), std::move(steps), (control & 2) != 0);
    handler->LinkArrival(&link, (control & 1) != 0 ? brisa::kLinkDisconnected : brisa::kLinkDone);
    for (int event : events.raised) {
      FUZZ_CHECK(event >= 0 && event <= last_event);
      FUZZ_CHECK(event != station::handler::kEventMalformed || family == 3);
    }

    const std::string kept = handler->GetKeptMessage();
    FUZZ_CHECK(kept.empty() || kept[0] == '@');
    const std::string start = handler->GetStartTestParam();
    CheckParameter(start, kept, "@START_TEST ");
    std::string answer;
    if (family <= 1) {
      auto& emax = static_cast<station::handler::CEmaxFamilyHandler&>(*handler);
      CheckParameter(emax.GetDownloadIniName(), kept, "@DOWNLOAD_INI ");
      if (emax.SendDownloadIniDone(!start.empty()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.sent() ==
                   (start.empty() ? "@DOWNLOAD_INI_DONE 0+" : "@DOWNLOAD_INI_DONE 1+"));
      }
    } else if (family == 2) {
      auto& ht3309 = static_cast<station::handler::CHT3309Handler&>(*handler);
      CheckParameter(ht3309.GetDownloadName(), kept, "@AUTO_DOWNLOAD ");
      if (ht3309.SendTestDone(start.c_str()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.sent() == "@TEST_DONE " + start + "+");
      }
    } else {
      auto& ht3312 = static_cast<station::handler::CHT3312Handler&>(*handler);
      if (ht3312.SendStartDone(start.c_str()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.sent() == "@TEST_DONE " + start + "+");
      }
    }
    events.raised.clear();
  }
  return 0;
}
