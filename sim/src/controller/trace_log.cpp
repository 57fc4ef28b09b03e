#include "trace_log.h"

#include <charconv>

namespace sim {

namespace {

constexpr size_t kSenseKeyOffset = 2;
constexpr size_t kAscOffset = 12;
constexpr size_t kAscqOffset = 13;
// A trace line is far shorter; the tail read to find the last number holds at least one line.
constexpr std::streamoff kTailBytes = 4096;

std::string Hex(uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string{kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string_view DirectionName(platform::DataDirection direction) {
  switch (direction) {
    case platform::DataDirection::kIn:
      return "in";
    case platform::DataDirection::kOut:
      return "out";
    case platform::DataDirection::kNone:
      break;
  }
  return "none";
}

std::string Outcome(const Answer& answer) {
  switch (answer.kind) {
    case AnswerKind::kOsError:
      return "os error " + std::to_string(answer.os_error);
    case AnswerKind::kNoAnswer:
      return "no answer";
    case AnswerKind::kDone:
      break;
  }
  std::string text = "done status 0x" + Hex(answer.scsi_status);
  if (answer.sense.size() > kAscqOffset) {
    text += " sense " + Hex(answer.sense[kSenseKeyOffset] & 0x0F) + '/' +
            Hex(answer.sense[kAscOffset]) + '/' + Hex(answer.sense[kAscqOffset]);
  }
  return text;
}

// The number that starts the last complete line of the file; 0 for a new or empty file.
uint64_t LastSequence(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  std::streamoff size = in.tellg();
  std::streamoff start = size > kTailBytes ? size - kTailBytes : 0;
  in.seekg(start);
  std::string tail(static_cast<size_t>(size - start), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  size_t line_start = tail.rfind('\n');
  line_start = line_start == std::string::npos ? 0 : line_start + 1;
  uint64_t sequence = 0;
  std::from_chars(tail.data() + line_start, tail.data() + tail.size(), sequence);
  return sequence;
}

}  // namespace

std::string FormatTraceLine(uint64_t sequence, std::span<const uint8_t> block,
                            platform::DataDirection direction, size_t transfer_length,
                            const Answer& answer, std::string_view refusal) {
  std::string line = std::to_string(sequence) + ' ' + std::string(DirectionName(direction)) + ' ' +
                     std::to_string(transfer_length);
  for (uint8_t byte : block) line += ' ' + Hex(byte);
  line += ' ' + Outcome(answer);
  if (!refusal.empty()) line += " refused: " + std::string(refusal);
  return line;
}

std::unique_ptr<TraceLog> TraceLog::Open(const std::string& path, std::string* reason) {
  uint64_t last = LastSequence(path);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) {
    *reason = "cannot open " + path + " for the trace";
    return nullptr;
  }
  return std::make_unique<TraceLog>(std::move(out), last);
}

void TraceLog::Record(std::span<const uint8_t> block, platform::DataDirection direction,
                      size_t transfer_length, const Answer& answer, std::string_view refusal) {
  out_ << FormatTraceLine(++sequence_, block, direction, transfer_length, answer, refusal) << '\n';
  out_.flush();
}

}  // namespace sim
