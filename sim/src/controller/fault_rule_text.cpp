#include <string>

#include "config_checks.h"
#include "number_text.h"
#include "reason.h"
#include "sim/drive_config.h"

namespace sim {

namespace {

bool Fail(std::string* reason, std::string_view text, const std::string& what) {
  *reason = "fault rule \"" + std::string(text) + "\": " + what;
  return false;
}

}  // namespace

std::string FaultEffectText(const FaultRule& rule) {
  switch (rule.effect) {
    case FaultEffect::kNoAnswer:
      return "noanswer";
    case FaultEffect::kCorruptData:
      return "corrupt:" + std::to_string(rule.corrupt_byte);
    case FaultEffect::kOsError:
      break;
  }
  return "error:" + std::to_string(rule.os_error);
}

bool ParseFaultRule(std::string_view text, FaultRule* rule, std::string* reason_out) {
  Reason reason(reason_out);
  FaultRule parsed;
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return Fail(reason, text, "expected TAG[:FN]=EFFECT");
  }
  std::string_view target = text.substr(0, equals);
  size_t colon = target.find(':');
  parsed.tag = std::string(target.substr(0, colon));
  if (colon != std::string_view::npos) {
    std::optional<uint32_t> function = ParseUnsigned(target.substr(colon + 1), 0xFF);
    if (!function) return Fail(reason, text, "function code must be a number from 0 to 255");
    parsed.function = static_cast<uint8_t>(*function);
  }
  std::vector<std::string> parts = SplitList(text.substr(equals + 1));
  if (parts.empty()) return Fail(reason, text, "no effect after '='");
  const std::string& effect = parts.front();
  if (effect == "noanswer") {
    parsed.effect = FaultEffect::kNoAnswer;
  } else if (effect.starts_with("error:")) {
    std::optional<uint32_t> code = ParseUnsigned(std::string_view(effect).substr(6));
    if (!code || *code == 0)
      return Fail(reason, text, "error needs a nonzero code, e.g. error:121");
    parsed.effect = FaultEffect::kOsError;
    parsed.os_error = *code;
  } else if (effect.starts_with("corrupt:")) {
    std::optional<uint32_t> byte = ParseUnsigned(std::string_view(effect).substr(8));
    if (!byte) return Fail(reason, text, "corrupt needs a byte offset, e.g. corrupt:11");
    parsed.effect = FaultEffect::kCorruptData;
    parsed.corrupt_byte = *byte;
  } else {
    return Fail(reason, text,
                "effect must be error:CODE, noanswer or corrupt:BYTE, not \"" + effect + "\"");
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    uint32_t* field = nullptr;
    if (part.starts_with("skip:")) {
      field = &parsed.skip;
    } else if (part.starts_with("count:")) {
      field = &parsed.count;
    } else {
      return Fail(reason, text, "expected skip:K or count:N, not \"" + std::string(part) + "\"");
    }
    std::optional<uint32_t> value = ParseUnsigned(part.substr(part.find(':') + 1));
    if (!value) return Fail(reason, text, "\"" + std::string(part) + "\" needs a number");
    *field = *value;
  }
  std::string problem;
  if (!CheckFaultRule(parsed, &problem)) return Fail(reason, text, problem);
  *rule = std::move(parsed);
  return true;
}

std::string FormatFaultRule(const FaultRule& rule) {
  std::string text = rule.tag;
  if (rule.function) text += ':' + std::to_string(*rule.function);
  text += '=';
  text += FaultEffectText(rule);
  if (rule.skip != 0) text += ",skip:" + std::to_string(rule.skip);
  if (rule.count != 0) text += ",count:" + std::to_string(rule.count);
  return text;
}

}  // namespace sim
