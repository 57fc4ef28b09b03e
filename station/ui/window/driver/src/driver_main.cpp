// ostrel_station_driver: runs the station's own application object and window on a simulated
// station and plays the operator: Scan, Start, wait, check every port from outside, Exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend_registry.h"
#include "platform/clock.h"
#include "platform/device_folders.h"
#include "platform/named_semaphore.h"
#include "platform/program_folder.h"
#include "platform/testing/per_thread_clock.h"
#include "platform/usb_topology.h"
#include "sim/platform_backends.h"
#include "station/ui/ostrel_app.h"
#include "station/ui/window/ostrel_program.h"
#include "station_script.h"

namespace {

namespace fs = std::filesystem;
using station::ui::driver::DriverOptions;
using station::ui::driver::PortOutcome;
using station::ui::driver::StationScript;

constexpr const char* kUsage =
    "usage: ostrel_station_driver <station folder> [--setting FILE] [--screenshot FILE]\n"
    "                             [--expect-fail PORT:NUMBER:TEXT]... [--expect-no-flash PORT]...\n"
    "                             [--timeout SECONDS]\n"
    "  Runs the station's operator program (its application object and window, unchanged) on a\n"
    "  simulated station made by \"simdrive station create\", with the station folder as the\n"
    "  program folder and a clock that counts the station's waits without sleeping them. It\n"
    "  presses Scan, waits until every port shows its drive, clicks Start, waits until every\n"
    "  started port has ended, then checks each port against the drive read from outside (its\n"
    "  letter, capacity, capacity bin and colour, PINF serial) and against the window's picture,\n"
    "  saved as a PNG; then it presses Exit. Each port's status and result texts are printed.\n"
    "  --setting          the setting file the ports run (default: the station's\n"
    "                     setting_file/setting.dat); its capacity bins and colours are expected\n"
    "  --screenshot       the picture's file (default: <station>/ostrel-window.png)\n"
    "  --expect-fail      port 1..16 must fail with the error's display number and text\n"
    "  --expect-no-flash  port 1..16 has no supported flash: shown so, and left alone by Start\n"
    "  --timeout          real seconds each wait may take (default 600)\n"
    "  Every other port must pass. The program holds the station's lock (in <station>/locks) as\n"
    "  mprun does: when another run holds the station, the program says so and ends, and so does\n"
    "  the driver, naming the holder. Exit status 0 when every check held, the program ended\n"
    "  with 0 and released its single-instance lock; 1 otherwise; 2 for a usage error.\n";

// Returns 2 so that main can return the call's value directly; 1 is kept for a run that was
// started or checked and failed.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "ostrel_station_driver: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// Turns the operator's port number, counted from 1, into the index used in DriverOptions::ports:
// "1" gives 0 and "16" gives 15. Comparing the end pointer refuses text without digits and text
// with something after them, such as "3x". On refusal *port keeps its value.
bool ParsePort(const std::string& text, uint32_t* port) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value < 1 || value > 16) return false;
  *port = static_cast<uint32_t>(value - 1);
  return true;
}

// The program's services with the driver hooked into the window: message boxes become printed
// lines (a box would wait for a hand that is not there), the exit question is answered Yes.
class DriverServices final : public station::ui::window::WxAppServices {
 public:
  // The options are copied at this moment, so main must have filled in the default paths before it
  // builds the services.
  DriverServices(std::string lock_folder, DriverOptions options)
      : WxAppServices(std::move(lock_folder)), options_(std::move(options)) {}

  // A message counts against the run: Passed() is false once one was shown, even when the script's
  // own checks held.
  void ShowMessage(const std::string& text) override {
    std::printf("message: %s\n", text.c_str());
    messages_ = true;
  }
  // The station is read only once the program holds it: a start that another run keeps out
  // touches none of the station's files, which that run may hold locked.
  LockResult TakeInstanceLock(const std::string& name, std::string* holder) override {
    // The base class takes the real lock first; its answer is passed on unchanged unless the hubs
    // then fail to open.
    const LockResult result = WxAppServices::TakeInstanceLock(name, holder);
    // Remembered so that main can tell a station in use from other failed starts and can name the
    // holder. An empty holder name gets a general text instead.
    if (result == LockResult::kTakenElsewhere) {
      refused_ = true;
      holder_ = holder->empty() ? "another instance" : *holder;
    }
    // A further successful call finds the topology already open and must not replace it, because
    // topology_scope_ still refers to the first one.
    if (result != LockResult::kHeld || topology_ != nullptr) return result;
    topology_ = platform::OpenUsbTopology(std::string(platform::kSimPathPrefix) + options_.station);
    if (topology_ == nullptr) {
      std::fprintf(stderr, "ostrel_station_driver: the station's hubs cannot be read\n");
      // The lock was just taken, and kFailed tells the caller that it is not held. Without this
      // release it would stay taken by a program that does not run.
      ReleaseInstanceLock();
      return LockResult::kFailed;
    }
    topology_scope_.emplace(*topology_);
    return result;
  }
  // Meaningful only after Settle(), which copies the script's verdict. When no window was ever
  // created there is no script, and the verdict stays false.
  bool Passed() const { return script_passed_ && !messages_; }
  // The program stopped at the station's lock: the run that holds it.
  bool Refused() const { return refused_; }
  const std::string& Holder() const { return holder_; }

 protected:
  // The callbacks point back to this object, so the services must outlive the window; main keeps
  // them as a local variable around RunOstrel.
  station::ui::window::COstrelDlg::Prompts WindowPrompts() override {
    station::ui::window::COstrelDlg::Prompts prompts;
    prompts.show_message = [this](const std::string& text, const std::string& caption) {
      std::printf("message (%s): %s\n", caption.c_str(), text.c_str());
      messages_ = true;
    };
    // Unlike a message, a question does not set messages_: being asked is a normal part of leaving
    // the program.
    prompts.ask_yes_no = [](const std::string& text, const std::string& caption) {
      std::printf("question (%s): %s -> Yes\n", caption.c_str(), text.c_str());
      return true;
    };
    return prompts;
  }
  void OnWindowCreated(station::ui::window::COstrelDlg& window) override {
    // Made only once the program holds the station: a refused start changes nothing.
    std::error_code error;
    fs::create_directories(options_.station + "/volumes", error);
    // The script's constructor starts its timer, so the play begins as soon as the event loop
    // delivers ticks.
    script_ = std::make_unique<StationScript>(window, options_);
    // The script reads the window: it ends with it.
    window.Bind(wxEVT_DESTROY, [this, &window](wxWindowDestroyEvent& event) {
      // Destroy events travel up from child windows to their parents, so each closing control
      // arrives here too. Only the window's own event may end the script.
      if (event.GetWindow() == &window) Settle();
      // Skip lets the toolkit's other handlers of the same event run as well.
      event.Skip();
    });
  }

 public:
  // The script's verdict, kept once the window is gone.
  void Settle() {
    // Called from the window's destroy event and again by main. The second call finds no script
    // and leaves the stored verdict alone.
    if (script_ == nullptr) return;
    script_passed_ = script_->Passed();
    for (const std::string& problem : script_->Problems()) {
      std::printf("FAILED: %s\n", problem.c_str());
    }
    // Freed last, since the problems printed above belong to the script, and it must not keep its
    // reference to a window that is going away.
    script_.reset();
  }

 private:
  DriverOptions options_;
  std::unique_ptr<StationScript> script_;
  bool script_passed_ = false;
  bool messages_ = false;
  bool refused_ = false;
  std::string holder_;
  std::unique_ptr<platform::UsbTopology> topology_;
  // Declared after topology_ on purpose: members are destroyed in reverse order, so the scope ends
  // before the topology it refers to is freed.
  std::optional<platform::ScopedUsbTopology> topology_scope_;
};

}  // namespace

int main(int argc, char** argv) {
  DriverOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it again
    // as a station folder. False when the option is the last argument.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--setting") {
      if (!value(&options.setting_file)) return Usage("--setting needs a file");
    } else if (arg == "--screenshot") {
      if (!value(&options.screenshot)) return Usage("--screenshot needs a file");
    } else if (arg == "--timeout") {
      // atoi gives 0 for text that is no number, so this one test refuses both words and values
      // below 1.
      if (!value(&text) || std::atoi(text.c_str()) <= 0) return Usage("--timeout needs seconds");
      options.timeout_seconds = static_cast<uint32_t>(std::atoi(text.c_str()));
    } else if (arg == "--expect-no-flash") {
      uint32_t port = 0;
      if (!value(&text) || !ParsePort(text, &port)) return Usage("--expect-no-flash needs 1..16");
      options.ports[port].outcome = PortOutcome::kNoFlash;
    } else if (arg == "--expect-fail") {
      uint32_t port = 0;
      // Only the first two colons split the value, so the error text may hold more of them.
      // "3:21:Read: late" gives port index 2, number 21 and the text "Read: late". A missing value
      // or colon leaves npos in second, which is tested before any substr.
      const size_t first = value(&text) ? text.find(':') : std::string::npos;
      const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
      if (second == std::string::npos || !ParsePort(text.substr(0, first), &port)) {
        return Usage("--expect-fail needs PORT:NUMBER:TEXT");
      }
      options.ports[port].outcome = PortOutcome::kFail;
      options.ports[port].fail_number =
          static_cast<uint32_t>(std::atoi(text.substr(first + 1, second - first - 1).c_str()));
      options.ports[port].fail_text = text.substr(second + 1);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (options.station.empty()) {
      options.station = arg;
    } else {
      return Usage("one station folder only");
    }
  }
  if (options.station.empty()) return Usage("no station folder");
  std::error_code error;
  // Made absolute before other paths are derived from it, so they hold whatever the current folder
  // is.
  options.station = fs::absolute(options.station, error).lexically_normal().string();
  // lexically_normal keeps a trailing slash: "/tmp/st/" stays as it is, and the paths joined below
  // would then hold a double slash.
  if (!options.station.empty() && options.station.back() == '/') options.station.pop_back();
  // A folder that is no station ends with 1, not 2: the command line itself was well formed.
  if (!fs::exists(options.station + "/station.ini")) {
    std::fprintf(stderr, "ostrel_station_driver: %s is no simulated station (no station.ini)\n",
                 options.station.c_str());
    return 1;
  }
  if (options.setting_file.empty()) {
    options.setting_file = options.station + "/setting_file/setting.dat";
  }
  if (options.screenshot.empty()) options.screenshot = options.station + "/ostrel-window.png";

  // The backends are registered before RunOstrel, in which taking the lock opens the station's
  // hubs. The scopes below are locals of main, so they last through the run and the lock check
  // after it.
  sim::RegisterPlatformBackends();
  platform::ScopedProgramFolder program_scope(options.station);
  // The booted drives' letters live in the station's own volume folder.
  platform::DeviceFolders folders = platform::CurrentDeviceFolders();
  // Starts from the current folders and changes the volumes only; the other device folders stay as
  // they were.
  folders.volumes = options.station + "/volumes";
  platform::ScopedDeviceFolders letters(folders);
  platform::testing::PerThreadFakeClock clock;
  platform::ScopedClock clock_scope(clock);

  // The same folder goes to the services and to the lock check at the end, so both speak of the
  // same lock.
  const std::string lock_folder = options.station + "/" + station::kStationLockFolder;
  fs::create_directories(lock_folder, error);
  DriverServices services(lock_folder, options);
  // The toolkit sees the program's name only: the options are the driver's.
  const int code = station::ui::window::RunOstrel(1, argv, services);
  // Must come before Passed() is read. It covers a run whose window did not settle the script on
  // its way out.
  services.Settle();
  // Returns before the lock check below, which would report the other run's lock as one this
  // program failed to release.
  if (services.Refused()) {
    std::fprintf(stderr,
                 "ostrel_station_driver: the program did not start: %s (it ended with %d)\n",
                 station::StationInUseText(services.Holder()).c_str(), code);
    return 1;
  }

  bool passed = services.Passed();
  std::printf("screenshot: %s\n", options.screenshot.c_str());
  // A nonzero end fails the run even when each of the script's checks held.
  if (code != 0) {
    std::printf("FAILED: the program ended with %d\n", code);
    passed = false;
  }
  std::string reason;
  std::unique_ptr<platform::NamedSemaphore> lock =
      platform::NamedSemaphore::Open(station::ui::kInstanceLockName, &reason, lock_folder);
  // Taking the lock from here shows that the program let it go; failing to open it counts as a
  // failure too.
  if (lock == nullptr || lock->Acquire(0) != platform::NamedSemaphore::Wait::kAcquired) {
    std::printf("FAILED: the single-instance lock is still held after the program's end %s\n",
                reason.c_str());
    passed = false;
  }
  std::printf("%s\n", passed ? "PASSED" : "FAILED");
  return passed ? 0 : 1;
}
