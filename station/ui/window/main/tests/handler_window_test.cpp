// The test handler and the window on the virtual display: a scripted handler over loopback TCP
// drives the real link, its events reach the window as their family's event type, and the link
// button shows the link's state and opens it again when clicked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/uiaction.h>

#include <fstream>
#include <string>

#include "station/ui/window/artwork.h"
#include "station/ui/window/hover_button.h"
#include "station/ui/window/ostrel_dlg.h"
#include "window_station.h"

namespace station::ui::window::testing {
namespace {

// The handler's side: a listening socket on loopback and the one connection it accepts.
class ScriptedHandler {
 public:
  ScriptedHandler() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedHandler() {
    Hangup();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

  // Takes the station's connection once it is there (the window is pumped meanwhile).
  bool Accept() {
    const bool ready = PumpUntil([&] { return Readable(listener_); }, 10000);
    if (!ready) return false;
    connection_ = ::accept(listener_, nullptr, nullptr);
    return connection_ >= 0;
  }
  void Send(const std::string& text) {
    ASSERT_EQ(::write(connection_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the station sent until `expected` bytes came (or ten seconds passed).
  std::string Receive(size_t expected) {
    std::string got;
    PumpUntil(
        [&] {
          while (Readable(connection_)) {
            char buffer[128];
            const ssize_t n = ::read(connection_, buffer, sizeof buffer);
            if (n <= 0) return true;
            got.append(buffer, static_cast<size_t>(n));
          }
          return got.size() >= expected;
        },
        10000);
    return got;
  }
  void Hangup() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  static bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }
  int listener_ = -1;
  int connection_ = -1;
  uint16_t port_ = 0;
};

// The shown picture is the bitmap of the id wherever that is not white (white is see-through).
bool SamePicture(const wxBitmap& shown, uint32_t id) {
  const wxImage a = shown.ConvertToImage();
  const wxImage b = LoadStationBitmap(id).ConvertToImage();
  if (a.GetSize() != b.GetSize()) return false;
  int compared = 0;
  for (int y = 0; y < b.GetHeight(); ++y) {
    for (int x = 0; x < b.GetWidth(); ++x) {
      if (b.GetRed(x, y) == 255 && b.GetGreen(x, y) == 255 && b.GetBlue(x, y) == 255) continue;
      if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
          a.GetBlue(x, y) != b.GetBlue(x, y)) {
        return false;
      }
      ++compared;
    }
  }
  return compared > 0;
}

class HandlerWindowTest : public WindowStationTest {
 protected:
  // The window of an HT3312 station (VendorIndex 20) whose link goes to the scripted handler.
  COstrelDlg& OpenWithHandler(const ScriptedHandler& handler) {
    std::ofstream(station_ + "/handler.ini")
        << "[Handler]\nIP=127.0.0.1\nPort=" << handler.port() << "\nHanddlerEnable=1\n";
    SetConfigKey(station_, "VendorIndex", "20");
    SetConfigKey(station_, "HandlerPath", "handler.ini");
    return Window();
  }
};

TEST_F(HandlerWindowTest, TheLinksEventsReachTheWindowAndTheButtonFollowsTheLink) {
  ExpectCreations(1);  // the LAN test rescans the ports
  ScriptedHandler handler;
  COstrelDlg& window = OpenWithHandler(handler);
  ASSERT_TRUE(handler.Accept());
  CHoverButton* button = window.HandlerButton();
  ASSERT_TRUE(button->IsShown());
  EXPECT_TRUE(window.HandlerButtonConnected());
  EXPECT_TRUE(SamePicture(button->CurrentBitmap(), kBitmapLinkConnected));
  EXPECT_FALSE(SamePicture(button->CurrentBitmap(), kBitmapLinkDisconnected));
  std::printf("%s\n", Screenshot("main_window_handler_connected").c_str());

  // A hub reset travels as the HT3312 event type and is answered on the link.
  handler.Send("@RESET_HUB+");
  EXPECT_EQ(handler.Receive(15), "@RESET_HUB_ACK+");

  // The handler hangs up: the link is closed and the button shows it.
  handler.Hangup();
  EXPECT_TRUE(PumpUntil([&] { return !window.HandlerButtonConnected(); }, 10000));
  EXPECT_TRUE(SamePicture(button->CurrentBitmap(), kBitmapLinkDisconnected));
  std::printf("%s\n", Screenshot("main_window_handler_disconnected").c_str());

  // A click on the button opens the link again.
  window.Raise();
  Settle(&window);
  wxUIActionSimulator input;
  input.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(5, 5));
  Settle(&window);
  input.MouseClick();
  ASSERT_TRUE(handler.Accept());
  EXPECT_TRUE(PumpUntil([&] { return window.HandlerButtonConnected(); }, 10000));
  handler.Send("@LANTest+");
  EXPECT_EQ(handler.Receive(11), "@LANTestOK+");
}

TEST_F(HandlerWindowTest, CloseApAsksAsTheExitButtonDoes) {
  ExpectCreations(1);
  ScriptedHandler handler;
  COstrelDlg& window = OpenWithHandler(handler);
  ASSERT_TRUE(handler.Accept());
  RescanWindow();
  window.Model().Device(0)->SetRunning();
  answer_yes_ = false;
  handler.Send("@CLOSE_AP+");
  EXPECT_TRUE(PumpUntil([&] { return !questions_.empty(); }, 10000));
  EXPECT_EQ(questions_.at(0), "Warning: There are devices still running, are you sure to exit?");
  EXPECT_FALSE(window.HasEnded());
  window.Model().Device(0)->SetState(station::port::PortState::kIdle);
  handler.Send("@CLOSE_AP+");
  EXPECT_TRUE(PumpUntil([&] { return window_ == nullptr || window.HasEnded(); }, 10000));
}

}  // namespace
}  // namespace station::ui::window::testing
