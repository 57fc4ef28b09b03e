#include "fault_injector.h"

#include "answers.h"

namespace sim {

namespace {

bool Matches(const FaultRule& rule, const CommandBlock& block) {
  if (rule.tag != "*" && (!block.IsVendorCommand() || block.tag() != rule.tag)) return false;
  return !rule.function || *rule.function == block.function_code();
}

}  // namespace

FaultInjector::FaultInjector(std::vector<FaultRule> rules, std::vector<FaultCounter> counters)
    : rules_(std::move(rules)), counters_(std::move(counters)) {
  counters_.resize(rules_.size());
}

std::optional<Answer> FaultInjector::Check(const CommandBlock& block, bool* counted) {
  *counted = false;
  corruption_.reset();
  std::optional<Answer> fault;
  for (size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& rule = rules_[i];
    if (!Matches(rule, block)) continue;
    FaultCounter& counter = counters_[i];
    *counted = true;
    bool skipped = counter.seen < rule.skip;
    ++counter.seen;
    bool spent = rule.count != 0 && counter.fired >= rule.count;
    if (fault || skipped || spent) continue;
    ++counter.fired;
    if (rule.effect == FaultEffect::kCorruptData) {
      if (!corruption_) corruption_ = rule.corrupt_byte;
      continue;
    }
    fault = rule.effect == FaultEffect::kNoAnswer ? NoAnswer() : OsError(rule.os_error);
  }
  return fault;
}

}  // namespace sim
