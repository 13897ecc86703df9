// Page turns frame by frame from the recorded display start, the two row formats, and the text
// colour sweep from the recorded DAC entry 7.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "viewer/screen_reader.h"
#include "viewer/viewer_harness.h"

namespace viewer_testing {
namespace {

constexpr std::uint64_t kStarted = 30;
constexpr int kPageTop = 112 - 80;  // at the start-up display start
constexpr int kRow2 = 16 + 367, kRow3 = 32 + 367;
constexpr std::uint8_t kDown = 0x50, kUp = 0x48, kPlus = 0x4e, kMinus = 0x4a, kF = 0x21,
                       kR = 0x13, kG = 0x22, kB = 0x30, kEsc = 0x01;

class PageTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }
  static ViewerRun Document(const std::string& doc) {
    ViewerRun run;
    run.document = doc;
    run.check = ComputeCheck(doc, 1);
    return run;
  }
  // Text row `row` of the page area in a captured frame, wherever that frame's display start
  // put it (after a turn the view rests a few lines higher than at start-up).
  static std::string Row(const ViewerRun& run, std::uint64_t frame, int row) {
    const int top = 112 + 16 * (row - 8) - static_cast<int>(run.frames.at(frame - 1).start / 80);
    return ScreenReader(run.pictures.at(frame)).Text(top, 1, 80);
  }
};

TEST_F(PageTurn, DisplayStartOfEveryFrameAtEachSpeed) {
  struct Case {
    int speed;
    std::vector<std::uint8_t> set_speed;
  };
  const Case cases[] = {{1, {kMinus}}, {2, {}}, {3, {kPlus}}, {4, {kPlus, kPlus}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ViewerRun run = Document(Lines(100));
    std::uint64_t at = kStarted;
    for (std::uint8_t key : c.set_speed) {
      run.Press(at, key);
      at += 10;
    }
    const std::uint64_t first_turn = at, second_turn = at + 400;
    run.Press(first_turn, kDown);
    run.Press(second_turn, kDown);
    run.keys[second_turn + 400] = {kEsc};
    run.Run();

    const int n = 168 / c.speed, step = 160 * c.speed;
    std::vector<std::uint32_t> expected;
    for (int k = 0; k <= n; ++k) expected.push_back(static_cast<std::uint32_t>(6400 + step * k));
    for (int k = 0; k <= n; ++k)
      expected.push_back(static_cast<std::uint32_t>(6400 + step * (n + 1 - k)));
    EXPECT_EQ(expected[static_cast<std::size_t>(n)], 33280u);
    EXPECT_EQ(expected.size(), static_cast<std::size_t>(2 * (n + 1)));

    for (std::uint64_t turn : {first_turn, second_turn}) {
      // The frame in which the key is read still shows the rest position.
      EXPECT_EQ(run.frames.at(turn - 1).start, turn == first_turn ? 6400u : 6400u + step);
      for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_EQ(run.frames.at(turn + k).start, expected[k]) << "frame " << k + 1 << " of the turn";
      // After the turn the register rests two steps' worth of lines higher than at start-up.
      for (std::uint64_t i = turn + expected.size(); i < turn + expected.size() + 20; ++i)
        EXPECT_EQ(run.frames.at(i).start, 6400u + step) << i;
    }
  }
}

TEST_F(PageTurn, HoldingCursorDownTurnsEveryPageToTheLastAndStops) {
  ViewerRun run = Document(Lines(60));  // four pages
  run.keys[kStarted] = {0xe0, kDown};   // the grey key, with its prefix byte
  run.keys[kStarted + 1500] = {0xe0, kDown | 0x80};
  run.capture = {kStarted + 1505};
  run.keys[kStarted + 1510] = {kEsc};
  run.Run();
  // At speed 2 the first frame of every slide back, and only that one, shows 33600.
  int turns = 0;
  for (const FrameRecord& f : run.frames) turns += f.start == 33600;
  EXPECT_EQ(turns, 3);
  EXPECT_EQ(ScreenReader(run.pictures.at(kStarted + 1505)).Text(kRow2, 7, 21), "PAGE:  4 OF   4");
  EXPECT_EQ(Row(run, kStarted + 1505, 8).substr(0, 7), "LINE 57");
}

TEST_F(PageTurn, UpOnTheFirstPageAndDownOnTheLastDoNothing) {
  ViewerRun run = Document(Lines(10));
  run.Press(kStarted, kUp);
  run.Press(kStarted + 5, kDown);
  run.keys[kStarted + 20] = {kEsc};
  run.Run();
  for (const FrameRecord& f : run.frames)
    if (f.graphics && f.number >= kStarted) { EXPECT_EQ(f.start, 6400u); }
}

TEST_F(PageTurn, RowsInBothFormats) {
  const std::string l79(79, 'M'), l85 = std::string(79, 'N') + "TAIL!!";
  // Page 2, after a page 1 that ends in a line end: it opens with an empty line.
  const std::string page2 = "\r\nX\r\nXY\r\n" + l79 + "\r\n" + l85 + "\r\n  lead\r\n";
  std::string full_rows;  // a page 1 that fills column 79 of every row
  for (int i = 0; i < 19; ++i) full_rows += std::string(79, 'W') + "\r\n";
  struct Case {
    const char* what;
    std::string page1;
    bool centred;
    std::vector<std::string> rows;  // rows 8..13 of page 2, 80 columns
  };
  auto pad = [](std::string left, std::string text) {
    std::string s = left + text;
    s.resize(80, ' ');
    return s;
  };
  const std::vector<std::string> centred = {
      pad("", ""), pad(std::string(39, ' '), "X"), pad(std::string(38, ' '), "XY"),
      pad(l79, ""), pad(l85.substr(0, 79), ""), pad(std::string(36, ' '), "  lead")};
  const Case cases[] = {
      {"left", Lines(19), false,
       {pad("", ""), pad("", "X"), pad("", "XY"), pad(l79, ""), pad(l85.substr(0, 79), ""),
        pad("  lead", "")}},
      {"centred", Lines(19), true, centred},
      // Even lengths leave column 79 to the final blank: only it erases a full previous row.
      {"centred over full rows", full_rows, true, centred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRun run = Document(c.page1 + page2);
    std::uint64_t at = kStarted;
    if (c.centred) {
      run.Press(at, kF);
      at += 10;
    }
    run.Press(at, kDown);
    run.capture = {at + 180};
    run.keys[at + 182] = {kEsc};
    run.Run();
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(Row(run, at + 180, 8 + static_cast<int>(i)), c.rows[i]) << "row " << 8 + i;
    // Rows past the document's end are blank, and they replace the longer rows of page 1.
    for (int row = 14; row <= 26; ++row)
      EXPECT_EQ(Row(run, at + 180, row), std::string(80, ' ')) << row;
  }
}

TEST_F(PageTurn, LeftRowsEraseLongerRowsAndFormatShowsOnlyAtTheNextTurn) {
  std::string doc;
  for (int i = 0; i < 19; ++i) doc += std::string(79, 'W') + "\r\n";
  for (int i = 0; i < 19; ++i) doc += "s" + std::to_string(i) + "\r\n";
  ViewerRun run = Document(doc);
  run.Press(kStarted, kDown);
  run.Press(kStarted + 180, kF);  // centred from now on, but the rows stay as they are
  run.Press(kStarted + 200, kUp);
  run.capture = {kStarted + 179, kStarted + 195, kStarted + 380};
  run.keys[kStarted + 382] = {kEsc};
  run.Run();
  EXPECT_EQ(Row(run, kStarted + 179, 8), "s0" + std::string(78, ' '));
  EXPECT_EQ(Row(run, kStarted + 195, 8), "s0" + std::string(78, ' '));
  EXPECT_EQ(Row(run, kStarted + 380, 8), std::string(79, 'W') + " ");
}

TEST_F(PageTurn, LastPageOfEighteenOrNineteenLinesIsBlank) {
  for (int lines : {18, 19}) {
    SCOPED_TRACE(lines);
    ViewerRun run = Document(Lines(lines));
    run.Press(kStarted, kDown);
    run.capture = {kStarted + 180};
    run.keys[kStarted + 182] = {kEsc};
    run.Run();
    for (int row = 8; row <= 26; ++row)
      EXPECT_EQ(Row(run, kStarted + 180, row), std::string(80, ' ')) << row;
    EXPECT_EQ(ScreenReader(run.pictures.at(kStarted + 180)).Text(kRow2, 7, 21), "PAGE:  2 OF   2");
  }
}

TEST_F(PageTurn, KeysDuringATurnAreLostUnlessStillHeld) {
  ViewerRun run = Document(Lines(100));
  run.Press(kStarted, kDown);
  run.Press(kStarted + 30, kF);  // pressed and released within the turn: never seen
  run.keys[kStarted + 100] = {kEsc};  // still held when the turn ends: leaves
  run.capture = {kStarted + 169};
  run.Run();
  EXPECT_EQ(ScreenReader(run.pictures.at(kStarted + 169)).Text(kRow3, 25, 38), "FORMAT: LEFT  ");
  EXPECT_TRUE(run.outcome.ended);
  // The turn shows in frames 31 to 200; Esc is read right after its last retrace wait.
  EXPECT_GE(run.frames.size(), kStarted + 170);
  EXPECT_LT(run.frames.size(), kStarted + 175);
}

// The bounce rule: each component touches 0 and 63 and turns there.
std::vector<int> Sweep(int from, int step, int presses) {
  std::vector<int> values;
  for (int i = 0; i < presses; ++i) {
    from += step;
    if (from < 1 || from > 62) step = -step;
    values.push_back(from);
  }
  return values;
}

TEST_F(PageTurn, HoldingRSweepsRedOneStepPerFrame) {
  const std::vector<int> red = Sweep(10, 1, 140);
  ASSERT_EQ(red[52], 63);
  ASSERT_EQ(red[53], 62);
  ASSERT_EQ(red[115], 0);
  ASSERT_EQ(red[116], 1);
  ViewerRun run = Document(Lines(40));
  run.keys[kStarted] = {kR};
  run.keys[kStarted + 140] = {kR | 0x80};
  run.keys[kStarted + 150] = {kEsc};
  run.Run();
  EXPECT_EQ(run.frames.at(kStarted - 1).dac7[0], 10);
  for (std::size_t k = 0; k < red.size(); ++k) {
    const FrameRecord& f = run.frames.at(kStarted + k);
    ASSERT_EQ(f.dac7[0], red[k]) << "frame " << k + 1 << " of the sweep";
    ASSERT_EQ(f.dac7[1], 30);
    ASSERT_EQ(f.dac7[2], 30);
  }
}

TEST_F(PageTurn, EachComponentKeepsItsOwnDirection) {
  ViewerRun run = Document(Lines(40));
  // A key held from frame a to frame b acts b - a + 1 times: once at once, and once in each
  // retrace gap that follows while it is still the latest byte.
  run.keys[kStarted] = {kR};        // 61 steps: red 10 -> 63 after 53, then down to 55
  run.keys[kStarted + 60] = {kG};   // green up 10 steps
  run.keys[kStarted + 70] = {kB};   // blue up 40 steps: 63 after 33, then down to 56
  run.keys[kStarted + 110] = {kR};  // red goes on downwards, 5 steps
  run.keys[kStarted + 115] = {kR | 0x80};
  run.keys[kStarted + 130] = {kEsc};
  run.Run();
  const FrameRecord& end = run.frames.at(kStarted + 120);
  EXPECT_EQ(end.dac7[0], 50);
  EXPECT_EQ(end.dac7[1], 40);
  EXPECT_EQ(end.dac7[2], 56);
}

TEST_F(PageTurn, ColourSampleAndTextTakeTheNewColourTogether) {
  ViewerRun run = Document(Lines(40));
  run.keys[kStarted] = {kB};
  run.keys[kStarted + 5] = {kB | 0x80};
  run.capture = {kStarted + 10};
  run.keys[kStarted + 12] = {kEsc};
  run.Run();
  ScreenReader screen(run.pictures.at(kStarted + 10));
  const std::uint32_t colour = Rgba(10, 30, 36);  // held over six passes
  EXPECT_EQ(screen.Colour(kRow3, 55, 57), colour);
  EXPECT_EQ(screen.Colour(kPageTop, 1, 10), colour);
}

}  // namespace
}  // namespace viewer_testing
