/*
 * Builds the answers that commands return and turns a refused one back into text. The refusals and
 * SenseError start from CheckCondition, which lays out fixed-format sense data, and then change
 * the bytes that differ. RefusalReason reads those same offsets, so writer and reader must stay in
 * step. Operating system errors, missing answers and host file faults are told apart by the
 * answer's kind and its host_fault instead.
 */
#include "answers.h"

#include <algorithm>
#include <cstdio>

#include "platform/byte_order.h"
#include "platform/storage_io.h"
#include "sim/device_choices.h"

namespace sim {

namespace {

constexpr size_t kAdditionalLengthOffset = 7;
constexpr size_t kSenseKeySpecificOffset = 15;
constexpr size_t kFieldPointerOffset = 16;
// The two asserts tie the layout together: the field pointer fills bytes 16 and 17, the last two,
// and the additional length counts the bytes after itself, 18 - 8 = 10.
static_assert(kFieldPointerOffset + 2 == choice::kSenseLength);
static_assert(kAdditionalLengthOffset + 1 + choice::kAdditionalSenseLength == choice::kSenseLength);

// Bytes not set here stay zero, among them the field pointer, which RefuseField fills in
// afterwards.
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
  // A 512-byte reply to a 4096-byte transfer copies 512 bytes, clears the other 3584 and reports
  // 3584 as the residual.
  size_t copied = std::min(reply.size(), data.size());
  std::copy_n(reply.begin(), copied, data.begin());
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(copied), data.end(), uint8_t{0});
  Answer answer;
  answer.residual = static_cast<uint32_t>(data.size() - copied);
  return answer;
}

Answer RefuseOperationCode(std::string why) {
  Answer answer = CheckCondition(choice::kAscInvalidOperationCode);
  answer.why = std::move(why);
  return answer;
}

Answer RefuseField(size_t field, std::string why) {
  Answer answer = CheckCondition(choice::kAscInvalidFieldInCdb);
  answer.sense[kSenseKeySpecificOffset] = choice::kSenseKeySpecificCommandField;
  platform::PutBe16(&answer.sense[kFieldPointerOffset], static_cast<uint16_t>(field));
  answer.why = std::move(why);
  return answer;
}

Answer RefuseParameterList(std::string why) {
  Answer answer = CheckCondition(choice::kAscInvalidFieldInParameterList);
  answer.why = std::move(why);
  return answer;
}

// Leaves the reason empty, so RefusalReason has to describe the answer from its codes.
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

// The command itself gets no answer; the fault travels beside it to explain why.
Answer HostFault(HostFileFault fault) {
  Answer answer = NoAnswer();
  answer.host_fault = std::move(fault);
  return answer;
}

std::string HostFileFaultText(const HostFileFault& fault) {
  return std::string("the simulated drive's files cannot be ") +
         (fault.write ? "written" : "read") + ": " + fault.error + " (" + fault.path + ")";
}

std::string RefusalReason(const Answer& answer) {
  if (!answer.why.empty()) return answer.why;
  // Byte 13 is the highest one read unconditionally below, so shorter sense data stops here.
  if (answer.sense.size() <= kAscqOffset) return "refused without sense data";
  // The low four bits hold the key; the upper bits of this byte are separate flags.
  const uint8_t key = answer.sense[kSenseKeyOffset] & 0x0F;
  const uint8_t asc = answer.sense[kAscOffset];
  const uint8_t ascq = answer.sense[kAscqOffset];
  // The text takes 14 characters and a terminator, as in "sense 05/24/00".
  char code[16];
  std::snprintf(code, sizeof(code), "sense %02X/%02X/%02X", key, asc, ascq);
  std::string meaning;
  if (key == choice::kSenseKeyIllegalRequest && asc == choice::kAscInvalidOperationCode) {
    meaning = "an operation this state of the controller does not answer";
  } else if (key == choice::kSenseKeyIllegalRequest && asc == choice::kAscInvalidFieldInCdb) {
    meaning = "invalid field in the command block";
    // The top bit of byte 15 marks the field pointer as valid; without this test, a zeroed pointer
    // would be reported as byte 0.
    if (answer.sense.size() >= kFieldPointerOffset + 2 &&
        (answer.sense[kSenseKeySpecificOffset] & 0x80) != 0) {
      meaning += ", byte " + std::to_string(platform::GetBe16(&answer.sense[kFieldPointerOffset]));
    }
  } else if (key == choice::kSenseKeyIllegalRequest &&
             asc == choice::kAscInvalidFieldInParameterList) {
    meaning = "the data sent with the command does not fit";
  } else if (key == choice::kSenseKeyDataProtect) {
    meaning = "the write is protected";
  } else {
    meaning = "refused";
  }
  return meaning + " (" + code + ")";
}

}  // namespace sim
