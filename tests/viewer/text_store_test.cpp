// The document: integrity test, load, page count, and how odd line ends and bytes show.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_support.h"
#include "viewer/document_check.h"
#include "viewer/screen_reader.h"
#include "viewer/viewer_harness.h"

namespace viewer_testing {
namespace {

constexpr std::uint64_t kStarted = 30;
constexpr int kPageTop = 112 - 80;  // screen line of text row 8 at rest
constexpr int kPanelRow2 = 16 + 367;

std::string ShippedDocument() {
  std::ifstream in(LYSTRAN_DOCUMENT_FILE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Composed(const ViewerRun& run) {
  for (const FrameRecord& f : run.frames)
    if (f.graphics && f.start == 6400) return true;
  return false;
}

class TextStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }
};

TEST_F(TextStore, IntegrityTestCoversExactlyTheFirstItems) {
  const std::string shipped = ShippedDocument();
  const viewer::DocumentCheck baked{LYSTRAN_CHECK_ITEMS, LYSTRAN_CHECK_TOTAL};
  const std::size_t last_line = shipped.rfind("\r\n", shipped.size() - 3) + 2;
  struct Case {
    const char* what;
    std::string document;
    bool shown;
    std::optional<viewer::DocumentCheck> check = std::nullopt;  // default: the shipped pair
  };
  // Lengths 16000 + 16000 + 1000 pass 32767, so only a sum that wraps at 16 bits meets the total.
  const std::string wrapping =
      std::string(16000, 'A') + "," + std::string(16000, 'B') + "\r\n" + std::string(1000, 'C') + "\r\n";
  const Case cases[] = {
      {"as shipped", shipped, true},
      {"byte added in the first item", "X" + shipped, false},
      {"byte removed in the first item", shipped.substr(0, 1) + shipped.substr(2), false},
      {"byte added after the tested items", shipped.substr(0, last_line) + "X" + shipped.substr(last_line), true},
      {"byte removed after the tested items", shipped.substr(0, last_line) + shipped.substr(last_line + 1), true},
      {"cut short", shipped.substr(0, 60), false},
      {"total past 32767 wraps", wrapping, true, viewer::DocumentCheck{3, -32536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRun run;
    run.document = c.document;
    run.check = c.check.value_or(baked);
    run.keys[kStarted] = {0x01};
    run.Run();
    EXPECT_TRUE(run.outcome.ended);
    EXPECT_EQ(run.outcome.exit_code, 0);
    EXPECT_FALSE(run.irq1_masked);
    EXPECT_EQ(Composed(run), c.shown);
    if (c.document.size() > 60) { EXPECT_FALSE(run.outcome.trapped.has_value()); }
  }
}

TEST_F(TextStore, FailurePathsEndInTheFarewellWithTheirError) {
  struct Case {
    const char* what;
    std::optional<std::string> document;
    int trapped;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 53},
      {"empty", std::string(), 62},
      {"only blanks", std::string("      "), 62},
      {"Ctrl-Z first", std::string("\x1aLINE 0\r\n"), 62},
      {"too few items", std::string("A,B,C\r\n"), 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRun run;
    run.document = c.document;
    run.check = viewer::DocumentCheck{20, 0};
    run.Run();
    EXPECT_TRUE(run.outcome.ended);
    EXPECT_EQ(run.outcome.exit_code, 0);
    EXPECT_EQ(run.outcome.trapped, c.trapped);
    EXPECT_FALSE(Composed(run));
    EXPECT_EQ(run.text_rows.at(0).substr(0, 20), "BRAXEL WISHES YOU...");
  }
}

TEST_F(TextStore, StringSpaceExhaustedWhileLoading) {
  // 70 KB of document passes an integrity test of one item, then cannot be held.
  std::string doc;
  for (int i = 0; i < 500; ++i) doc += std::string(140, static_cast<char>('a' + i % 26)) + "\r\n";
  ViewerRun run;
  run.document = doc;
  run.check = ComputeCheck(doc, 1);
  run.Run();
  EXPECT_TRUE(run.outcome.ended);
  EXPECT_EQ(run.outcome.trapped, 14);
  EXPECT_FALSE(Composed(run));
}

TEST_F(TextStore, PageCountFollowsTheLineCount) {
  struct Case {
    int lines;
    const char* pages;  // the page count field, three columns
  };
  const Case cases[] = {{1, "  1"},  {17, "  1"},  {18, "  2"},  {19, "  2"}, {20, "  2"},
                        {37, "  3"}, {38, "  3"},  {501, " 27"}, {600, " 27"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ViewerRun run;
    run.document = Lines(c.lines);
    run.check = ComputeCheck(*run.document, 1);
    run.capture = {kStarted};
    run.keys[kStarted + 1] = {0x01};
    run.Run();
    ASSERT_TRUE(run.pictures.count(kStarted));
    ScreenReader screen(run.pictures.at(kStarted));
    EXPECT_EQ(screen.Text(kPanelRow2, 7, 21), std::string("PAGE:  1 OF ") + c.pages);
    EXPECT_FALSE(run.outcome.trapped.has_value());
  }
}

TEST_F(TextStore, LastPageOfTheLongestDocumentShowsItsLastLinesThenEmptyRows) {
  // 600 lines: only the first 501 are loaded; page 27 holds entries 494-512, of which 501 on
  // lie beyond the table and show as empty rows.
  ViewerRun run;
  run.document = Lines(600);
  run.check = ComputeCheck(*run.document, 1);
  const std::uint64_t release = kStarted + 26 * 175;
  run.keys[kStarted] = {0x50};
  run.keys[release] = {0xd0};
  run.capture = {release + 5};
  run.keys[release + 10] = {0x01};
  run.Run();
  ASSERT_TRUE(run.pictures.count(release + 5));
  ScreenReader screen(run.pictures.at(release + 5));
  EXPECT_EQ(screen.Text(kPanelRow2, 7, 21), "PAGE: 27 OF  27");
  for (int row = 0; row < 19; ++row) {
    const int entry = 494 + row;
    std::string expected = entry <= 500 ? "LINE " + std::to_string(entry) : "";
    expected.resize(80, ' ');
    const int top = 112 - static_cast<int>(run.frames.at(release + 4).start / 80) + 16 * row;
    EXPECT_EQ(screen.Text(top, 1, 80), expected) << "row " << row;
  }
  EXPECT_FALSE(run.outcome.trapped.has_value());
}

TEST_F(TextStore, OddLineEndsAndBytesShowAsTheReadingRulesSay) {
  struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> rows;  // the first rows of the page area
  };
  const Case cases[] = {
      // No CR at all: one line, whose LF bytes act as line ends when it is written.
      {"LF-only lines", "ONE\nTWO", {"ONE", "TWO", "", ""}},
      // Each LF is one more line end on the first page: three of them push the page past row 29,
      // so the text window scrolls and the first line ends up in the title row.
      {"LF-only lines that scroll", "ONE\nTWO\nTHREE\n", {"TWO", "THREE", "", ""}},
      {"an empty line", "FIRST\r\n\r\nTHIRD\r\n", {"FIRST", "", "THIRD", ""}},
      {"Ctrl-Z ends the text", "SHOWN\r\nALSO\r\n\x1aHIDDEN\r\n", {"SHOWN", "ALSO", "", ""}},
      {"last line without a line end", "A\r\nB", {"A", "B", ""}},
      {"commas stay inside lines", "a, b, c\r\nd,e\r\n", {"a, b, c", "d,e", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewerRun run;
    run.document = c.document;
    run.check = ComputeCheck(c.document, 1);
    run.capture = {kStarted};
    run.keys[kStarted + 1] = {0x01};
    run.Run();
    ASSERT_TRUE(run.pictures.count(kStarted));
    ScreenReader screen(run.pictures.at(kStarted));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      std::string expected = c.rows[i];
      expected.resize(80, ' ');
      EXPECT_EQ(screen.Text(kPageTop + 16 * static_cast<int>(i), 1, 80), expected) << "row " << i;
    }
  }
}

TEST_F(TextStore, LengthFieldCountsEveryByteOfTheFileEvenAfterCtrlZ) {
  const std::string doc = "SHOWN\r\n\x1aHIDDEN PART OF THE FILE\r\n";
  ViewerRun run;
  run.document = doc;
  run.check = ComputeCheck(doc, 1);
  run.capture = {kStarted};
  run.keys[kStarted + 1] = {0x01};
  run.Run();
  ScreenReader screen(run.pictures.at(kStarted));
  std::string digits = std::to_string(doc.size());
  EXPECT_EQ(screen.Text(kPanelRow2, 64, 69), std::string(6 - digits.size(), ' ') + digits);
}

}  // namespace
}  // namespace viewer_testing
