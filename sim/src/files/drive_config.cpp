/*
 * Judges drive configurations, whole or one value at a time, and explains the first refusal in
 * `reason`. ValidateDriveConfig runs the single checks in a fixed order: texts, module tags,
 * inquiry replies, disk size, flash geometry, NAND settings, fault rules. The reader of drive.ini
 * also calls the disk and geometry checks by themselves, to tie a refusal to a line of the file.
 * Nothing here changes the configuration. The single checks need non-null output pointers;
 * ValidateDriveConfig wraps its own in a Reason first.
 */
#include <algorithm>
#include <bit>
#include <iterator>
#include <string>
#include <utility>

#include "config_checks.h"
#include "reason.h"
#include "sim/drive_config.h"
#include "sim/inquiry_reply.h"

namespace sim {

namespace {

constexpr size_t kVendorLength = 8;
constexpr size_t kMaxTextLength = 255;  // one length byte in the reply

// The limit counts bytes, not characters, and a text of exactly `max` bytes passes: a vendor of 8
// bytes is accepted, one of 9 is not. An empty text passes too.
bool CheckText(std::string_view name, std::string_view text, size_t max, std::string* reason) {
  if (text.size() > max) {
    *reason = std::string(name) + " \"" + std::string(text) + "\" is longer than " +
              std::to_string(max) + " bytes";
    return false;
  }
  for (char c : text) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative where char
    // is signed.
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
  // Bytes from 0x80 up fail whichever way char is signed: as negative values they miss the lower
  // bound, as positive ones the upper.
  for (char c : tag) good = good && c > 0x20 && c < 0x7F && c != ',';
  if (!good) {
    *reason = "module tag \"" + std::string(tag) +
              "\" is not four printable characters without blank or comma";
  }
  return good;
}

// The first two checks are about fields that do not fit together, the later ones about the value
// of a single field. A rule for a target other than kVendor skips the tag checks, so its tag may
// hold anything.
bool CheckFaultRule(const FaultRule& rule, std::string* reason) {
  if (rule.target != FaultTarget::kVendor && rule.function) {
    *reason = "only a module tag takes a function code";
    return false;
  }
  if (rule.target == FaultTarget::kFile && rule.effect == FaultEffect::kCorruptData) {
    *reason = "a file operation has no data to corrupt";
    return false;
  }
  // "*" is exempt because it is shorter than the four characters CheckModuleTag demands. The extra
  // ban on ':' and '=' covers characters that CheckModuleTag lets through.
  if (rule.target == FaultTarget::kVendor && rule.tag != "*") {
    if (!CheckModuleTag(rule.tag, reason)) return false;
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

// The partition manager keeps its reserved blocks at the end of the disk: a smaller disk has no
// room for a partition.
bool CheckLbaSectors(uint32_t sectors, uint32_t unit, std::string* reason) {
  // Zero has to be caught first: any disk with at least one sector would pass the comparison
  // below.
  if (unit == 0) {
    *reason = "pm_unit 0: the partition manager's allocation unit is at least one block";
    return false;
  }
  // Equality is refused, since the reserved blocks would then fill the disk. With a unit of 2048,
  // 2048 sectors fail and 2049 pass.
  if (sectors > unit) return true;
  *reason = "lba_sectors " + std::to_string(sectors) + " leaves no block besides the " +
            std::to_string(unit) + " reserved ones";
  return false;
}

// The checks run from single dimensions to combinations, and the first failure decides `key`. When
// a combination is too large, the key names just one of the values involved, so the reason spells
// out the computed total.
bool CheckFlashGeometry(const FlashGeometry& flash, std::string* key, std::string* reason) {
  // Returns false in every case, so that a check can report and leave in one return statement.
  auto refuse = [&](const char* name, uint32_t value, const std::string& why) {
    *key = name;
    *reason = "[flash] " + std::string(name) + " = " + std::to_string(value) + ": " + why;
    return false;
  };
  auto range = [](uint32_t low, uint32_t high) {
    return "no controller drives other than " + std::to_string(low) + " to " + std::to_string(high);
  };
  for (const auto& [name, value] : {std::pair{"channels", flash.channels},
                                    {"chip_enables", flash.chip_enables},
                                    {"dies", flash.dies},
                                    {"planes", flash.planes},
                                    {"blocks", flash.blocks},
                                    {"pages_per_block", flash.pages_per_block},
                                    {"page_size", flash.page_size}}) {
    // With zero ruled out for all seven dimensions, the checks below need to test little more than
    // upper limits.
    if (value == 0) {
      return refuse(name, value, "a flash dimension is 0 (only the spare size may be)");
    }
  }
  if (flash.channels > choice::kMaxFlashChannels) {
    return refuse("channels", flash.channels, range(1, choice::kMaxFlashChannels) + " channels");
  }
  if (flash.chip_enables > choice::kMaxFlashChipEnablesPerChannel) {
    return refuse("chip_enables", flash.chip_enables,
                  range(1, choice::kMaxFlashChipEnablesPerChannel) + " chip enables a channel");
  }
  // Channels and chip enables can each be within their own limit while their product is over the
  // limit for the whole controller.
  if (flash.channels * flash.chip_enables > choice::kMaxFlashChipEnables) {
    return refuse("chip_enables", flash.chip_enables,
                  std::to_string(flash.channels * flash.chip_enables) +
                      " chip enables in all; no controller drives more than " +
                      std::to_string(choice::kMaxFlashChipEnables));
  }
  if (std::find(std::begin(choice::kFlashPlaneCounts), std::end(choice::kFlashPlaneCounts),
                flash.planes) == std::end(choice::kFlashPlaneCounts)) {
    return refuse("planes", flash.planes, "a flash has 1, 2 or 4 planes");
  }
  if (flash.dies > choice::kMaxFlashDies) {
    return refuse("dies", flash.dies, range(1, choice::kMaxFlashDies) + " dies a chip enable");
  }
  // The chip enable's block numbers: each die from the next power of two of its blocks.
  uint64_t stride = flash.blocks;
  // Widening to 64 bits first matters: a block count above 2^31 has no next power of two in 32
  // bits. A single die needs no rounding, as no other die follows it.
  if (flash.dies > 1) stride = std::bit_ceil(uint64_t{flash.blocks});
  // Only the dies before the last take a full stride. Two dies of 1000 blocks have a stride of
  // 1024 and need 1024 + 1000 = 2024 numbers, though they hold 2000 blocks.
  const uint64_t numbers = flash.dies == 0 ? 0 : stride * (flash.dies - 1) + flash.blocks;
  if (numbers > choice::kMaxFlashBlocksPerChipEnable) {
    return refuse("blocks", flash.blocks,
                  std::to_string(numbers) +
                      " block numbers a chip enable (each die from the next power of two of its "
                      "blocks); the block bitmap holds " +
                      std::to_string(choice::kMaxFlashBlocksPerChipEnable));
  }
  if (flash.pages_per_block > choice::kMaxFlashPagesPerBlock) {
    return refuse("pages_per_block", flash.pages_per_block,
                  range(1, choice::kMaxFlashPagesPerBlock) + " pages a block");
  }
  if (flash.page_size < choice::kMinFlashPageSize || flash.page_size > choice::kMaxFlashPageSize ||
      flash.page_size % choice::kFlashPageUnit != 0) {
    return refuse("page_size", flash.page_size,
                  "a page is whole " + std::to_string(choice::kFlashPageUnit) + "-byte sectors, " +
                      std::to_string(choice::kMinFlashPageSize) + " to " +
                      std::to_string(choice::kMaxFlashPageSize) + " bytes");
  }
  // Empty IDs pass. If both are too long, the first one is named.
  if (flash.chip_id.size() > choice::kNandMaxIdLength ||
      flash.second_chip_id.size() > choice::kNandMaxIdLength) {
    *key = flash.chip_id.size() > choice::kNandMaxIdLength ? "chip_id" : "second_chip_id";
    *reason = "[flash] " + *key + ": a chip answers at most " +
              std::to_string(choice::kNandMaxIdLength) + " ID bytes";
    return false;
  }
  // The second part takes the last chip enable, so a first ID and at least two chip enables a
  // channel have to be there.
  if (!flash.second_chip_id.empty() && (flash.chip_id.empty() || flash.chip_enables < 2)) {
    *key = "second_chip_id";
    *reason =
        "[flash] second_chip_id: a second part sits on the last of two or more chip "
        "enables beside chips of the first (chip_id not none)";
    return false;
  }
  // Comes after the page size check, so the limit is taken from an accepted page. A spare size of
  // 0 passes, as does one equal to the limit.
  if (flash.spare_size > flash.page_size / choice::kMaxFlashSpareDivisor) {
    return refuse("spare_size", flash.spare_size,
                  "more than a quarter of the " + std::to_string(flash.page_size) +
                      "-byte page; no flash has that much spare");
  }
  return true;
}

bool ValidateDriveConfig(const DriveConfig& config, std::string* reason_out) {
  Reason reason(reason_out);
  if (!CheckText("model", config.model, kMaxTextLength, reason) ||
      !CheckText("vendor", config.vendor, kVendorLength, reason) ||
      !CheckText("trailing text", config.trailing, kMaxTextLength, reason)) {
    return false;
  }
  for (const std::string& tag : config.extra_modules) {
    if (!CheckModuleTag(tag, reason)) return false;
  }
  for (ControllerState state : {ControllerState::kBootCode, ControllerState::kExecuteFirmware,
                                ControllerState::kSortingFirmware, ControllerState::kBooted}) {
    InquiryReplyBytes bytes;
    // A trial encoding whose bytes are discarded. It catches texts that pass their own limits but
    // do not fit a reply together in some state.
    if (!EncodeInquiryReply(InquiryReplyOf(config, state), &bytes, reason)) {
      *reason = "in state " + std::string(ControllerStateName(state)) + ": " + *reason;
      return false;
    }
  }
  if (!CheckLbaSectors(config.lba_sectors, config.pm_unit, reason)) return false;
  // Filled by the geometry check but not used here, as the reason already names the key.
  std::string key;
  if (!CheckFlashGeometry(config.flash, &key, reason)) return false;
  // Has to follow the geometry check, so that the NAND settings are judged against a geometry
  // already accepted.
  if (!CheckNandConfig(config.flash, config.nand, reason)) return false;
  for (size_t i = 0; i < config.faults.size(); ++i) {
    if (!CheckFaultRule(config.faults[i], reason)) {
      *reason = "fault " + std::to_string(i + 1) + ": " + *reason;
      return false;
    }
  }
  return true;
}

}  // namespace sim
