// Where the emulated screen goes in a window and how it is scaled there. Both video modes fill
// the same 4:3 screen area (a 720x400 text frame is stretched like a monitor does), so the
// picture does not jump when the mode changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/common/vector_path.h"

namespace host {

inline constexpr int kScreenWidth = 640, kScreenHeight = 480;  // the screen area at scale 1

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest integer multiple of 640x480 that fits, centred; when even 1x does not fit, the
// largest 4:3 rectangle. The rest of the window is the black letterbox.
PictureRect FitPicture(int window_width, int window_height);

// The window's first size: the largest integer multiple of 640x480 within the usable display
// area, at least 1.
int InitialScale(int usable_width, int usable_height);

// Where the colour components sit in a 32-bit target pixel. The default is the frame's own
// layout (0xAABBGGRR: bytes R, G, B, A in memory on this little-endian host).
struct PixelLayout {
  int red_shift = 0, green_shift = 8, blue_shift = 16;
  std::uint32_t fixed_bits = 0xff000000;  // set in every pixel (an opaque alpha)

  std::uint32_t from_rgba(std::uint32_t p) const {
    return (p & 0xff) << red_shift | ((p >> 8) & 0xff) << green_shift | ((p >> 16) & 0xff) << blue_shift |
           fixed_bits;
  }
};

// Nearest-neighbour scaling of the frame's RGBA pixels into a 32-bit target of any layout. A
// whole multiple of the source width, the usual case, takes a path without per-pixel lookups.
class NearestScaler {
 public:
  void scale(const std::uint32_t* source, int source_width, int source_height, std::uint32_t* target,
             std::size_t target_pitch_pixels, const PictureRect& rect, const PixelLayout& layout = {});

 private:
  std::vector<int> columns_;
  int columns_for_source_ = 0;
};

// The target pixels [first, end) along one side that show source pixels [from, to) when `source`
// pixels are scaled to `size` the way both scalers map them (target x shows source x * source /
// size, rounded down).
struct TargetSpan {
  int first = 0, end = 0;
  friend bool operator==(const TargetSpan&, const TargetSpan&) = default;
};
TargetSpan SpanShowing(int from, int to, int source, int size);

// The columns [from, to) of a line of `width` colour numbers that hold every difference between
// the line as it is shown and the line as it is now: only they need drawing again. Empty (from ==
// to == 0) when nothing changed.
struct ChangedColumns {
  int from = 0, to = 0;
  bool empty() const { return from >= to; }
  friend bool operator==(const ChangedColumns&, const ChangedColumns&) = default;
};
ChangedColumns ChangedSpan(const std::uint8_t* shown, const std::uint8_t* now, int width);

// Nearest-neighbour scaling of lines of colour numbers (one byte a pixel, 0 to 15) through a
// 16-entry palette already in the target's layout, straight into the target: no picture in
// between, each target pixel written once. The same mapping as NearestScaler, so a frame scaled
// line by line from its colour numbers equals the frame rendered and then scaled.
class IndexedScaler {
 public:
  // Writes the target rows that show source line `source_y`, only the columns that show source
  // columns [from, to).
  void scale_line(const std::uint8_t* colour_numbers, int source_width, int source_height, int source_y,
                  int from, int to, const std::uint32_t* palette, std::uint32_t* target,
                  std::size_t target_pitch_pixels, const PictureRect& rect);

 private:
  std::vector<int> columns_;
  int columns_for_source_ = 0;
};

// IndexedScaler's 2x lines come in a portable form and an AVX2 form (see VectorPath); this pins
// one from now on, nullopt returns to the CPU's best. A form the CPU lacks is not taken.
void UseIndexedScalerPath(std::optional<VectorPath> path);

}  // namespace host
