// `lystran-record --gif`: one picture per kept frame, 640x480, the delays adding up to the time
// the frames took, and text frames scaled into the same screen.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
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

// Starting at F and thinning by K keeps frames F, F + K, F + 2K, ...; each lasts K frames, the
// last one to the end, and the animation lasts from frame F to the end.
TEST_F(GifRecording, FrameCountAndDelays) {
  struct Case {
    int every, start;
    std::size_t pictures;
    int shortest, longest;  // delays in hundredths
  } cases[] = {
      {1, 1, 300, 1, 2},    // 1.67 cs a frame: 2, 1, 2, 2, 1, ...
      {7, 1, 43, 10, 12},   // 11.68 cs; the last keeps frames 295-300, 10.0 cs
      {300, 1, 1, 500, 501},
      {1000, 1, 1, 500, 501},
      {1, 101, 200, 1, 2},
      {7, 101, 29, 6, 12},  // 101, 108, ..., 297; the last keeps 297-300, 6.7 cs
      {2, 300, 1, 1, 2},    // the last frame alone
      {1000, 299, 1, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("every " + std::to_string(c.every) + " from " + std::to_string(c.start));
    ASSERT_EQ(record("--frames 300 --gif " + Quote(gif()) + " --gif-every " + std::to_string(c.every) +
                     " --gif-start " + std::to_string(c.start)),
              300);
    std::string error;
    const auto a = gif_reader::Read(gif(), error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->width, 640);
    EXPECT_EQ(a->height, 480);
    EXPECT_TRUE(a->loops);
    ASSERT_EQ(a->pictures.size(), c.pictures);
    int total = 0;
    for (const auto& p : a->pictures) {
      EXPECT_GE(p.delay_cs, c.shortest);
      EXPECT_LE(p.delay_cs, c.longest);
      total += p.delay_cs;
    }
    // Each picture ends where the rounded running time says, so no error builds up and none is
    // made early: at one frame a picture the delays go 2, 1, 2, 2, 1, ..., never 1, 2, 2, 1, ...
    const std::size_t frames = static_cast<std::size_t>(300 - c.start + 1);
    std::vector<int> delays, expected;
    long shown = 0;
    for (std::size_t i = 0; i < a->pictures.size(); ++i) {
      const std::size_t every = static_cast<std::size_t>(c.every);
      const std::size_t last_frame = std::min<std::size_t>((i + 1) * every, frames);
      const long ends = std::lround(static_cast<double>(last_frame) * kFrameCs);
      expected.push_back(static_cast<int>(ends - shown));
      shown = ends;
      delays.push_back(a->pictures[i].delay_cs);
    }
    EXPECT_EQ(delays, expected);
    EXPECT_LE(std::abs(total - static_cast<double>(frames) * kFrameCs), 1.0) << total << " cs";
  }
}

// The first picture of a GIF started at frame F is frame F: the whole canvas, as the full GIF
// shows it after its F-th picture.
TEST_F(GifRecording, StartFrameIsTheFirstPicture) {
  const auto canvas_at = [&](int start, int index) {
    std::vector<std::uint32_t> canvas;
    record("--frames 80 --keys 40:down --gif " + Quote(gif()) + " --gif-start " + std::to_string(start));
    std::string error;
    EXPECT_TRUE(gif_reader::Read(gif(), error, [&](int i, const std::vector<std::uint32_t>& c) {
      if (i == index) canvas = c;
    })) << error;
    return canvas;
  };
  for (const int frame : {30, 60}) {
    const std::vector<std::uint32_t> whole = canvas_at(1, frame - 1), started = canvas_at(frame, 0);
    ASSERT_EQ(started.size(), 640u * 480u);
    EXPECT_TRUE(started == whole) << "frame " << frame;
  }
  EXPECT_FALSE(canvas_at(30, 0) == canvas_at(60, 0));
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

// A frame whose picture has not changed since the last kept one is not rendered again; the GIF
// still shows every frame as it was. Still frames (before a key, after a turn, after a colour
// sweep), frames on either side of each change, mid-turn and mid-sweep, with and without
// thinning: the screen the GIF shows at each equals the recorder's PNG of that frame.
TEST_F(GifRecording, EveryPictureIsTheFrameItStandsFor) {
  const std::vector<int> frames = {1, 2, 30, 59, 60, 61, 62, 100, 200, 229, 230, 231, 259, 260, 261, 262,
                                   275, 281, 282, 300, 301, 340};
  for (int every : {1, 3}) {
    std::string shots;
    for (int f : frames) {
      if ((f - 1) % every == 0) shots += " --shot " + std::to_string(f) + ":" + Quote((dir_.path() / (std::to_string(f) + ".png")).string());
    }
    ASSERT_EQ(record("--frames 340 --keys '60:down/2 260:r/20 300:kp+' --gif " + Quote(gif()) + " --gif-every " +
                     std::to_string(every) + shots),
              340);
    std::map<int, std::vector<std::uint32_t>> canvases;
    std::string error;
    const auto a = gif_reader::Read(gif(), error, [&](int index, const std::vector<std::uint32_t>& canvas) {
      const int frame = index * every + 1;
      for (int f : frames) {
        if (f == frame) canvases[f] = canvas;
      }
    });
    ASSERT_TRUE(a) << error;
    for (int f : frames) {
      if ((f - 1) % every != 0) continue;
      const auto png = dir_.path() / (std::to_string(f) + ".png");
      png_image image;
      std::memset(&image, 0, sizeof image);
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str())) << image.message;
      image.format = PNG_FORMAT_RGBA;
      std::vector<std::uint32_t> shot(std::size_t{image.width} * image.height);
      ASSERT_TRUE(png_image_finish_read(&image, nullptr, shot.data(), 0, nullptr)) << image.message;
      for (auto& p : shot) p &= 0x00ffffff;
      ASSERT_EQ(canvases.count(f), 1u) << "no picture for frame " << f;
      EXPECT_TRUE(canvases[f] == shot) << "frame " << f << ", every " << every;
    }
  }
}

}  // namespace
