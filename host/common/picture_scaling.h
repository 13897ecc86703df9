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

// The largest 4:3 rectangle in the window, centred: the picture of --fill.
PictureRect FillPicture(int window_width, int window_height);

// The window's first size: the largest integer multiple of 640x480 within the usable display
// area, at least 1.
int InitialScale(int usable_width, int usable_height);
// The same for a window whose frame (title bar and borders) adds `frame_width` and
// `frame_height` to its size: the whole window fits the area.
int InitialScale(int usable_width, int usable_height, int frame_width, int frame_height);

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

// One target pixel along a side as a mix of two source pixels, weights out of 256. The weights
// add up to 256 but on a scan line, which they darken.
struct Tap {
  int first = 0, second = 0;
  int first_weight = 256, second_weight = 0;
  friend bool operator==(const Tap&, const Tap&) = default;
};
inline constexpr int kScanLineLevel = 128;  // a scan line's brightness, out of 256

// How `size` target pixels show `source` pixels along one side.
// Nearest: target t shows source t * source / size, as the other scalers map it; with scan lines
// the last target pixel of each source pixel that spans two or more is dark.
// Smooth: the source is scaled nearest by k, the whole multiple at or above size / source, and
// then linearly to `size`, so each edge between source pixels blurs over at most one target
// pixel and moves with the picture rather than shimmering; with scan lines the last of each k
// rows of the first step is dark (k >= 2).
std::vector<Tap> ScaleTaps(int source, int size, bool smooth, bool scan_lines = false);

// Scaling of RGBA pictures into a 32-bit target of any layout, smooth or nearest, with or without
// scan lines, drawn a band of rows at a time so that only the rows a change reaches are drawn.
class FilteredScaler {
 public:
  // Scan lines come only from scale 2 up (the picture at least 960 rows high).
  void set(int source_width, int source_height, const PictureRect& rect, bool smooth, bool scan_lines);
  // The rows of the picture (0 is its first) that show source rows [from, to).
  TargetSpan rows_showing(int from, int to) const;
  // Draws rows `rows` of the picture from `source` (source_width x source_height RGBA pixels)
  // into `target` at the rectangle's place.
  void draw(const std::uint32_t* source, std::uint32_t* target, std::size_t target_pitch_pixels,
            const PixelLayout& layout, TargetSpan rows);

 private:
  template <typename Convert>
  void draw_rows(const std::uint32_t* source, std::uint32_t* target, std::size_t pitch, TargetSpan rows,
                 Convert convert);
  const std::uint32_t* line(const std::uint32_t* source, int row);

  int source_width_ = 0, source_height_ = 0;
  PictureRect rect_;
  std::vector<Tap> columns_, rows_;
  // Source rows scaled across, the two last asked for.
  std::vector<std::uint32_t> lines_[2];
  int line_row_[2] = {-1, -1};
  int next_line_ = 0;
};

// IndexedScaler's 2x lines come in a portable form and an AVX2 form (see VectorPath); this pins
// one from now on, nullopt returns to the CPU's best. A form the CPU lacks is not taken.
void UseIndexedScalerPath(std::optional<VectorPath> path);

}  // namespace host
