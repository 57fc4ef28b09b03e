#include "refusal_log.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "answers.h"
#include "command_block.h"
#include "sim/device_choices.h"
#include "sim/drive_counters.h"

namespace sim {

namespace {

constexpr uint8_t kCheckCondition = 0x02;

std::filesystem::path LogPath(const std::string& folder) {
  return std::filesystem::path(folder) / kRefusalLogName;
}

std::string Hex(uint8_t value) {
  char text[5];
  std::snprintf(text, sizeof(text), "0x%02X", value);
  return text;
}

}  // namespace

std::string RefusalKey(std::span<const uint8_t> cdb) {
  if (cdb.empty()) return "(empty block)";
  if (cdb[0] != kVendorOperationCode || cdb.size() < kVendorBlockSize) return "op " + Hex(cdb[0]);
  std::string key;
  for (size_t i = kTagOffset; i < kVendorBlockSize; ++i) {
    const char c = static_cast<char>(cdb[i]);
    key += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return key + "/" + std::to_string(cdb[2]);
}

bool IsRefusal(const Answer& answer) {
  if (answer.kind != AnswerKind::kDone || answer.scsi_status != kCheckCondition ||
      answer.sense.size() <= kAscqOffset) {
    return false;
  }
  const uint8_t key = answer.sense[kSenseKeyOffset] & 0x0F;
  return key == choice::kSenseKeyIllegalRequest || key == choice::kSenseKeyDataProtect ||
         (key == choice::kSenseKeyMediumError &&
          answer.sense[kAscOffset] == choice::kAscWriteError &&
          answer.sense[kAscqOffset] == choice::kAscqProgramRefused);
}

bool AppendRefusal(const std::string& folder, std::span<const uint8_t> cdb, std::string_view why,
                   std::string* reason) {
  std::ofstream out(LogPath(folder), std::ios::binary | std::ios::app);
  out << RefusalKey(cdb) << '\t' << why << '\n';
  out.flush();
  if (!out) {
    *reason = LogPath(folder).string() + " cannot be written";
    return false;
  }
  return true;
}

bool ReadRefusedCommands(const std::string& folder, std::map<std::string, uint64_t>* refused,
                         std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  refused->clear();
  std::error_code error;
  if (!std::filesystem::exists(LogPath(folder), error)) return true;
  std::ifstream in(LogPath(folder), std::ios::binary);
  if (!in) {
    *reason = LogPath(folder).string() + " cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ++(*refused)[line.substr(0, line.find('\t'))];
  }
  return true;
}

}  // namespace sim
