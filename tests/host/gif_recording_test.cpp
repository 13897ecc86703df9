// `lystran-record --gif`: one picture per kept frame, 640x480, the delays adding up to the time
// the frames took, and text frames scaled into the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_reader.h"
#include "json_reader.h"
#include "support/test_support.h"

namespace {

using testing_support::ScratchDir;

constexpr double kFrameCs = 800.0 * 525.0 / 25.175e6 * 100.0;  // one mode 12h frame, 1.668 cs

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class GifRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
    std::filesystem::copy_file(LYSTRAN_DOCUMENT_FILE, dir_.path() / "nolt.txt");
  }

  // Runs the recorder in the document's folder; returns the report's frame count.
  long long record(const std::string& args) {
    const auto r = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " --dir " +
                                               Quote(dir_.path().string()) + " " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto report = json_reader::Parse(r.out);
    if (!report || !report->has("frames")) {
      ADD_FAILURE() << "no report: " << r.out << r.err;
      return -1;
    }
    return (*report)["frames"].integer();
  }

  std::string gif() const { return (dir_.path() / "run.gif").string(); }

  ScratchDir dir_;
};

// Thinning keeps frames 1, K + 1, 2K + 1, ...; each lasts K frames, the last one to the end.
TEST_F(GifRecording, FrameCountAndDelays) {
  struct Case {
    int every;
    std::size_t pictures;
    int shortest, longest;  // delays in hundredths
  } cases[] = {
      {1, 300, 1, 2},    // 1.67 cs a frame: 2, 1, 2, 2, 1, ...
      {7, 43, 10, 12},   // 11.68 cs; the last keeps frames 295-300, 10.0 cs
      {300, 1, 500, 501},
      {1000, 1, 500, 501},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(record("--frames 300 --gif " + Quote(gif()) + " --gif-every " + std::to_string(c.every)), 300);
    std::string error;
    const auto a = gif_reader::Read(gif(), error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->width, 640);
    EXPECT_EQ(a->height, 480);
    EXPECT_TRUE(a->loops);
    ASSERT_EQ(a->pictures.size(), c.pictures) << "every " << c.every;
    int total = 0;
    for (const auto& p : a->pictures) {
      EXPECT_GE(p.delay_cs, c.shortest) << "every " << c.every;
      EXPECT_LE(p.delay_cs, c.longest) << "every " << c.every;
      total += p.delay_cs;
    }
    // Each picture ends where the rounded running time says, so no error builds up and none is
    // made early: at one frame a picture the delays go 2, 1, 2, 2, 1, ..., never 1, 2, 2, 1, ...
    std::vector<int> delays, expected;
    long shown = 0;
    for (std::size_t i = 0; i < a->pictures.size(); ++i) {
      const std::size_t every = static_cast<std::size_t>(c.every);
      const std::size_t last_frame = std::min<std::size_t>((i + 1) * every, 300);
      const long ends = std::lround(static_cast<double>(last_frame) * kFrameCs);
      expected.push_back(static_cast<int>(ends - shown));
      shown = ends;
      delays.push_back(a->pictures[i].delay_cs);
    }
    EXPECT_EQ(delays, expected) << "every " << c.every;
    EXPECT_LE(std::abs(total - 300 * kFrameCs), 1.0) << "every " << c.every << ": " << total << " cs";
  }
}

// After Esc the last frame is the 720x400 farewell screen, squeezed to 640 wide and stretched to
// 480 high: 19.2 lines a text row, 8 pixels a 9-dot cell.
TEST_F(GifRecording, TextFramesAreScaledIntoTheScreen) {
  const long long frames = record("--keys 60:esc --gif " + Quote(gif()));
  ASSERT_GT(frames, 60);
  std::vector<std::uint32_t> last;
  std::string error;
  const auto a = gif_reader::Read(gif(), error, [&](int, const std::vector<std::uint32_t>& c) { last = c; });
  ASSERT_TRUE(a) << error;
  ASSERT_EQ(static_cast<long long>(a->pictures.size()), frames);

  // Rows 1 and 2 of the farewell are light cyan, row 3 cyan (R, G, B as 0xBBGGRR).
  constexpr std::uint32_t kLightCyan = 0xffff55, kCyan = 0xaaaa00;
  struct Extent {
    int top = 480, bottom = -1, right = -1;
  } light, dark;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint32_t p = last[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
      Extent* e = p == kLightCyan ? &light : p == kCyan ? &dark : nullptr;
      if (!e) continue;
      e->top = std::min(e->top, y);
      e->bottom = std::max(e->bottom, y);
      e->right = std::max(e->right, x);
    }
  }
  EXPECT_LT(light.bottom, 39);   // within rows 1-2: lines 0-38
  EXPECT_GE(dark.top, 38);       // row 3: lines 38-57
  EXPECT_LT(dark.bottom, 58);
  // "MUCH FUN WITH THE C00L DOS-PROMPT!!": 35 cells, 315 dots, 280 pixels.
  EXPECT_GT(light.right, 260);
  EXPECT_LT(light.right, 280);
}

TEST_F(GifRecording, UnwritableGifFailsTheRun) {
  const auto r = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " --dir " +
                                             Quote(dir_.path().string()) + " --frames 10 --gif /nonexistent/x.gif");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot write /nonexistent/x.gif"), std::string::npos) << r.err;
}

}  // namespace
