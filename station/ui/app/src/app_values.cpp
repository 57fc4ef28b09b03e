// The station-wide values the window and the ports read from the application object.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "station/ui/ostrel_app.h"

namespace station::ui {
namespace {

// The caption's template; "%s" takes SETTING.SET's model text.
constexpr std::string_view kVersionTemplate = "Kestrova %s Ostrel V1.0.1.14 (2015/01/23)";

// Places of the version record's texts.
constexpr size_t kEncryptionOffset = 0;
constexpr size_t kEncryptionSize = 32;
constexpr size_t kVersionOffset = 32;
constexpr size_t kVersionSize = 16;
constexpr size_t kDateOffset = 48;
constexpr size_t kDateSize = 16;
static_assert(kEncryptionOffset + kEncryptionSize == kVersionOffset);
static_assert(kVersionOffset + kVersionSize == kDateOffset);
static_assert(kDateOffset + kDateSize <= station::port::kStationRunInfoSize);

// The text between the first `open` and the next character of `close` (or the end).
std::string_view Between(std::string_view text, char open, std::string_view close) {
  const size_t start = text.find(open);
  if (start == std::string_view::npos) return {};
  const std::string_view rest = text.substr(start + 1);
  return rest.substr(0, rest.find_first_of(close));
}

// Copies the text up to its first zero, cut to `size` bytes; the rest stays zero.
void PutText(station::port::StationRunInfo& record, size_t offset, size_t size,
             std::string_view text) {
  const size_t length = std::min({text.size(), size, text.find('\0')});
  std::memcpy(record.bytes + offset, text.data(), length);
}

}  // namespace

std::string COstrelApp::GetVersionTitle() const {
  const size_t at = kVersionTemplate.find("%s");
  return std::string(kVersionTemplate.substr(0, at)) + values_.title +
         std::string(kVersionTemplate.substr(at + 2));
}

station::port::StationRunInfo COstrelApp::GetVersionRecord() const {
  station::port::StationRunInfo record{};
  PutText(record, kEncryptionOffset, kEncryptionSize, values_.Encryption);
  PutText(record, kVersionOffset, kVersionSize, Between(kVersionTemplate, 'V', " "));
  PutText(record, kDateOffset, kDateSize, Between(kVersionTemplate, '(', ")"));
  return record;
}

station::UiLanguage COstrelApp::Language() const {
  return station::UiLanguageFromIndex(language_.load());
}

int32_t COstrelApp::ForceBlock() const {
  return config_.GetForceBlock(values_.title);
}

std::string COstrelApp::SettingFilePath() const {
  const std::lock_guard<std::mutex> held(setting_path_lock_);
  return setting_path_;
}

void COstrelApp::SetSettingFilePath(const std::string& path) {
  {
    const std::lock_guard<std::mutex> held(setting_path_lock_);
    setting_path_ = path;
  }
  config_.SetSettingFilePath(path);
}

bool COstrelApp::SetAutoDetect(int32_t value) {
  values_.AutoDetect = value;
  config_.SetAutoDetect(value);
  return true;
}

bool COstrelApp::SetAutoMP(int32_t value) {
  values_.AutoMP = value;
  config_.SetAutoMP(value);
  return true;
}

bool COstrelApp::SetResetConfigHub(int32_t value) {
  values_.ResetConfigHub = value;
  config_.SetResetConfigHub(value);
  return true;
}

bool COstrelApp::SetCheckDQS(bool flag) {
  values_.CheckDQS = flag;
  config_.SetCheckDQS(flag);
  return true;
}

}  // namespace station::ui
