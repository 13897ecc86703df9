// The page read back from video memory for a screen reader: each page once, when it has come to
// rest, with the text the program drew (its left or centred rows), never a page number with the
// rows of the page before, and nothing once the screen shows something else.
#include "host/session/page_readout.h"

#include <gtest/gtest.h>

#include "host/common/memory_files.h"
#include "host/session/scripted_session.h"
#include "pc/font.h"
#include "support/test_support.h"
#include "viewer/viewer_harness.h"

namespace viewer_testing {
namespace {

constexpr std::uint8_t kDown = 0x50, kUp = 0x48, kPlus = 0x4e, kF = 0x21, kR = 0x13, kEsc = 0x01;

struct Announced {
  std::uint64_t frame;
  host::ScreenPage page;
};

class Collect : public host::SessionObserver {
 public:
  explicit Collect(const pc::Font& font) : readout_(font) {}
  void on_frame(const pc::Frame& frame, const host::FrameRecord&) override {
    if (const host::ScreenPage* page = readout_.on_frame(frame))
      announced.push_back({frame.number, *page});
  }
  std::vector<Announced> announced;

 private:
  host::PageReadout readout_;
};

std::vector<Announced> Announcements(
    const std::string& document, const std::vector<std::pair<std::uint64_t, std::uint8_t>>& taps,
    std::uint64_t frames) {
  host::MemoryFileSource folder;
  folder.put("nolt.txt", document);
  host::SessionOptions options;
  options.files = &folder;
  options.check = ComputeCheck(document, 1);
  options.font = &testing_support::ConsoleFont();
  options.frames = frames;
  for (const auto& [at, code] : taps) {
    options.keys.add(at, code);
    options.keys.add(at + 1, static_cast<std::uint8_t>(code | 0x80));
  }
  Collect collect(testing_support::ConsoleFont());
  host::RunSession(options, &collect);
  return collect.announced;
}

// Page `page` (1-based) of a Lines() document as the program draws it.
std::array<std::string, viewer::kRowsPerPage> PageOf(int page, int line_count, bool centred) {
  std::array<std::string, viewer::kRowsPerPage> rows;
  for (int i = 0; i < viewer::kRowsPerPage; ++i) {
    const int index = (page - 1) * viewer::kRowsPerPage + i;
    if (index >= line_count) continue;
    const std::string line = "LINE " + std::to_string(index);
    const std::size_t pad = centred ? (viewer::kRowWidth - line.size()) / 2 : 0;
    rows[static_cast<std::size_t>(i)] = std::string(pad, ' ') + line;
  }
  return rows;
}

class PageReadoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }
};

TEST_F(PageReadoutTest, EachPageOnceWhenItComesToRest) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::uint8_t>> taps;
    std::vector<std::pair<int, bool>> pages;  // page, centred, in the order announced
  };
  const Case cases[] = {
      {"forward, back, a colour sweep and leaving",
       {{30, kDown}, {400, kDown}, {800, kUp}, {1100, kR}, {1200, kEsc}},
       {{1, false}, {2, false}, {3, false}, {2, false}}},
      {"centred rows from the next turn on, at the fastest speed",
       {{30, kF}, {60, kPlus}, {90, kPlus}, {120, kDown}, {400, kDown}},
       {{1, false}, {2, true}, {3, true}}},
      {"the last page, partly empty",
       {{30, kDown}, {400, kDown}, {800, kDown}},
       {{1, false}, {2, false}, {3, false}, {4, false}}},
  };
  constexpr int kLines = 60;  // four pages
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Announced> got = Announcements(Lines(kLines), c.taps, 1500);
    ASSERT_EQ(got.size(), c.pages.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].page.page, c.pages[i].first);
      EXPECT_EQ(got[i].page.pages, 4);
      EXPECT_EQ(got[i].page.lines, PageOf(c.pages[i].first, kLines, c.pages[i].second));
    }
  }
}

TEST_F(PageReadoutTest, TheTextAsAPersonReadsIt) {
  host::ScreenPage page;
  page.page = 2;
  page.pages = 11;
  page.lines[0] = "First line";
  page.lines[1] = "  \xe2\x95\x94 box";
  EXPECT_EQ(page.text(), "Page 2 of 11\nFirst line\n  \xe2\x95\x94 box" + std::string(17, '\n'));
}

TEST_F(PageReadoutTest, CodePageCharactersAsUnicode) {
  // A document with box drawing and accented letters (CP437) reads back as their Unicode forms.
  const std::string document = "\xc9\xcd\xbb caf\x82\r\nplain\r\n";
  const std::vector<Announced> got = Announcements(document, {}, 200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].page.lines[0], "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 caf\xc3\xa9");
  EXPECT_EQ(got[0].page.lines[1], "plain");
  EXPECT_EQ(got[0].page.pages, 1);
}

}  // namespace
}  // namespace viewer_testing

namespace viewer_testing {
namespace {

// An observer that takes each captured picture as it comes can leave the result without them: a
// long list of captures then holds one picture at a time, not all of them.
TEST_F(PageReadoutTest, CapturesHandedOverWithoutBeingKept) {
  class Count : public host::SessionObserver {
   public:
    void on_picture(std::uint64_t frame, const host::Picture& picture) override {
      frames.push_back(frame);
      EXPECT_EQ(picture.rgba.size(), static_cast<std::size_t>(picture.width * picture.height));
    }
    std::vector<std::uint64_t> frames;
  };
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    host::MemoryFileSource folder;
    const std::string document = Lines(30);
    folder.put("nolt.txt", document);
    host::SessionOptions options;
    options.files = &folder;
    options.check = ComputeCheck(document, 1);
    options.font = &testing_support::ConsoleFont();
    options.frames = 60;
    options.capture = {5, 40, 60};
    options.keep_captures = keep;
    Count count;
    const host::SessionResult result = host::RunSession(options, &count);
    EXPECT_EQ(count.frames, (std::vector<std::uint64_t>{5, 40, 60}));
    EXPECT_EQ(result.pictures.size(), keep ? 3u : 0u);
  }
}

}  // namespace
}  // namespace viewer_testing
