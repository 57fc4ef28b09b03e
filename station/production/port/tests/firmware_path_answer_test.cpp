#include "station/port/firmware_path_answer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace station::port {
namespace {

// The library's question as it lays it out: the mode at 0, the answer byte at 1, the pointer to
// the path buffer at 2.
TEST(FirmwarePathAnswerTest, ThePathGoesIntoTheBufferAndTheAnswerByteIsSet) {
  std::array<uint8_t, 16> question{};
  std::array<char, 257> buffer{};
  question[0] = 2;
  char* pointer = buffer.data();
  std::memcpy(&question[2], &pointer, sizeof pointer);
  EXPECT_TRUE(AnswerFirmwarePath(question.data(), "/station/run/firmware.bin"));
  EXPECT_EQ(question[1], 1);
  EXPECT_STREQ(buffer.data(), "/station/run/firmware.bin");
  // A path the buffer cannot hold with its end is not given: the question stays unanswered.
  question[1] = 0;
  buffer.fill('\0');
  EXPECT_FALSE(AnswerFirmwarePath(question.data(), std::string(257, 'x')));
  EXPECT_EQ(question[1], 0);
  EXPECT_EQ(buffer[0], '\0');
  buffer.fill('y');
  EXPECT_TRUE(AnswerFirmwarePath(question.data(), std::string(256, 'x')));
  EXPECT_EQ(buffer[255], 'x');
  EXPECT_EQ(buffer[256], '\0');
}

TEST(FirmwarePathAnswerTest, AMissingQuestionOrBufferIsRefused) {
  EXPECT_FALSE(AnswerFirmwarePath(nullptr, "/fw.bin"));
  std::array<uint8_t, 16> question{};
  EXPECT_FALSE(AnswerFirmwarePath(question.data(), "/fw.bin"));
  EXPECT_EQ(question[1], 0);
}

}  // namespace
}  // namespace station::port
