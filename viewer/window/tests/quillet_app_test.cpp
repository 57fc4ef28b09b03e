// The viewer's start-up: one instance per machine, and only beside bin/ and SETTING.SET.
#include "viewer/window/quillet_app.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_semaphore.h"
#include "platform/testing/temp_folder.h"

namespace viewer::window::testing {
namespace {

class FakeServices : public IQuilletServices {
 public:
  explicit FakeServices(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() override { return folder_; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back(caption + ": " + text);
  }
  void RunMainWindow(const std::string& folder) override { windows.push_back(folder); }

  std::vector<std::string> messages;
  std::vector<std::string> windows;

 private:
  std::string folder_;
};

// The lock as another running instance holds it.
std::unique_ptr<platform::NamedSemaphore> HoldInstanceLock() {
  std::string error;
  auto lock = platform::NamedSemaphore::Open(kInstanceLockName, &error);
  EXPECT_NE(lock, nullptr) << error;
  if (lock != nullptr) {
    EXPECT_EQ(lock->Acquire(0), platform::NamedSemaphore::Wait::kAcquired);
  }
  return lock;
}

TEST(QuilletAppTest, RunsOnlyBesideItsFilesAndOnlyOnce) {
  struct Case {
    const char* name;
    bool bin;
    bool setting;
    bool other_instance;
    CQuilletApp::Start start;
    std::vector<std::string> messages;
  };
  const std::vector<std::string> refused = {"ERROR: Can not Open Quillet"};
  const Case cases[] = {
      {"both files", true, true, false, CQuilletApp::Start::kRan, {}},
      {"no bin folder", false, true, false, CQuilletApp::Start::kMissingFiles, refused},
      {"no SETTING.SET", true, false, false, CQuilletApp::Start::kMissingFiles, refused},
      {"neither", false, false, false, CQuilletApp::Start::kMissingFiles, refused},
      // The running instance is left alone, without a word.
      {"another instance", true, true, true, CQuilletApp::Start::kSecondInstance, {}},
      {"another instance, no files", false, false, true, CQuilletApp::Start::kSecondInstance, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::TempFolder folder;
    std::filesystem::create_directories(folder.path());
    // "bin" as a file is no folder.
    if (c.bin) {
      std::filesystem::create_directories(folder.File("bin"));
    } else {
      std::ofstream(folder.File("bin")) << "not a folder";
    }
    if (c.setting) std::ofstream(folder.File("SETTING.SET")) << "[Config]\n";
    std::unique_ptr<platform::NamedSemaphore> other;
    if (c.other_instance) other = HoldInstanceLock();
    // Without its trailing '/', as a platform may give it.
    FakeServices services(folder.path());
    CQuilletApp app(services);
    EXPECT_EQ(app.InitInstance(), c.start);
    EXPECT_EQ(services.messages, c.messages);
    const std::vector<std::string> windows = c.start == CQuilletApp::Start::kRan
                                                 ? std::vector<std::string>{folder.path() + "/"}
                                                 : std::vector<std::string>{};
    EXPECT_EQ(services.windows, windows);
  }
  // The lock went with the instance that ended: the next one runs.
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.File("bin"));
  std::ofstream(folder.File("SETTING.SET")) << "[Config]\n";
  FakeServices services(folder.path() + "/");
  EXPECT_EQ(CQuilletApp(services).InitInstance(), CQuilletApp::Start::kRan);
  EXPECT_EQ(HoldInstanceLock()->held(), true);
}

// The program itself, started while an instance runs: it ends at once with nothing on the
// screen. Its own folder has neither bin/ nor SETTING.SET, so a program that got past the lock
// would wait on its message box until the bound ends it.
TEST(QuilletProgramTest, ASecondStartEndsAtOnceShowingNothing) {
  const std::unique_ptr<platform::NamedSemaphore> running = HoldInstanceLock();
  ASSERT_TRUE(running != nullptr && running->held());
  const std::string command = std::string("timeout -s KILL 20 ") + QUILLET_PROGRAM;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace viewer::window::testing
