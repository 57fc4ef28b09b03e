/*
 * Writes buffers to an enciphered file and reads them back, checking that the round trip is exact
 * and that bad input is refused. The tests work on one fixture path: CipherBuffertoFile fills it,
 * ReadBytes takes the stored bytes, and WriteBytes puts damaged variants in their place for
 * DecipherFiletoBuffer. What a read sees depends on the last write to that path, so the order of
 * steps within a test matters.
 */
#include "brisa/cipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/temp_folder.h"

namespace brisa {
namespace {

constexpr const char* kKey = "qelvarn";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteBytes(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the next read opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

fifobuffer BufferOf(const std::string& bytes) {
  fifobuffer b;
  b.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return b;
}

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder_.path()); }
  platform::testing::TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string file_ = folder_.File("Password");
};

TEST_F(CipherTest, ContentComesBackWithTheKeyAndIsNotInPlainSight) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::vector<std::string> contents = {"", "s3cret-pass", binary, std::string(100000, 'A')};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    ASSERT_TRUE(CipherBuffertoFile(BufferOf(content), file_.c_str(), kKey));
    const std::string stored = ReadBytes(file_);
    // The empty content has to be left out: searching for an empty text gives 0, not npos, and the
    // check would fail.
    if (content.size() > 4) {
      EXPECT_EQ(stored.find(content.substr(0, 8)), std::string::npos);
    }
    // Starting with other data shows that a read replaces the buffer's content, even when the
    // deciphered content is empty.
    fifobuffer back("old content");
    ASSERT_TRUE(DecipherFiletoBuffer(file_.c_str(), back, kKey));
    EXPECT_EQ(std::string(back.view()), content);
  }
}

TEST_F(CipherTest, WrongKeyDamagedOrCutFilesAreRefused) {
  ASSERT_TRUE(CipherBuffertoFile(BufferOf("s3cret-pass"), file_.c_str(), kKey));
  const std::string good = ReadBytes(file_);
  // Keeps the fixed offsets below within the file: flip(17) indexes the string unchecked, and
  // substr(0, 16) must really cut something off.
  ASSERT_GT(good.size(), 20u);
  auto flip = [&](size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string file;  // content written before the read
    const char* key;
  };
  const std::vector<Case> cases = {
      {"another key", good, "qelvarm"},
      {"a key that is longer", good, "qelvarnx"},
      {"no key", good, ""},
      {"a flipped bit in the mark", flip(0), kKey},
      {"a flipped bit in the salt", flip(5), kKey},
      {"a flipped bit in the length", flip(12), kKey},
      {"a flipped bit in the data", flip(17), kKey},
      {"a flipped bit in the check", flip(good.size() - 1), kKey},
      {"one byte cut", good.substr(0, good.size() - 1), kKey},
      {"cut to the header", good.substr(0, 16), kKey},
      {"one byte added", good + "x", kKey},
      {"an empty file", "", kKey},
      {"a plain text", "s3cret-pass", kKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file_, c.file);
    fifobuffer back("old content");
    EXPECT_FALSE(DecipherFiletoBuffer(file_.c_str(), back, c.key));
    EXPECT_EQ(back.dataLength(), 0u) << "nothing of a refused file comes back";
  }
  fifobuffer back;
  EXPECT_FALSE(DecipherFiletoBuffer(folder_.File("missing").c_str(), back, kKey));
  EXPECT_FALSE(DecipherFiletoBuffer(file_.c_str(), back, nullptr));
}

TEST_F(CipherTest, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(CipherBuffertoFile(BufferOf("first"), file_.c_str(), kKey));
  const std::string before = ReadBytes(file_);
  // file_ is a regular file by now, so a path beneath it cannot be opened.
  EXPECT_FALSE(CipherBuffertoFile(BufferOf("x"), (file_ + "/under").c_str(), kKey));
  EXPECT_FALSE(CipherBuffertoFile(BufferOf("second"), file_.c_str(), ""));
  EXPECT_FALSE(CipherBuffertoFile(BufferOf("second"), nullptr, kKey));
  EXPECT_EQ(ReadBytes(file_), before);
}

}  // namespace
}  // namespace brisa
