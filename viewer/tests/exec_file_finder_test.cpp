/*
 * Tests how a controller code leads to its execute image below the program folder. The fixture
 * points the program folder at a temporary one, Place puts files there, and Find sends a request
 * through one shared SelectExecFile and returns the path or "(none)". The cases cover folders and
 * name patterns, the order among matches, buffer room and the replacing of an earlier request.
 */
#include "viewer/exec_file_finder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_folder.h"
#include "platform/testing/temp_folder.h"
#include "sim/viewer_firmware.h"
#include "viewer/mp_record_reader.h"
#include "viewer/viewer_records.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

class ExecFileFinderTest : public ::testing::Test {
 protected:
  ExecFileFinderTest() : program_(folder_.path()) {}
  // Creates the missing parent folders and returns the full path in the form the tests compare
  // with Find's result.
  std::string Place(const std::string& relative) {
    const fs::path path = fs::path(folder_.path()) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "image";
    return path.string();
  }
  std::string Find(int code, size_t size = kExecPathBufferSize) {
    request_ = ExecFileRequest{code, true};
    select_.Select(request_);
    // Filled with 'x' so that the buffer holds no zero beforehand: the terminator has to come from
    // the finder.
    std::vector<char> buffer(size, 'x');
    return select_.Find(buffer.data(), buffer.size()) ? std::string(buffer.data()) : "(none)";
  }

  // Members are built in this order, and program_ takes its path from folder_, so folder_ has to
  // come first.
  platform::testing::TempFolder folder_;
  platform::ScopedProgramFolder program_;
  ExecFileRequest request_;
  SelectExecFile select_;
};

struct LocationCase {
  int code;
  const char* file;
};

TEST_F(ExecFileFinderTest, EachCodeFindsItsImageInItsOwnFolder) {
  const LocationCase cases[] = {
      {101, "binary/ze210/FIRSTEXECUTE/A210v110PreformatExecute_2P_v3.bin"},
      {102, "binary/ze210EWK/FIRSTEXECUTE/ZE210ePreformatExecute.bin"},
      {103, "bin/bin2/ZE260/exec260.bin"},
      {104, "bin/bin2/ZE230/exec230.bin"},
      {105, "bin/bin2/ZE260EN/exec260EN.bin"},
      {111, "bin/bin2/ZE270/exec270.bin"},
      {113, "bin/bin2/ZE170/exec170.bin"},
  };
  for (const LocationCase& c : cases) {
    // Images placed for earlier codes are still there, so this also shows that none of them
    // answers for the current code.
    EXPECT_EQ(Find(c.code), "(none)") << c.code << " before its image is there";
    const std::string path = Place(c.file);
    EXPECT_EQ(Find(c.code), path) << c.code;
  }
  // A 260 image is no 260EN image, but the 260EN one matches the 260 pattern's folder only.
  fs::remove(fs::path(folder_.path()) / "bin/bin2/ZE260EN/exec260EN.bin");
  Place("bin/bin2/ZE260EN/exec260.bin");
  EXPECT_EQ(Find(105), "(none)");
}

// The image tool's files for simulated drives: each model finds its own, and no model's download
// cuts its module.
TEST_F(ExecFileFinderTest, EachModelFindsTheImageToolsFile) {
  std::string reason;
  ASSERT_TRUE(sim::WriteViewerFirmwareFiles(folder_.path(), &reason)) << reason;
  for (const sim::ViewerFirmwareFile& file : sim::kViewerFirmwareFiles) {
    const int code = ControllerCodeOf(file.model);
    EXPECT_EQ(Find(code), (fs::path(folder_.path()) / file.path).string()) << file.model;
    const uint32_t download = ExecDownloadSize(code);
    // ExecDownloadSize gives 0 for codes it has no size for, such as 101, and there is nothing to
    // compare then.
    if (download != 0) {
      EXPECT_LE(sim::kViewerModuleSize, download) << file.model;
    }
  }
}

TEST_F(ExecFileFinderTest, PatternsMatchRegardlessOfCase) {
  // The returned path keeps the spelling on disk, not that of the pattern.
  const std::string path = Place("bin/bin2/ZE260EN/exec260en.BIN");
  EXPECT_EQ(Find(105), path);
}

TEST_F(ExecFileFinderTest, TheFirstNameInOrderWinsOfTwoMatches) {
  // The later name is created first, so creation order cannot be what makes a270.bin win.
  Place("bin/bin2/ZE270/b270.bin");
  const std::string first = Place("bin/bin2/ZE270/a270.bin");
  EXPECT_EQ(Find(111), first);
}

TEST_F(ExecFileFinderTest, AnUnknownCodeFindsNothingAndWritesNothing) {
  Place("bin/bin2/ZE270/exec270.bin");
  request_ = ExecFileRequest{106, true};
  select_.Select(request_);
  // A known text in the buffer shows that a failed search leaves the caller's bytes alone.
  char buffer[64] = "untouched";
  EXPECT_FALSE(select_.Find(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "untouched");
  SelectExecFile empty;
  EXPECT_FALSE(empty.Find(buffer, sizeof buffer)) << "no request yet";
}

TEST_F(ExecFileFinderTest, APathNeedsRoomForItsTerminator) {
  const std::string path = Place("bin/bin2/ZE170/exec170.bin");
  // With size equal to the path's length the characters would fit but the zero would not; one byte
  // more is enough.
  EXPECT_EQ(Find(113, path.size()), "(none)") << "exactly as long as the buffer";
  EXPECT_EQ(Find(113, path.size() + 1), path);
}

TEST_F(ExecFileFinderTest, ANewRequestReplacesTheHeldFinder) {
  const std::string e170 = Place("bin/bin2/ZE170/exec170.bin");
  const std::string e270 = Place("bin/bin2/ZE270/exec270.bin");
  EXPECT_EQ(Find(113), e170);
  EXPECT_EQ(Find(111), e270);
  // Both images are still in place, so a finder left over from code 111 would have returned a
  // path.
  EXPECT_EQ(Find(106), "(none)") << "the unknown code's finder replaced the 270 one";
}

}  // namespace
}  // namespace viewer
