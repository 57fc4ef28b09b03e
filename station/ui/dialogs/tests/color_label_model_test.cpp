/*
 * Checks a label model without a window: drawing flags, font changes, flashing and what a click
 * does. Calls to Tick take the place of a timer, and a function passed to the constructor takes
 * the place of the desktop, recording targets or reporting failure. The last test uses the default
 * opener instead and puts a script in the place of xdg-open.
 */
#include "station/ui/dialogs/color_label_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/program_run.h"
#include "platform/testing/temp_folder.h"

namespace station::ui {
namespace {

// Alignment decides the flags until the image is centred, which replaces it: the right-aligned row
// then expects centred text. A tab in the text adds expand_tabs to either left style. With a
// centred image, text without a line break is also centred vertically on a single line, while
// "a\r\nb" is only centred.
TEST(ColorLabel, StyleToTextFormat) {
  const struct {
    LabelAlign align;
    bool center_image;
    const char* text;
    LabelTextFormat format;
  } cases[] = {
      {LabelAlign::kCenter, false, "ab", {.center = true, .word_break = true}},
      {LabelAlign::kRight, false, "ab", {.right = true, .word_break = true}},
      {LabelAlign::kLeftNoWrap, false, "ab", {}},
      {LabelAlign::kLeft, false, "ab", {.word_break = true}},
      {LabelAlign::kLeft, false, "a\tb", {.word_break = true, .expand_tabs = true}},
      {LabelAlign::kLeftNoWrap, false, "a\tb", {.expand_tabs = true}},
      {LabelAlign::kRight,
       true,
       "ab",
       {.center = true, .vertical_center = true, .single_line = true}},
      {LabelAlign::kLeft, true, "a\r\nb", {.center = true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextFormatOf(c.align, c.center_image, c.text), c.format)
        << static_cast<int>(c.align) << " " << c.center_image << " " << c.text;
  }
}

// Each setter must change its own property and keep the rest, so the calls build on one another.
// Weight 700 is bold and 400 is normal.
TEST(ColorLabel, FontSetters) {
  CColorLabelModel label;
  label.SetFont({"Sans", 12, 400, false, false, 0, 0});
  label.SetFontSize(8);
  EXPECT_EQ(label.Font().points, 8);
  EXPECT_EQ(label.Font().face, "Sans");  // the current face stays
  label.SetFontBold(true);
  EXPECT_EQ(label.Font().weight, 700);
  label.SetFontBold(false);
  EXPECT_EQ(label.Font().weight, 400);
  // The angle is given in degrees and the font keeps tenths of a degree, so 90 becomes 900 in both
  // fields.
  label.SetRotationAngle(90);
  EXPECT_EQ(label.Font().escapement, 900);
  EXPECT_EQ(label.Font().orientation, 900);
}

TEST(ColorLabel, FlashingStartsStopsAndAlternates) {
  CColorLabelModel label;
  label.SetBkColor(0x00FF00, 0, false);
  label.SetHighlightColor(0xFFFFFF);
  EXPECT_TRUE(label.FlashBackground(true));
  EXPECT_EQ(label.Flash(), FlashKind::kBackground);
  // Flashing starts with the ordinary colour; the highlight appears at the first tick.
  EXPECT_EQ(label.PaintedBackground(), 0x00FF00u);
  label.Tick();
  EXPECT_EQ(label.PaintedBackground(), 0xFFFFFFu);
  // Flashing the background must leave the text shown.
  EXPECT_TRUE(label.TextVisible());
  EXPECT_FALSE(label.FlashText(false));  // stops the background flashing too
  EXPECT_FALSE(label.FlashTimerRunning());
  EXPECT_EQ(label.Flash(), FlashKind::kNone);
  // A tick that arrives after the stop must not bring the highlight back.
  label.Tick();
  EXPECT_EQ(label.PaintedBackground(), 0x00FF00u);

  // Text flashing starts visible, then each tick switches it: hidden after one, shown again after
  // two.
  EXPECT_TRUE(label.FlashText(true));
  EXPECT_TRUE(label.TextVisible());
  label.Tick();
  EXPECT_FALSE(label.TextVisible());
  label.Tick();
  EXPECT_TRUE(label.TextVisible());
}

// Without notify the click opens a target: the link's URL, or the window text when no URL is set,
// with "mailto:" in front for mail. With notify the parent is told and nothing is opened, even
// when a URL is present.
TEST(ColorLabel, ClicksOpenTheLinkOrNotifyTheParent) {
  const struct {
    const char* name;
    int kind;  // 0 none, 1 link, 2 mail
    bool notify;
    const char* url;
    bool notified;
    const char* opened;
  } cases[] = {
      {"plain label", 0, false, "", false, ""},
      {"link without text", 1, false, "", false, "window text"},
      {"link with text", 1, false, "https://example.test/", false, "https://example.test/"},
      {"mail", 2, false, "", false, "mailto:window text"},
      {"notify parent", 1, true, "https://example.test/", true, ""},
      {"mail notify parent", 2, true, "", true, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    // Records each call and reports success, so the test can count openings as well as compare the
    // target.
    CColorLabelModel label([&opened](const std::string& target) {
      opened.push_back(target);
      return true;
    });
    if (c.kind == 1) label.SetLink(true, c.notify);
    if (c.kind == 2) label.SetMailLink(true, c.notify);
    label.SetLinkUrl(c.url);
    const LabelClick click = label.Click("window text");
    EXPECT_EQ(click.notify_parent, c.notified) << c.name;
    EXPECT_EQ(click.opened, c.opened) << c.name;
    // An empty expected target means the opener must not have been called at all.
    EXPECT_EQ(opened.size(), std::string(c.opened).empty() ? 0u : 1u) << c.name;
  }
}

// An opener that returns false must surface as open_failed in the click result.
TEST(ColorLabel, FailedOpenIsReported) {
  CColorLabelModel label([](const std::string&) { return false; });
  label.SetLink(true, false);
  EXPECT_TRUE(label.Click("x").open_failed);
}

TEST(ColorLabel, DesktopOpenerHandsTheTargetToXdgOpenAsOneArgument) {
  platform::testing::TempFolder folder;
  std::filesystem::create_directories(folder.path());
  const std::string script = folder.File("xdg-open");
  const std::string record = folder.File("opened");
  // The script writes its argument count and first argument, so a target split at its blank would
  // show a count other than 1.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  // The script must be executable before it can be started as a program.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::ScopedProgramOverride opener("xdg-open", script);

  CColorLabelModel label;  // the desktop opener
  label.SetLink(true, false);
  // The blank, the semicolon and the $(x) would each mean something to a shell; the record must
  // hold them unchanged as one argument.
  const LabelClick click = label.Click("http://host/a b;$(x)");
  EXPECT_FALSE(click.open_failed);
  std::ifstream file(record);
  const std::string seen((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(seen, "1|http://host/a b;$(x)");
}

}  // namespace
}  // namespace station::ui
