#include "answers.h"

#include <algorithm>

#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr size_t kSenseKeyOffset = 2;
constexpr size_t kAdditionalLengthOffset = 7;
constexpr size_t kAscOffset = 12;
constexpr size_t kAscqOffset = 13;
constexpr size_t kSenseKeySpecificOffset = 15;
constexpr size_t kFieldPointerOffset = 16;
static_assert(kFieldPointerOffset + 2 == choice::kSenseLength);
static_assert(kAdditionalLengthOffset + 1 + choice::kAdditionalSenseLength == choice::kSenseLength);

Answer CheckCondition(uint8_t asc) {
  Answer answer;
  answer.scsi_status = platform::kScsiCheckCondition;
  answer.sense.assign(choice::kSenseLength, 0);
  answer.sense[0] = choice::kSenseResponseFixedCurrent;
  answer.sense[kSenseKeyOffset] = choice::kSenseKeyIllegalRequest;
  answer.sense[kAdditionalLengthOffset] = choice::kAdditionalSenseLength;
  answer.sense[kAscOffset] = asc;
  answer.sense[kAscqOffset] = 0;
  return answer;
}

}  // namespace

Answer Good() {
  return Answer{};
}

Answer GoodDataIn(std::span<const uint8_t> reply, std::span<uint8_t> data) {
  size_t copied = std::min(reply.size(), data.size());
  std::copy_n(reply.begin(), copied, data.begin());
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(copied), data.end(), uint8_t{0});
  Answer answer;
  answer.residual = static_cast<uint32_t>(data.size() - copied);
  return answer;
}

Answer RefuseOperationCode() {
  return CheckCondition(choice::kAscInvalidOperationCode);
}

Answer RefuseField(size_t field) {
  Answer answer = CheckCondition(choice::kAscInvalidFieldInCdb);
  answer.sense[kSenseKeySpecificOffset] = choice::kSenseKeySpecificCommandField;
  platform::PutBe16(&answer.sense[kFieldPointerOffset], static_cast<uint16_t>(field));
  return answer;
}

Answer RefuseParameterList() {
  return CheckCondition(choice::kAscInvalidFieldInParameterList);
}

Answer SenseError(uint8_t sense_key, uint8_t asc, uint8_t ascq) {
  Answer answer = CheckCondition(asc);
  answer.sense[kSenseKeyOffset] = sense_key;
  answer.sense[kAscqOffset] = ascq;
  return answer;
}

Answer OsError(uint32_t code) {
  Answer answer;
  answer.kind = AnswerKind::kOsError;
  answer.os_error = code;
  return answer;
}

Answer NoAnswer() {
  Answer answer;
  answer.kind = AnswerKind::kNoAnswer;
  return answer;
}

}  // namespace sim
