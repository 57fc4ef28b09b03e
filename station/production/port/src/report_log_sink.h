#pragma once

#include "brisa/file_log.h"
#include "station/format/format_log.h"

namespace station::port {

// The level of the report log's error lines.
inline constexpr uint32_t kReportErrorLevel = 8;

// The port's report log as the formatters' log: lines reach it only while the port logs.
class ReportLogSink final : public FormatLog {
 public:
  explicit ReportLogSink(brisa::FileLog& log) : log_(log) {}
  void WriteLine(uint32_t level, const std::string& text) override {
    log_.LogMessage(level, "%s", text.c_str());
  }

 private:
  brisa::FileLog& log_;
};

}  // namespace station::port
