// The screen the key loop starts with, read back from a captured frame cell by cell, and the
// farewell every way out ends in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_support.h"
#include "viewer/document_check.h"
#include "viewer/screen_reader.h"
#include "viewer/viewer_harness.h"

namespace viewer_testing {
namespace {

// The triples are 6-bit DAC components, 0 to 63, run through Rgba so that they compare directly
// with captured pixels. The 10, 30, 30 of kColour7 is the same triple that is read from dac7
// below.
const std::uint32_t kColour3 = Rgba(0, 42, 42);
const std::uint32_t kColour4 = Rgba(10, 10, 25);
const std::uint32_t kColour5 = Rgba(15, 15, 40);
const std::uint32_t kColour6 = Rgba(20, 20, 50);
const std::uint32_t kColour7 = Rgba(10, 30, 30);
const std::uint32_t kColour8 = Rgba(21, 21, 21);
const std::uint32_t kColour11 = Rgba(21, 63, 63);
const std::uint32_t kColour13 = Rgba(63, 21, 63);
const std::uint32_t kBlack = Rgba(0, 0, 0);

// Screen lines of video lines: above the split the view starts at video line 80; below it (from
// screen line 367) video memory is shown from address 0.
constexpr int Upper(int video_line) { return video_line - 80; }
constexpr int Lower(int video_line) { return video_line + 367; }
constexpr int RowTop(int row) { return (row - 1) * 16; }  // video line of a text row

// Read in binary so that the CR LF pairs stay as they are: the size has to equal the number in the
// LENGTH field.
std::string ShippedDocument() {
  std::ifstream in(LYSTRAN_DOCUMENT_FILE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::uint64_t kStarted = 30;  // a frame well after start-up, in the key loop

// One run serves all the tests of the suite, which only read its results. Without the font no run
// is made and run_ stays null; SetUp then skips each test before anything dereferences it.
class StartScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing_support::HaveConsoleFont()) return;
    run_ = new ViewerRun;
    run_->document = ShippedDocument();
    run_->check = viewer::DocumentCheck{LYSTRAN_CHECK_ITEMS, LYSTRAN_CHECK_TOTAL};
    run_->capture = {kStarted};
    // Esc goes down five frames after the captured one, so the picture still shows the untouched
    // start screen and the session ends long before max_frames.
    run_->keys[kStarted + 5] = {0x01};
    run_->Run();
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }
  static const Picture& Started() { return run_->pictures.at(kStarted); }

  static ViewerRun* run_;
};
ViewerRun* StartScreen::run_ = nullptr;

TEST_F(StartScreen, ShippedDocumentPassesTheIntegrityTestAndTheViewerLeavesCleanly) {
  EXPECT_TRUE(run_->outcome.ended);
  EXPECT_EQ(run_->outcome.exit_code, 0);
  EXPECT_FALSE(run_->outcome.trapped.has_value());
  EXPECT_FALSE(run_->irq1_masked);
  // Records count from frame 1, so frame kStarted is at index kStarted - 1.
  const FrameRecord& f = run_->frames.at(kStarted - 1);
  EXPECT_TRUE(f.graphics);
  EXPECT_EQ(f.start, 6400u);
  EXPECT_EQ(f.split, 366);
  EXPECT_EQ(f.dac7[0], 10);
  EXPECT_EQ(f.dac7[1], 30);
  EXPECT_EQ(f.dac7[2], 30);
}

TEST_F(StartScreen, StatusPanelFields) {
  ScreenReader screen(Started());
  const int row2 = Lower(RowTop(2)), row3 = Lower(RowTop(3));
  struct Field {
    int top, first, last;
    std::string text;
    std::uint32_t colour;
  };
  // The size is right-aligned in six columns, so 4321 would read as two blanks and the digits.
  // This holds for sizes of up to six digits.
  const std::string length = [] {
    std::string digits = std::to_string(ShippedDocument().size());
    return std::string(6 - digits.size(), ' ') + digits;
  }();
  // Together the fields cover columns 1 to 80 of both rows without a gap, so stray characters
  // between the labels fail too. Colour 0 stands for a field of blanks, which has no lit pixels.
  const Field fields[] = {
      {row2, 7, 11, "PAGE:", kColour11},
      {row2, 12, 14, "  1", kColour3},
      {row2, 15, 18, " OF ", kColour3},
      {row2, 19, 21, " 11", kColour3},
      {row2, 22, 31, "   SPEED: ", kColour11},
      {row2, 32, 32, "2", kColour3},
      {row2, 33, 41, "   FILE: ", kColour11},
      {row2, 42, 53, "NOLT.TXT    ", kColour3},
      {row2, 54, 56, "   ", 0},
      {row2, 57, 63, "LENGTH:", kColour11},
      {row2, 64, 69, length, kColour3},
      {row2, 70, 75, " Bytes", kColour3},
      {row2, 1, 6, "      ", 0},
      {row2, 76, 80, "     ", 0},
      {row3, 1, 24, std::string(24, ' '), 0},
      {row3, 25, 32, "FORMAT: ", kColour11},
      {row3, 33, 38, "LEFT  ", kColour3},
      {row3, 39, 54, "   TEXT COLOUR: ", kColour11},
      {row3, 55, 57, "\xb1\xb2\xb1", kColour7},
      {row3, 58, 80, std::string(23, ' '), 0},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.text);
    EXPECT_EQ(screen.Text(f.top, f.first, f.last), f.text);
    EXPECT_EQ(screen.Colour(f.top, f.first, f.last), f.colour);
  }
}

TEST_F(StartScreen, KeyHelpAndTitle) {
  ScreenReader screen(Started());
  const std::string keys = "[ESC]-EXIT * [CursDN]-NEXT PAGE * [CursUP]-PREVIOUS PAGE * [+/-]-SPEED";
  const std::string keys2 = "[F]-TOGGLE FORMAT * [R/B/G]-CONTROL RBG-VALUES OF TEXT COLOUR";
  const int row4 = Lower(RowTop(4)), row5 = Lower(RowTop(5));
  EXPECT_EQ(screen.Text(row4, 1, 2), "  ");
  EXPECT_EQ(screen.Text(row4, 3, 8), "KEYS: ");
  EXPECT_EQ(screen.Colour(row4, 3, 8), kColour11);
  EXPECT_EQ(screen.Text(row4, 9, 78), keys);
  EXPECT_EQ(screen.Colour(row4, 9, 78), kColour8);
  EXPECT_EQ(screen.Text(row5, 1, 10), std::string(10, ' '));
  EXPECT_EQ(screen.Text(row5, 11, 71), keys2);
  EXPECT_EQ(screen.Colour(row5, 11, 71), kColour8);

  // The title row is crossed by the separator on its fifteenth pixel line, drawn after the title:
  // that line is solid colour 4 from edge to edge, above and below the split alike.
  for (int top : {Upper(RowTop(7)), Lower(RowTop(7))}) {
    EXPECT_EQ(screen.LineColour(top + 14), kColour4) << top;
    int lit = 0;
    for (int y = top; y < top + 14; ++y)
      for (int x = 0; x < 640; ++x) {
        // Read pixel by pixel, not as text, because the separator overwrites a line of the title's
        // cells and they need not match a glyph any more. Lit pixels may stand only in text
        // columns 30 to 53.
        const std::uint32_t px = Started().at(x, y);
        if (px == kBlack) continue;
        ++lit;
        EXPECT_EQ(px, kColour13);
        EXPECT_TRUE(x >= 29 * 8 && x < 53 * 8) << x;
      }
    // A row with no title at all would pass the loop above, so a minimum of lit pixels is
    // required.
    EXPECT_GT(lit, 100);
  }
}

TEST_F(StartScreen, BevelBarsAndBlankLines) {
  ScreenReader screen(Started());
  const std::uint32_t bevel[] = {kColour4, kColour5, kColour6, kColour5, kColour4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(screen.LineColour(Lower(i)), bevel[i]) << "upper bar line " << i;
    EXPECT_EQ(screen.LineColour(Upper(90 + i)), bevel[i]) << "lower bar line " << i;
    EXPECT_EQ(screen.LineColour(Lower(90 + i)), bevel[i]) << "lower bar, second view " << i;
  }
  // Above the split: ten blank lines, and 31 below the page area; nothing is drawn past line 415.
  for (int y = 0; y < 10; ++y) EXPECT_EQ(screen.LineColour(y), kBlack) << y;
  for (int y = 336; y <= 366; ++y) EXPECT_EQ(screen.LineColour(y), kBlack) << y;
  for (int v : {5, 15, 85, 95}) EXPECT_EQ(screen.LineColour(Lower(v)), kBlack) << v;
}

TEST_F(StartScreen, FirstPageRowsAreTheDocumentsFirstLinesCutTo79) {
  ScreenReader screen(Started());
  std::istringstream doc(ShippedDocument());
  std::string line;
  for (int row = 8; row <= 26; ++row) {
    std::getline(doc, line);
    // getline cuts at the LF and leaves the CR of each line end in the string.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string expected = line.substr(0, 79);
    // Padding the cut line to 80 also demands that column 80 is blank, however long the document's
    // line is.
    expected.resize(80, ' ');
    const int top = Upper(RowTop(row));
    EXPECT_EQ(screen.Text(top, 1, 80), expected) << "row " << row;
    const std::uint32_t colour = screen.Colour(top, 1, 80);
    // A blank row has no lit pixels to take a colour from, so only rows with text are checked.
    if (expected.find_first_not_of(' ') != std::string::npos) { EXPECT_EQ(colour, kColour7) << row; }
  }
}

TEST(Farewell, MissingDocumentEndsAtOnceInTheFarewell) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  ViewerRun run;
  // No document is set and no key is scripted: the program has to end by itself. The error shows
  // in trapped, while the exit code stays 0.
  run.Run();
  EXPECT_TRUE(run.outcome.ended);
  EXPECT_EQ(run.outcome.exit_code, 0);
  EXPECT_EQ(run.outcome.trapped, 53);
  EXPECT_FALSE(run.irq1_masked);
  ASSERT_EQ(run.text_rows.size(), 25u);
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  auto trimmed = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  EXPECT_EQ(trimmed(run.text_rows[0]), "BRAXEL WISHES YOU...");
  EXPECT_EQ(trimmed(run.text_rows[1]), "MUCH FUN WITH THE C00L DOS-PROMPT!!");
  EXPECT_EQ(trimmed(run.text_rows[2]), "Lystran 0.9 - pre-release");
  EXPECT_EQ(run.text_attrs[0], 11);
  EXPECT_EQ(run.text_attrs[1], 11);
  EXPECT_EQ(run.text_attrs[2], 3);
  for (int row = 3; row < 25; ++row) EXPECT_EQ(trimmed(run.text_rows[row]), "") << row;
}

}  // namespace
}  // namespace viewer_testing
