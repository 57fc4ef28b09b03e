/*
 * Turns the text of a fault rule, TARGET=EFFECT with optional skip and count, into a FaultRule and
 * back. ParseFaultRule splits at the equals sign, hands the halves to ParseFaultTarget and
 * ParseFaultEffect, reads the options and has the finished rule checked as a whole. The helpers
 * describe only the problem, and the rule's text is put in front of it at the end. FormatFaultRule
 * writes the same notation, so a change to a keyword has to be made on both sides.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "config_checks.h"
#include "number_text.h"
#include "reason.h"
#include "sim/drive_config.h"

namespace sim {

namespace {

// Returns false so that callers can report and leave in one statement.
bool Fail(std::string* reason, std::string_view text, const std::string& what) {
  *reason = "fault rule \"" + std::string(text) + "\": " + what;
  return false;
}

// Three characters hold two digits and the terminator, which is enough for every uint8_t.
std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// "A-B" or "A": the first and last block, inclusive.
bool ParseBlockRange(std::string_view text, FaultRule* rule, std::string* problem) {
  const size_t dash = text.find('-');
  // Without a dash, substr takes the whole text and the single block becomes both ends: "7" gives
  // 7 to 7.
  std::optional<uint32_t> first = ParseUnsigned(text.substr(0, dash));
  std::optional<uint32_t> last =
      dash == std::string_view::npos ? first : ParseUnsigned(text.substr(dash + 1));
  if (!first || !last) {
    *problem = "a block range is FIRST-LAST or one block, e.g. lba:2048-4095";
    return false;
  }
  // Keeps first_lba at or below last_lba, which the overlap test in the fault injector relies on.
  if (*last < *first) {
    *problem = "the block range ends before it starts";
    return false;
  }
  rule->first_lba = *first;
  rule->last_lba = *last;
  return true;
}

// "K/A/Q", each two hex digits.
bool ParseSense(std::string_view text, std::array<uint8_t, 3>* sense) {
  // The size is tested first, so the fixed positions exist. In "03/11/00" the slashes are at 2 and
  // 5 and the pairs start at 0, 3 and 6.
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  for (size_t i = 0; i < 3; ++i) {
    // The prefix has the pair read as hexadecimal, so "11" gives 17.
    std::optional<uint32_t> value = ParseUnsigned("0x" + std::string(text.substr(i * 3, 2)), 0xFF);
    if (!value) return false;
    (*sense)[i] = static_cast<uint8_t>(*value);
  }
  return true;
}

}  // namespace

// Fills the rule as it goes and may leave it half set on failure, so callers should pass one they
// can throw away. The keywords are tried before module tags, so a module tagged with one of these
// words could not be named here.
bool ParseFaultTarget(std::string_view text, FaultRule* rule, std::string* problem) {
  const size_t colon = text.find(':');
  const std::string_view word = text.substr(0, colon);
  const std::string_view rest =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (word == "op") {
    std::optional<uint32_t> operation = ParseUnsigned(rest, 0xFF);
    if (colon == std::string_view::npos || !operation) {
      *problem = "op needs an operation code from 0 to 255, e.g. op:0x28";
      return false;
    }
    rule->target = FaultTarget::kOperation;
    rule->operation = static_cast<uint8_t>(*operation);
    return true;
  }
  if (word == "lba" || word == "read" || word == "write") {
    rule->target = FaultTarget::kBlocks;
    rule->access = word == "read"    ? BlockAccess::kRead
                   : word == "write" ? BlockAccess::kWrite
                                     : BlockAccess::kReadOrWrite;
    if (colon == std::string_view::npos) {
      *problem = std::string(word) + " needs a block range, e.g. " + std::string(word) + ":0-63";
      return false;
    }
    return ParseBlockRange(rest, rule, problem);
  }
  if (word == "file") {
    rule->target = FaultTarget::kFile;
    // A bare "file" sets no operation, and the injector takes an empty one as matching every file
    // operation.
    if (colon == std::string_view::npos) return true;
    if (std::find(kFileOperations.begin(), kFileOperations.end(), rest) == kFileOperations.end()) {
      std::string names;
      for (std::string_view name : kFileOperations)
        names += (names.empty() ? "" : ", ") + std::string(name);
      *problem = "file operation \"" + std::string(rest) + "\" is none of " + names;
      return false;
    }
    rule->file_operation = std::string(rest);
    return true;
  }
  // Any other word is taken as a module tag without a check here. "INQU:0" sets tag INQU and
  // function 0, while "INQU" alone leaves the function unset and so matches all of that module's
  // functions.
  rule->target = FaultTarget::kVendor;
  rule->tag = std::string(word);
  if (colon != std::string_view::npos) {
    std::optional<uint32_t> function = ParseUnsigned(rest, 0xFF);
    if (!function) {
      *problem = "function code must be a number from 0 to 255";
      return false;
    }
    rule->function = static_cast<uint8_t>(*function);
  }
  return true;
}

// Prefixes are cut off by their length, 6 for "error:" and "sense:" and 8 for "corrupt:", so a
// changed keyword needs its number changed too.
bool ParseFaultEffect(std::string_view effect, FaultRule* rule, std::string* problem) {
  if (effect == "noanswer") {
    rule->effect = FaultEffect::kNoAnswer;
  } else if (effect == "removed") {
    rule->effect = FaultEffect::kRemoved;
  } else if (effect == "busy") {
    rule->effect = FaultEffect::kStuckBusy;
  } else if (effect.starts_with("error:")) {
    std::optional<uint32_t> code = ParseUnsigned(effect.substr(6));
    // Zero is refused along with text that is no number, so an error rule always carries a nonzero
    // code.
    if (!code || *code == 0) {
      *problem = "error needs a nonzero code, e.g. error:121";
      return false;
    }
    rule->effect = FaultEffect::kOsError;
    rule->os_error = *code;
  } else if (effect.starts_with("corrupt:")) {
    std::optional<uint32_t> byte = ParseUnsigned(effect.substr(8));
    if (!byte) {
      *problem = "corrupt needs a byte offset, e.g. corrupt:11";
      return false;
    }
    rule->effect = FaultEffect::kCorruptData;
    rule->corrupt_byte = *byte;
  } else if (effect.starts_with("sense:")) {
    if (!ParseSense(effect.substr(6), &rule->sense)) {
      *problem = "sense needs key, ASC and ASCQ as hex pairs, e.g. sense:03/11/00";
      return false;
    }
    rule->effect = FaultEffect::kCheckCondition;
  } else {
    *problem =
        "effect must be error:CODE, noanswer, corrupt:BYTE, sense:K/A/Q, removed or busy, not \"" +
        std::string(effect) + "\"";
    return false;
  }
  return true;
}

// For a module rule this gives the tag alone; FormatFaultRule adds the function code.
std::string FaultTargetText(const FaultRule& rule) {
  switch (rule.target) {
    case FaultTarget::kOperation:
      return "op:0x" + Hex2(rule.operation);
    case FaultTarget::kBlocks: {
      const char* word = rule.access == BlockAccess::kRead    ? "read:"
                         : rule.access == BlockAccess::kWrite ? "write:"
                                                              : "lba:";
      return word + std::to_string(rule.first_lba) + "-" + std::to_string(rule.last_lba);
    }
    case FaultTarget::kFile:
      return rule.file_operation.empty() ? "file" : "file:" + rule.file_operation;
    case FaultTarget::kVendor:
      break;
  }
  return rule.tag;
}

std::string FaultEffectText(const FaultRule& rule) {
  switch (rule.effect) {
    case FaultEffect::kNoAnswer:
      return "noanswer";
    case FaultEffect::kCorruptData:
      return "corrupt:" + std::to_string(rule.corrupt_byte);
    case FaultEffect::kCheckCondition:
      return "sense:" + Hex2(rule.sense[0]) + "/" + Hex2(rule.sense[1]) + "/" + Hex2(rule.sense[2]);
    case FaultEffect::kRemoved:
      return "removed";
    case FaultEffect::kStuckBusy:
      return "busy";
    case FaultEffect::kOsError:
      break;
  }
  return "error:" + std::to_string(rule.os_error);
}

// Works on a local rule and moves it out only after every check, so the caller's rule is untouched
// on failure.
bool ParseFaultRule(std::string_view text, FaultRule* rule, std::string* reason_out) {
  Reason reason(reason_out);
  FaultRule parsed;
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return Fail(reason, text,
                "expected TARGET=EFFECT, e.g. INQU=error:121 or read:0-63=sense:03/11/00");
  }
  std::string problem;
  if (!ParseFaultTarget(text.substr(0, equals), &parsed, &problem)) {
    return Fail(reason, text, problem);
  }
  // The first part is the effect and the rest are options in any order. If an option is repeated,
  // the last one stands.
  std::vector<std::string> parts = SplitList(text.substr(equals + 1));
  if (parts.empty()) return Fail(reason, text, "no effect after '='");
  if (!ParseFaultEffect(parts.front(), &parsed, &problem)) return Fail(reason, text, problem);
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
    // Reads from behind the colon: in "skip:2" it is at 4, so the number starts at 5.
    std::optional<uint32_t> value = ParseUnsigned(part.substr(part.find(':') + 1));
    if (!value) return Fail(reason, text, "\"" + std::string(part) + "\" needs a number");
    *field = *value;
  }
  // Comes last because it needs the target, effect and options together.
  if (!CheckFaultRule(parsed, &problem)) return Fail(reason, text, problem);
  *rule = std::move(parsed);
  return true;
}

// Skip and count are left out when zero, which the injector takes as no skipping and no limit. Tag
// NAND, function 5, error 121 and skip 2 give "NAND:5=error:121,skip:2".
std::string FormatFaultRule(const FaultRule& rule) {
  std::string text = FaultTargetText(rule);
  if (rule.target == FaultTarget::kVendor && rule.function) {
    text += ':' + std::to_string(*rule.function);
  }
  text += '=';
  text += FaultEffectText(rule);
  if (rule.skip != 0) text += ",skip:" + std::to_string(rule.skip);
  if (rule.count != 0) text += ",count:" + std::to_string(rule.count);
  return text;
}

}  // namespace sim
