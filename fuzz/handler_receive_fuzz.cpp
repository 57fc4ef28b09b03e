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
#include "station/handler/testing/scripted_link.h"

namespace {

using station::handler::CHandlerLink;

using station::handler::testing::ScriptedLink;
using Step = ScriptedLink::Step;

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
      const uint8_t kind = input.U8() % 4;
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
    if (family <= 1) {
      auto& emax = static_cast<station::handler::CEmaxFamilyHandler&>(*handler);
      CheckParameter(emax.GetDownloadIniName(), kept, "@DOWNLOAD_INI ");
      if (emax.SendDownloadIniDone(!start.empty()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.writes.back() ==
                   (start.empty() ? "@DOWNLOAD_INI_DONE 0+" : "@DOWNLOAD_INI_DONE 1+"));
      }
    } else if (family == 2) {
      auto& ht3309 = static_cast<station::handler::CHT3309Handler&>(*handler);
      CheckParameter(ht3309.GetDownloadName(), kept, "@AUTO_DOWNLOAD ");
      if (ht3309.SendTestDone(start.c_str()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.writes.back() == "@TEST_DONE " + start + "+");
      }
    } else {
      auto& ht3312 = static_cast<station::handler::CHT3312Handler&>(*handler);
      if (ht3312.SendStartDone(start.c_str()) == brisa::kLinkDone) {
        FUZZ_CHECK(link.writes.back() == "@TEST_DONE " + start + "+");
      }
    }
    events.raised.clear();
    link.writes.clear();
  }
  return 0;
}
