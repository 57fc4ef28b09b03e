/*
 * Matches commands and file operations against the fault rules and keeps a counter for each rule.
 * Check and CheckFile differ only in the match they hand to Fire, which counts, picks the rule
 * that takes effect and sets a corruption aside. FaultAnswer then turns a fired rule into an
 * answer where its effect is one.
 */
#include "fault_injector.h"

#include "answers.h"
#include "platform/byte_order.h"

namespace sim {

namespace {

constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kWrite10 = 0x2A;

// Whether a READ(10) or WRITE(10) of the rule's kind touches a block of its range.
bool TouchesBlocks(const FaultRule& rule, const CommandBlock& block) {
  const uint8_t operation = block.operation_code();
  const bool read = operation == kRead10 && rule.access != BlockAccess::kWrite;
  const bool write = operation == kWrite10 && rule.access != BlockAccess::kRead;
  if ((!read && !write) || block.bytes().size() < 10) return false;
  const uint64_t first = platform::GetBe32(block.bytes().data() + 2);
  const uint32_t length = platform::GetBe16(block.bytes().data() + 7);
  // The two ranges overlap: a read of 8 blocks at 60 covers 60 to 67 and touches a rule for
  // 64-127. The 64-bit start keeps the sum from wrapping at the last block.
  return length != 0 && first <= rule.last_lba && first + length - 1 >= rule.first_lba;
}

bool Matches(const FaultRule& rule, const CommandBlock& block) {
  switch (rule.target) {
    case FaultTarget::kOperation:
      return !block.bytes().empty() && block.operation_code() == rule.operation;
    case FaultTarget::kBlocks:
      return TouchesBlocks(rule, block);
    case FaultTarget::kFile:
      return false;
    case FaultTarget::kVendor:
      break;
  }
  // The tag "*" skips both tests, so it also matches standard commands.
  if (rule.tag != "*" && (!block.IsVendorCommand() || block.tag() != rule.tag)) return false;
  return !rule.function || *rule.function == block.function_code();
}

}  // namespace

FaultInjector::FaultInjector(std::vector<FaultRule> rules, std::vector<FaultCounter> counters)
    : rules_(std::move(rules)), counters_(std::move(counters)) {
  counters_.resize(rules_.size());
}

template <typename MatchesRule>
const FaultRule* FaultInjector::Fire(const MatchesRule& matches, bool* counted) {
  *counted = false;
  corruption_.reset();
  const FaultRule* fired = nullptr;
  // The loop goes on after a rule has fired, so that later matching rules still count the command.
  // With skip 2 and count 1, the third match fires and the fourth finds the rule spent.
  for (size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    if (!matches(rule)) continue;
    FaultCounter& counter = counters_[i];
    *counted = true;
    bool skipped = counter.seen < rule.skip;
    ++counter.seen;
    bool spent = rule.count != 0 && counter.fired >= rule.count;
    if (fired != nullptr || skipped || spent) continue;
    ++counter.fired;
    // Leaves fired unset, so a later rule can still take the command; the first corrupting rule's
    // byte is kept.
    if (rule.effect == FaultEffect::kCorruptData) {
      if (!corruption_) corruption_ = rule.corrupt_byte;
      continue;
    }
    fired = &rule;
  }
  return fired;
}

const FaultRule* FaultInjector::Check(const CommandBlock& block, bool* counted) {
  return Fire([&](const FaultRule& rule) { return Matches(rule, block); }, counted);
}

const FaultRule* FaultInjector::CheckFile(std::string_view operation, bool* counted) {
  return Fire(
      [&](const FaultRule& rule) {
        return rule.target == FaultTarget::kFile &&
               (rule.file_operation.empty() || rule.file_operation == operation);
      },
      counted);
}

std::optional<Answer> FaultAnswer(const FaultRule& rule) {
  switch (rule.effect) {
    case FaultEffect::kOsError:
      return OsError(rule.os_error);
    case FaultEffect::kNoAnswer:
      return NoAnswer();
    case FaultEffect::kCheckCondition:
      return SenseError(rule.sense[0], rule.sense[1], rule.sense[2]);
    case FaultEffect::kCorruptData:
    case FaultEffect::kRemoved:
    case FaultEffect::kStuckBusy:
      break;
  }
  return std::nullopt;
}

}  // namespace sim
