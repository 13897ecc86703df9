// Speed and format keys and the partial status update in step with the retrace.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "viewer/screen_reader.h"
#include "viewer/viewer_harness.h"

namespace viewer_testing {
namespace {

constexpr std::uint64_t kStarted = 30;
constexpr int kRow2 = 16 + 367, kRow3 = 32 + 367;
constexpr std::uint8_t kPlus = 0x4e, kMinus = 0x4a, kF = 0x21, kEsc = 0x01;

class StatusPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }
  static ViewerRun Document(int lines) {
    ViewerRun run;
    run.document = Lines(lines);
    run.check = ComputeCheck(*run.document, 1);
    return run;
  }
  static std::string Speed(const ViewerRun& run, std::uint64_t frame) {
    return ScreenReader(run.pictures.at(frame)).Text(kRow2, 22, 32);
  }
  // Pixels that differ between two captured frames, as (x, y) bounds; empty when equal.
  static std::vector<std::pair<int, int>> Differences(const Picture& a, const Picture& b) {
    std::vector<std::pair<int, int>> d;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        if (a.at(x, y) != b.at(x, y)) d.emplace_back(x, y);
    return d;
  }
};

TEST_F(StatusPanel, SpeedKeysStepWithinOneToFour) {
  struct Case {
    std::vector<std::uint8_t> presses;
    const char* speed;
  };
  const Case cases[] = {
      {{kPlus}, "3"},
      {{kPlus, kPlus}, "4"},
      {{kPlus, kPlus, kPlus, kPlus}, "4"},
      {{kMinus}, "1"},
      {{kMinus, kMinus, kMinus}, "1"},
      {{kPlus, kPlus, kMinus}, "3"},
      {{0x0d, 0x0c}, "2"},  // + and - of the main key block
  };
  for (const Case& c : cases) {
    ViewerRun run = Document(40);
    std::uint64_t at = kStarted;
    for (std::uint8_t key : c.presses) {
      run.Press(at, key);
      at += 12;
    }
    run.capture = {at + 2};
    run.keys[at + 4] = {kEsc};
    run.Run();
    EXPECT_EQ(Speed(run, at + 2), std::string("   SPEED: ") + c.speed) << c.presses.size();
  }
}

TEST_F(StatusPanel, UpdateTakesSevenFramesAndReadsNoKeyMeanwhile) {
  const std::uint64_t f = kStarted;
  ViewerRun run = Document(40);
  run.Press(f, kPlus);      // acts at once
  run.Press(f + 3, kPlus);  // pressed and released while the update waits: lost
  run.Press(f + 9, kPlus);  // after the seventh wait: acts
  for (std::uint64_t i = f - 1; i <= f + 20; ++i) run.capture.insert(i);
  run.keys[f + 22] = {kEsc};
  run.Run();

  // The digit is written right after the fifth wait, so it first shows in the fifth frame.
  EXPECT_EQ(Speed(run, f + 4), "   SPEED: 2");
  EXPECT_EQ(Speed(run, f + 5), "   SPEED: 3");
  EXPECT_EQ(Speed(run, f + 12), "   SPEED: 3");
  EXPECT_EQ(Speed(run, f + 20), "   SPEED: 4");

  // Nothing but the digit's cell changed.
  for (const auto& [x, y] : Differences(run.pictures.at(f - 1), run.pictures.at(f + 12))) {
    EXPECT_TRUE(x >= 31 * 8 && x < 32 * 8 && y >= kRow2 && y < kRow2 + 16) << x << "," << y;
  }
  // The display start and the palette stay as they are.
  for (std::uint64_t i = f; i <= f + 20; ++i) {
    EXPECT_EQ(run.frames.at(i - 1).start, 6400u);
    EXPECT_EQ(run.frames.at(i - 1).split, 366);
  }
}

TEST_F(StatusPanel, UpdateIsBlindForExactlySevenWaits) {
  // The edge of the blind spot: a second + held for one frame is lost if it is gone by the
  // frame in which the update returns, and acts if it is still there.
  struct Case {
    std::uint64_t second_press;  // frames after the first
    const char* speed;
  };
  const Case cases[] = {{5, "3"}, {6, "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_press);
    const std::uint64_t f = kStarted;
    ViewerRun run = Document(40);
    run.Press(f, kPlus);
    run.Press(f + c.second_press, kPlus);
    run.capture = {f + 20};
    run.keys[f + 22] = {kEsc};
    run.Run();
    EXPECT_EQ(Speed(run, f + 20), std::string("   SPEED: ") + c.speed);
  }
}

TEST_F(StatusPanel, FormatKeyChangesOnlyTheFormatField) {
  ViewerRun run = Document(40);
  run.Press(kStarted, kF);
  run.capture = {kStarted - 1, kStarted + 10};
  run.Press(kStarted + 12, kF);
  run.capture.insert(kStarted + 22);
  run.keys[kStarted + 24] = {kEsc};
  run.Run();
  ScreenReader after(run.pictures.at(kStarted + 10));
  EXPECT_EQ(after.Text(kRow3, 25, 38), "FORMAT: MIDDLE");
  for (const auto& [x, y] :
       Differences(run.pictures.at(kStarted - 1), run.pictures.at(kStarted + 10))) {
    EXPECT_TRUE(x >= 32 * 8 && x < 38 * 8 && y >= kRow3 && y < kRow3 + 16) << x << "," << y;
  }
  EXPECT_EQ(ScreenReader(run.pictures.at(kStarted + 22)).Text(kRow3, 25, 38), "FORMAT: LEFT  ");
  EXPECT_TRUE(
      Differences(run.pictures.at(kStarted - 1), run.pictures.at(kStarted + 22)).empty());
}

TEST_F(StatusPanel, OnePageDocumentShowsPageOneOfOneAndStillUpdates) {
  ViewerRun run = Document(5);
  run.Press(kStarted, kPlus);
  run.Press(kStarted + 12, 0x50);  // cursor down: nowhere to go
  run.capture = {kStarted - 1, kStarted + 20};
  run.keys[kStarted + 22] = {kEsc};
  run.Run();
  EXPECT_EQ(ScreenReader(run.pictures.at(kStarted - 1)).Text(kRow2, 7, 32),
            "PAGE:  1 OF   1   SPEED: 2");
  EXPECT_EQ(ScreenReader(run.pictures.at(kStarted + 20)).Text(kRow2, 7, 32),
            "PAGE:  1 OF   1   SPEED: 3");
  for (const FrameRecord& f : run.frames)
    if (f.graphics && f.number >= kStarted) { EXPECT_EQ(f.start, 6400u) << f.number; }
}

}  // namespace
}  // namespace viewer_testing
