/*
 * Decides whether a drive configuration can be simulated, stopping at the first problem and
 * leaving its text in `reason`. ValidateDriveConfig goes through the texts, the module tags, the
 * inquiry reply of four controller states, the flash dimensions, the NAND settings and last the
 * fault rules. CheckModuleTag and CheckFaultRule judge single values and need a non-null `reason`;
 * ValidateDriveConfig puts a scratch string in place of a null one before it calls them.
 */
#include <string>

#include "config_checks.h"
#include "sim/drive_config.h"
#include "sim/inquiry_reply.h"

namespace sim {

namespace {

constexpr size_t kVendorLength = 8;
constexpr size_t kMaxTextLength = 255;  // one length byte in the reply

bool CheckText(std::string_view name, std::string_view text, size_t max, std::string* reason) {
  if (text.size() > max) {
    *reason = std::string(name) + " \"" + std::string(text) + "\" is longer than " +
              std::to_string(max) + " bytes";
    return false;
  }
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      *reason = std::string(name) + " holds a control character";
      return false;
    }
  }
  return true;
}

}  // namespace

bool CheckModuleTag(std::string_view tag, std::string* reason) {
  bool good = tag.size() == 4;
  for (char c : tag) good = good && c > 0x20 && c < 0x7F && c != ',';
  if (!good) {
    *reason = "module tag \"" + std::string(tag) +
              "\" is not four printable characters without blank or comma";
  }
  return good;
}

bool CheckFaultRule(const FaultRule& rule, std::string* reason) {
  if (rule.tag != "*") {
    if (!CheckModuleTag(rule.tag, reason)) return false;
    // A module tag may hold these two characters but a fault rule's may not: "AB:1" passes
    // CheckModuleTag and is refused here.
    if (rule.tag.find_first_of(":=") != std::string::npos) {
      *reason = "fault tag \"" + rule.tag + "\" holds ':' or '='";
      return false;
    }
  }
  if (rule.effect == FaultEffect::kOsError && rule.os_error == 0) {
    *reason = "a fault with an operating-system error needs a nonzero code";
    return false;
  }
  return true;
}

bool ValidateDriveConfig(const DriveConfig& config, std::string* reason) {
  std::string scratch;
  if (reason == nullptr) reason = &scratch;
  if (!CheckText("model", config.model, kMaxTextLength, reason) ||
      !CheckText("vendor", config.vendor, kVendorLength, reason) ||
      !CheckText("trailing text", config.trailing, kMaxTextLength, reason)) {
    return false;
  }
  for (const std::string& tag : config.extra_modules) {
    if (!CheckModuleTag(tag, reason)) return false;
  }
  // The reply is encoded only to learn whether it can be; the bytes are thrown away. Each state is
  // tried, because the drive may reach a state other than its first.
  for (ControllerState state : {ControllerState::kBootCode, ControllerState::kExecuteFirmware,
                                ControllerState::kSortingFirmware, ControllerState::kBooted}) {
    InquiryReplyBytes bytes;
    if (!EncodeInquiryReply(InquiryReplyOf(config, state), &bytes, reason)) {
      *reason = "in state " + std::string(ControllerStateName(state)) + ": " + *reason;
      return false;
    }
  }
  const FlashGeometry& flash = config.flash;
  for (uint32_t dimension : {flash.channels, flash.chip_enables, flash.dies, flash.planes,
                             flash.blocks, flash.pages_per_block, flash.page_size}) {
    if (dimension == 0) {
      *reason = "a flash dimension is 0 (only the spare size may be)";
      return false;
    }
  }
  // Runs after the loop above, so the dimensions it is given are nonzero.
  if (!CheckNandConfig(flash, config.nand, reason)) return false;
  for (size_t i = 0; i < config.faults.size(); ++i) {
    if (!CheckFaultRule(config.faults[i], reason)) {
      *reason = "fault " + std::to_string(i + 1) + ": " + *reason;
      return false;
    }
  }
  return true;
}

}  // namespace sim
