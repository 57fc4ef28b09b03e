/*
 * Holds the EMAX dialect as a constant table that CHandlerLink's receive steps work from, and
 * builds the answers as '@' keyword, text and '+'. The base class does the reading, keeping and
 * sending; the classes here supply only keywords, texts and the link check wanted.
 */
#include "station/handler/emax_handler.h"

#include <string>

#include "handler_family.h"

namespace station::handler {

namespace {

// Each head is exactly 11 characters, the family's head length, which is why "@DOWNLOAD_I" is cut
// short and "@STOP_TEST+" already includes its '+'.
constexpr MessageRule kEmaxRules[] = {
    {"@START_TEST",
     MessageRule::kToPlus,
     64,
     nullptr,
     {{MessageCheck::kContains, {"@START_TEST "}, kFormatErrorLine},
      {MessageCheck::kLastIsPlus, {}, kNotPlusLine},
      // A site field in front of the ports belongs to another handler's dialect.
      {MessageCheck::kContainsNoneOf, {" 00 ", " 01 ", " 02 ", " 03 "}, kFormatErrorLine}},
     CEmaxFamilyHandler::kEventStartTest,
     false,
     true},
    {"@DOWNLOAD_I",
     MessageRule::kToPlus,
     256,
     nullptr,
     {{MessageCheck::kContains, {"@DOWNLOAD_INI "}, kFormatErrorLine},
      {MessageCheck::kLastIsPlus, {}, kNotPlusLine}},
     CEmaxFamilyHandler::kEventDownloadIni,
     false,
     true},
    {"@STOP_TEST+",
     MessageRule::kNoRest,
     0,
     nullptr,
     {},
     CEmaxFamilyHandler::kEventStopTest,
     true,
     true},
};

constexpr HandlerFamily kEmaxFamily = {
    11, 512, 10000, true, false, false, 1000, kEmaxRules, std::size(kEmaxRules)};

}  // namespace

// The base keeps a reference to the family, so the table must have static lifetime.
CEmaxFamilyHandler::CEmaxFamilyHandler() : CHandlerLink(kEmaxFamily, "EMAX_", "00000000") {}

std::string CEmaxFamilyHandler::GetDownloadIniName() {
  return ParameterOf("@DOWNLOAD_INI ");
}

brisa::LinkState CEmaxFamilyHandler::SendDownloadIniDone(bool ok) {
  // The null name selects the plain "no link" log line.
  return Send(std::string("@DOWNLOAD_INI_DONE ") + (ok ? "1+" : "0+"), {nullptr, false});
}

brisa::LinkState CEmaxHandler::SendTestDone(const char* results) {
  // The results must not be null, since they are appended as a C string.
  return Send(std::string("@TEST_DONE 00 ") + results + "+", {"SendTestDone", true});
}

brisa::LinkState CEmaxHandler::SendStartTestRes(const char* text) {
  return Send(std::string("@START_TEST_RES ") + text + "+", {"SendStartTestRes", true});
}

brisa::LinkState CEmaxSortingHandler::SendTestDone(const char* results) {
  return Send(std::string("@TEST_DONE ") + results + "+", {"SendTestDone", true});
}

}  // namespace station::handler
