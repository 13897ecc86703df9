/*
 * Places the emulated picture in a window and scales frames into 32-bit target pixels inside that
 * rectangle. FitPicture and FillPicture choose the rectangle. NearestScaler then repeats whole
 * source pixels of RGBA frames, IndexedScaler redraws parts of single lines of palette numbers,
 * and FilteredScaler blends neighbouring pixels through weights that set() must prepare before
 * draw(). For partial redraws, ChangedSpan finds the columns that differ, and SpanShowing or
 * rows_showing turns source ranges into target ranges. The scalers cache their column tables
 * between calls, and the routine that doubles indexed lines is one choice shared by the whole
 * process.
 */
#include "host/common/picture_scaling.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace host {

// Takes the largest whole multiple that fits both ways and centres it, so source pixels stay equal
// in size. A window smaller than one picture in either direction gives scale 0 and goes to
// FillPicture, which can shrink.
PictureRect FitPicture(int window_width, int window_height) {
  const int scale = std::min(window_width / kScreenWidth, window_height / kScreenHeight);
  if (scale < 1) return FillPicture(window_width, window_height);
  PictureRect r;
  r.width = kScreenWidth * scale;
  r.height = kScreenHeight * scale;
  r.x = (window_width - r.width) / 2;
  r.y = (window_height - r.height) / 2;
  return r;
}

// Largest 4:3 rectangle in the window, centred. A 1000x600 window is too wide (3000 > 2400), so
// the height stays 600, the width becomes 800 and x is 100. An odd remainder leaves its extra
// pixel on the right or at the bottom.
PictureRect FillPicture(int window_width, int window_height) {
  PictureRect r;
  if (window_width <= 0 || window_height <= 0) return r;
  // Cross-multiplying compares the two ratios without rounding, and 64 bits keep the products from
  // overflowing for large windows.
  if (static_cast<std::int64_t>(window_width) * 3 <= static_cast<std::int64_t>(window_height) * 4) {
    r.width = window_width;
    r.height = static_cast<int>(static_cast<std::int64_t>(window_width) * 3 / 4);
  } else {
    r.height = window_height;
    r.width = static_cast<int>(static_cast<std::int64_t>(window_height) * 4 / 3);
  }
  r.x = (window_width - r.width) / 2;
  r.y = (window_height - r.height) / 2;
  return r;
}

int InitialScale(int usable_width, int usable_height) { return InitialScale(usable_width, usable_height, 0, 0); }

// The frame is taken off the usable area before dividing. The result never drops below 1, even
// where the space left is smaller than one picture or negative, so callers can multiply by it.
int InitialScale(int usable_width, int usable_height, int frame_width, int frame_height) {
  return std::max(1, std::min((usable_width - frame_width) / kScreenWidth, (usable_height - frame_height) / kScreenHeight));
}

namespace {

// One frame pixel in the target layout; constant shifts for the layouts windows really have, so
// the compiler can turn the conversion into a byte shuffle.
template <int kRed, int kGreen, int kBlue>
struct FixedLayout {
  std::uint32_t fixed_bits;
  std::uint32_t operator()(std::uint32_t p) const {
    // The source holds red in its lowest byte, and its top byte is dropped in favour of
    // fixed_bits. With shifts 16, 8, 0 and no fixed bits, 0x00332211 becomes 0x00112233.
    return (p & 0xff) << kRed | ((p >> 8) & 0xff) << kGreen | ((p >> 16) & 0xff) << kBlue | fixed_bits;
  }
};

// Holds a reference, so the layout must outlive it; here it lives only for the one drawing call it
// is passed to.
struct AnyLayout {
  const PixelLayout& layout;
  std::uint32_t operator()(std::uint32_t p) const { return layout.from_rgba(p); }
};

template <typename Convert>
void ScaleRows(const std::uint32_t* source, int source_width, int source_height, std::uint32_t* target,
               std::size_t pitch, const PictureRect& rect, const std::vector<int>& columns, Convert convert) {
  // A width below source_width leaves a remainder too, so shrinking goes through the columns table
  // and factor is at least 1 wherever it is used.
  const bool whole_multiple = rect.width % source_width == 0;
  const int factor = rect.width / source_width;
  const std::size_t row_bytes = static_cast<std::size_t>(rect.width) * sizeof(std::uint32_t);
  std::uint32_t* first = target + static_cast<std::size_t>(rect.y) * pitch + static_cast<std::size_t>(rect.x);
  // No source row is -1, so the first row is always converted and the copy below never reads from
  // above the picture.
  int previous = -1;
  for (int y = 0; y < rect.height; ++y) {
    std::uint32_t* out = first + static_cast<std::size_t>(y) * pitch;
    // Rounds down to the source row shown. With 200 rows on 480, target rows 0 to 2 show row 0,
    // rows 3 and 4 show row 1, and row 5 starts row 2; the repeats are copied instead of converted
    // again.
    const int sy = static_cast<int>(static_cast<std::int64_t>(y) * source_height / rect.height);
    if (sy == previous) {
      std::memcpy(out, out - pitch, row_bytes);
      continue;
    }
    previous = sy;
    const std::uint32_t* in = source + static_cast<std::size_t>(sy) * static_cast<std::size_t>(source_width);
    if (!whole_multiple) {
      for (int x = 0; x < rect.width; ++x) out[x] = convert(in[columns[static_cast<std::size_t>(x)]]);
    } else if (factor == 1) {
      for (int x = 0; x < source_width; ++x) out[x] = convert(in[x]);
    } else if (factor == 2) {
      for (int x = 0; x < source_width; ++x) out[2 * x] = out[2 * x + 1] = convert(in[x]);
    } else {
      for (int x = 0; x < source_width; ++x) {
        std::fill_n(out + static_cast<std::ptrdiff_t>(x) * factor, factor, convert(in[x]));
      }
    }
  }
}

}  // namespace

void NearestScaler::scale(const std::uint32_t* source, int source_width, int source_height,
                          std::uint32_t* target, std::size_t target_pitch_pixels, const PictureRect& rect,
                          const PixelLayout& layout) {
  if (rect.width <= 0 || rect.height <= 0 || source_width <= 0 || source_height <= 0) return;
  // The table depends only on the two widths, so it is rebuilt when either changes. Whole
  // multiples neither read nor alter it, which leaves it valid for a later return to the same
  // uneven width.
  if (rect.width % source_width != 0 &&
      (static_cast<int>(columns_.size()) != rect.width || columns_for_source_ != source_width)) {
    columns_.resize(static_cast<std::size_t>(rect.width));
    for (int x = 0; x < rect.width; ++x) {
      columns_[static_cast<std::size_t>(x)] =
          static_cast<int>(static_cast<std::int64_t>(x) * source_width / rect.width);
    }
    columns_for_source_ = source_width;
  }
  auto is = [&](int r, int g, int b) {
    return layout.red_shift == r && layout.green_shift == g && layout.blue_shift == b;
  };
  // The layout is tested once per call rather than per pixel: each branch instantiates ScaleRows
  // with its own conversion, and AnyLayout takes the layouts without constant shifts.
  if (is(16, 8, 0)) {  // XRGB8888 / ARGB8888, what X11 gives
    ScaleRows(source, source_width, source_height, target, target_pitch_pixels, rect, columns_,
              FixedLayout<16, 8, 0>{layout.fixed_bits});
  } else if (is(0, 8, 16)) {
    ScaleRows(source, source_width, source_height, target, target_pitch_pixels, rect, columns_,
              FixedLayout<0, 8, 16>{layout.fixed_bits});
  } else {
    ScaleRows(source, source_width, source_height, target, target_pitch_pixels, rect, columns_,
              AnyLayout{layout});
  }
}

namespace {

// Source columns [from, to) at 2x: each colour number to two target pixels. Returns where it
// stopped; the caller does the rest.
using TwiceFn = int (*)(const std::uint8_t* in, int from, int to, const std::uint32_t* palette, std::uint32_t* out);

// Reports that no column was done, so the caller's plain loop draws the whole range.
int TwicePortable(const std::uint8_t*, int from, int, const std::uint32_t*, std::uint32_t*) { return from; }

#if defined(__x86_64__) || defined(__i386__)
// Eight colour numbers a step: two 8-entry permutes cover the 16 colours, bit 3 picks between
// them, and each pixel is then paired with itself.
__attribute__((target("avx2"))) int TwiceAvx2(const std::uint8_t* in, int from, int to, const std::uint32_t* palette,
                                              std::uint32_t* out) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(palette));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(palette + 8));
  int x = from;
  // The window surface is handed to the X server, which reads it from another core: stores that
  // bypass the cache take whole lines without reading them first.
  for (; x < to && (reinterpret_cast<std::uintptr_t>(out + 2 * x) & 63) != 0; ++x) {
    const std::uint64_t v = palette[in[x] & 15];
    // Both halves hold the same pixel, so one 8-byte store writes the pair in either byte order.
    const std::uint64_t two = v | v << 32;
    std::memcpy(out + 2 * x, &two, sizeof two);
  }
  // The streaming stores below need an aligned address. The loop above moves 8 bytes a step, so a
  // row starting at an odd pixel never reaches a 64-byte boundary: it is then finished there and x
  // equals to. A range that ends before the boundary returns here as well.
  if ((reinterpret_cast<std::uintptr_t>(out + 2 * x) & 63) != 0) return x;
  // Eight columns make sixteen target pixels, exactly 64 bytes, so each step fills one cache line
  // and keeps the alignment. Up to seven columns are left for the caller.
  for (; x + 8 <= to; x += 8) {
    const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
    // The permute looks only at the low three bits of each index. Number 11 (binary 1011) fetches
    // entry 3 of both halves, and its bit 3 then picks the high one, palette[11]. Higher bits have
    // no effect, which matches the & 15 of the plain loops.
    const __m256i a = _mm256_permutevar8x32_epi32(low, index);
    const __m256i b = _mm256_permutevar8x32_epi32(high, index);
    const __m256i pick = _mm256_slli_epi32(index, 28);  // bit 3 to the sign bit
    const __m256i c = _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(pick)));
    const __m256i pairs_low = _mm256_unpacklo_epi32(c, c);    // 0 0 1 1 | 4 4 5 5
    const __m256i pairs_high = _mm256_unpackhi_epi32(c, c);   // 2 2 3 3 | 6 6 7 7
    __m256i* dst = reinterpret_cast<__m256i*>(out + 2 * x);
    // Unpacking works within each 128-bit half, so the halves must be regrouped: 0x20 joins the
    // low ones into 0 0 1 1 2 2 3 3, and 0x31 the high ones into 4 4 5 5 6 6 7 7.
    _mm256_stream_si256(dst, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x20));
    _mm256_stream_si256(dst + 1, _mm256_permute2x128_si256(pairs_low, pairs_high, 0x31));
  }
  // Streaming stores are weakly ordered; the fence puts them before later stores, such as one that
  // tells another reader the picture is ready.
  _mm_sfence();
  return x;
}
#endif

// A path that is not AVX2, or that this processor lacks, ends in the portable routine, so the
// result can be called without a further test.
TwiceFn TwiceFor(VectorPath path) {
#if defined(__x86_64__) || defined(__i386__)
  if (path == VectorPath::kAvx2 && VectorPathAvailable(path)) return TwiceAvx2;
#else
  (void)path;
#endif
  return TwicePortable;
}

// Chosen on first use and returned by reference, so that UseIndexedScalerPath can replace it for
// later lines.
TwiceFn& ActiveTwice() {
  static TwiceFn active = TwiceFor(kFastestPath);
  return active;
}

}  // namespace

// An empty path goes back to the default choice.
void UseIndexedScalerPath(std::optional<VectorPath> path) {
  ActiveTwice() = TwiceFor(path.value_or(kFastestPath));
}

// Half-open range of targets showing sources [from, to), the inverse of the rounding down in the
// scalers. For 200 rows on 480, source row 1 gives (480 + 199) / 200 = 3 up to (960 + 199) / 200 =
// 5, so rows 3 and 4. When shrinking, a source may be shown nowhere and first equals end; callers
// must test for that.
TargetSpan SpanShowing(int from, int to, int source, int size) {
  if (source <= 0 || size <= 0 || from >= to) return {};
  // Target t shows floor(t * source / size), so the first target showing source s is
  // ceil(s * size / source).
  auto first = [&](int s) {
    return static_cast<int>((static_cast<std::int64_t>(s) * size + source - 1) / source);
  };
  return {first(std::max(from, 0)), first(std::min(to, source))};
}

// Returns the half-open range from the first differing byte to just past the last, or an empty one
// for equal lines. If bytes 3 and 40 of 64 differ, the result is {3, 41}, whatever lies between.
ChangedColumns ChangedSpan(const std::uint8_t* shown, const std::uint8_t* now, int width) {
  // Every line of every frame comes through here, most of them unchanged or changed only in the
  // middle: both ends are found 16 bytes at a time, and the bytes between them are never looked at.
  int from = 0;
#if defined(__SSE2__)
  for (; from + 16 <= width; from += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + from));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    // One bit per byte, the lowest for the first byte. Inverting also sets the upper 16 bits,
    // which the mask clears so that they do not count as differences.
    const unsigned differ = ~same & 0xffff;
    if (differ != 0) {
      from += __builtin_ctz(differ);
      break;
    }
  }
#endif
  while (from < width && shown[from] == now[from]) ++from;
  if (from >= width) return {};
  // The byte at from is known to differ, so the searches from the right need no test for an empty
  // range: the last loop stops there at the latest.
  int to = width;
#if defined(__SSE2__)
  for (; to - 16 > from; to -= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + to - 16));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + to - 16));
    const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    const unsigned differ = ~same & 0xffff;
    if (differ != 0) {
      // Counting leading zeros is over 32 bits. If only byte 8 of the block differs, differ is
      // 0x100 with 23 leading zeros, and to becomes the block's start plus 9.
      to = to - 16 + 32 - __builtin_clz(differ);  // just past the last byte that differs
      break;
    }
  }
#endif
  while (shown[to - 1] == now[to - 1]) --to;
  return {from, to};
}

// Redraws the target pixels that show columns [from, to) of one source line. colour_numbers points
// to the start of that line, not to column from, and palette must have 16 entries.
void IndexedScaler::scale_line(const std::uint8_t* colour_numbers, int source_width, int source_height,
                               int source_y, int from, int to, const std::uint32_t* palette,
                               std::uint32_t* target, std::size_t pitch, const PictureRect& rect) {
  if (rect.width <= 0 || rect.height <= 0 || source_width <= 0 || source_height <= 0) return;
  from = std::max(from, 0);
  to = std::min(to, source_width);
  if (from >= to) return;
  const TargetSpan rows = SpanShowing(source_y, source_y + 1, source_height, rect.height);
  // A picture lower than the source skips some lines; such a line has nothing to draw.
  if (rows.first >= rows.end) return;
  const bool whole_multiple = rect.width % source_width == 0;
  const int factor = rect.width / source_width;
  if (!whole_multiple && (static_cast<int>(columns_.size()) != rect.width || columns_for_source_ != source_width)) {
    columns_.resize(static_cast<std::size_t>(rect.width));
    for (int x = 0; x < rect.width; ++x) {
      columns_[static_cast<std::size_t>(x)] =
          static_cast<int>(static_cast<std::int64_t>(x) * source_width / rect.width);
    }
    columns_for_source_ = source_width;
  }
  // Used for uneven widths only, where the target columns cannot be had by multiplying. It rounds
  // as columns_ does, so each target pixel in it reads a source column inside [from, to).
  const TargetSpan columns = SpanShowing(from, to, source_width, rect.width);
  const std::uint8_t* in = colour_numbers;
  for (int y = rows.first; y < rows.end; ++y) {
    // Every row is expanded anew rather than copied from the one above: the window surface is
    // then only written, never read back.
    std::uint32_t* out = target + static_cast<std::size_t>(rect.y + y) * pitch + static_cast<std::size_t>(rect.x);
    if (!whole_multiple) {
      for (int x = columns.first; x < columns.end; ++x) {
        out[x] = palette[in[columns_[static_cast<std::size_t>(x)]] & 15];
      }
    } else if (factor == 1) {
      for (int x = from; x < to; ++x) out[x] = palette[in[x] & 15];
    } else if (factor == 2) {
      // The active routine returns the first column it has not drawn, and this loop goes on from
      // there: all of them after the portable one, a short tail after AVX2.
      for (int x = ActiveTwice()(in, from, to, palette, out); x < to; ++x) {
        const std::uint64_t v = palette[in[x] & 15];
        const std::uint64_t two = v | v << 32;
        std::memcpy(out + 2 * x, &two, sizeof two);
      }
    } else {
      for (int x = from; x < to; ++x) {
        std::fill_n(out + static_cast<std::ptrdiff_t>(x) * factor, factor, palette[in[x] & 15]);
      }
    }
  }
}

// For each target pixel, the two source pixels it mixes and their weights out of 256. It serves
// columns and rows alike; a source or size of zero or less gives no taps.
std::vector<Tap> ScaleTaps(int source, int size, bool smooth, bool scan_lines) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(size, 0)));
  if (source <= 0 || size <= 0) return {};
  if (!smooth) {
    for (int t = 0; t < size; ++t) {
      const auto at = [&](int i) { return static_cast<int>(static_cast<std::int64_t>(i) * source / size); };
      Tap& tap = taps[static_cast<std::size_t>(t)];
      tap.first = tap.second = at(t);
      // Only the last of several target rows showing one source row is darkened. With 2 rows on 6
      // these are rows 2 and 5; a source row shown once keeps its full level.
      const bool last_of_several = t > 0 && at(t - 1) == tap.first && (t + 1 == size || at(t + 1) != tap.first);
      if (scan_lines && last_of_several) tap.first_weight = kScanLineLevel;
    }
    return taps;
  }
  // Target pixel t is centred on (t + 1/2) * k * source / size - 1/2 of the k-fold picture;
  // everything is counted in units of 1 / (2 * size) to stay in integers.
  const std::int64_t k = std::max<std::int64_t>(1, (size + source - 1) / source);
  const std::int64_t stretched = k * source, unit = 2 * static_cast<std::int64_t>(size);
  // The last of each k enlarged rows is the dark one. With k below 2 there is no spare row to
  // darken.
  const auto level = [&](std::int64_t i) { return scan_lines && k >= 2 && i % k == k - 1 ? kScanLineLevel : 256; };
  for (int t = 0; t < size; ++t) {
    const std::int64_t at = (2 * static_cast<std::int64_t>(t) + 1) * stretched - size;
    std::int64_t i = at >= 0 ? at / unit : -1;
    std::int64_t fraction = at >= 0 ? (at % unit * 256 + unit / 2) / unit : 0;
    if (i < 0) {
      i = 0;
      fraction = 0;
    }
    // Rounding to the nearest 256th can give a full 256 on large targets. That is wholly the next
    // pixel, so it is carried over.
    if (fraction == 256) {
      ++i;
      fraction = 0;
    }
    // Keeps i + 1 inside the enlarged picture, without which second could index one past the
    // source. When both sizes are equal, the last target pixel lands here.
    if (i >= stretched - 1) {
      i = stretched - 1;
      fraction = 0;
    }
    Tap& tap = taps[static_cast<std::size_t>(t)];
    tap.first = static_cast<int>(i / k);
    tap.second = fraction > 0 ? static_cast<int>((i + 1) / k) : tap.first;
    tap.first_weight = static_cast<int>((256 - fraction) * level(i) / 256);
    tap.second_weight = fraction > 0 ? static_cast<int>(fraction * level(i + 1) / 256) : 0;
    // Two halves of one source pixel are that pixel.
    if (tap.second == tap.first && tap.second_weight > 0) {
      // In the 2 on 3 case, target 0 has weights 213 and 43, both on source 0, and they become 256
      // and 0. A second weight of 0 is what lets the drawing code skip the mixing.
      tap.first_weight += tap.second_weight;
      tap.second_weight = 0;
    }
  }
  return taps;
}

namespace {

// a * wa + b * wb, out of 256, for the four bytes of RGBA pixels at once (two per 32-bit half).
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t wa, std::uint32_t wb) {
  // Two bytes share each multiplication, 16 bits apart. The weights must not add up to more than
  // 256: 255 * 256 still fits in 16 bits, while more would spill into the neighbouring colour.
  const std::uint32_t red_blue = (((a & 0x00ff00ff) * wa + (b & 0x00ff00ff) * wb) >> 8) & 0x00ff00ff;
  const std::uint32_t green_alpha = ((((a >> 8) & 0x00ff00ff) * wa + ((b >> 8) & 0x00ff00ff) * wb) >> 8) & 0x00ff00ff;
  return red_blue | green_alpha << 8;
}

}  // namespace

// Works out the taps once for a given geometry, so draw() can run many times without repeating it.
// Scan lines are dropped for pictures less than twice the screen's height, and only the rows get
// them.
void FilteredScaler::set(int source_width, int source_height, const PictureRect& rect, bool smooth,
                         bool scan_lines) {
  scan_lines = scan_lines && rect.height >= 2 * kScreenHeight;
  source_width_ = source_width;
  source_height_ = source_height;
  rect_ = rect;
  columns_ = ScaleTaps(source_width, rect.width, smooth);
  rows_ = ScaleTaps(source_height, rect.height, smooth, scan_lines);
  for (auto& l : lines_) l.assign(static_cast<std::size_t>(std::max(rect.width, 0)), 0);
  line_row_[0] = line_row_[1] = -1;
}

// Target rows that use a source row in [from, to), with either tap. Both searches rely on the taps
// rising down the picture. For 2 rows on 3, source row 0 gives {0, 2} and source row 1 gives {1,
// 3}: the mixed middle row is redrawn for either.
TargetSpan FilteredScaler::rows_showing(int from, int to) const {
  if (from >= to || rows_.empty()) return {};
  const auto first = std::partition_point(rows_.begin(), rows_.end(), [&](const Tap& t) { return t.second < from; });
  const auto end = std::partition_point(first, rows_.end(), [&](const Tap& t) { return t.first < to; });
  return {static_cast<int>(first - rows_.begin()), static_cast<int>(end - rows_.begin())};
}

// Returns one source row scaled across, still in RGBA, from a cache of two rows. After mixing rows
// 4 and 5, a target row that needs 5 and 6 finds 5 ready and overwrites only 4.
const std::uint32_t* FilteredScaler::line(const std::uint32_t* source, int row) {
  // The slot used last is kept: a row mixes two lines.
  for (int i = 0; i < 2; ++i) {
    if (line_row_[i] == row) {
      next_line_ = i ^ 1;
      return lines_[i].data();
    }
  }
  const int slot = next_line_;
  next_line_ = slot ^ 1;
  line_row_[slot] = row;
  std::uint32_t* out = lines_[slot].data();
  const std::uint32_t* in = source + static_cast<std::size_t>(row) * static_cast<std::size_t>(source_width_);
  for (std::size_t x = 0; x < columns_.size(); ++x) {
    const Tap& c = columns_[x];
    // Without a second weight the pixel is copied unmixed, and first_weight is not looked at.
    out[x] = c.second_weight == 0 ? in[c.first]
                                  : Mix(in[c.first], in[c.second], static_cast<std::uint32_t>(c.first_weight),
                                        static_cast<std::uint32_t>(c.second_weight));
  }
  return out;
}

// Scales down the picture from rows that line() has scaled across. The conversion to the window's
// layout comes last, because Mix works on the source's byte order.
template <typename Convert>
void FilteredScaler::draw_rows(const std::uint32_t* source, std::uint32_t* target, std::size_t pitch, TargetSpan rows,
                               Convert convert) {
  const std::size_t width = columns_.size();
  for (int y = rows.first; y < rows.end; ++y) {
    const Tap& r = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* out = target + static_cast<std::size_t>(rect_.y + y) * pitch + static_cast<std::size_t>(rect_.x);
    // A row the same as the one above it (most rows, a whole multiple up) is that row.
    if (y > rows.first && r == rows_[static_cast<std::size_t>(y - 1)]) {
      // The test on rows.first limits copying to rows drawn in this call; the one above the first
      // may still show an older frame.
      std::memcpy(out, out - pitch, width * sizeof(std::uint32_t));
      continue;
    }
    const std::uint32_t* a = line(source, r.first);
    if (r.second_weight == 0 && r.first_weight == 256) {
      for (std::size_t x = 0; x < width; ++x) out[x] = convert(a[x]);
    } else if (r.second_weight == 0) {
      const auto w = static_cast<std::uint32_t>(r.first_weight);
      // A scan line: mixing with 0 scales the row towards black.
      for (std::size_t x = 0; x < width; ++x) out[x] = convert(Mix(a[x], 0, w, 0));
    } else {
      // The pointer a stays valid through this call, since line() always leaves the other slot as
      // the next to overwrite.
      const std::uint32_t* b = line(source, r.second);
      const auto wa = static_cast<std::uint32_t>(r.first_weight), wb = static_cast<std::uint32_t>(r.second_weight);
      for (std::size_t x = 0; x < width; ++x) out[x] = convert(Mix(a[x], b[x], wa, wb));
    }
  }
}

void FilteredScaler::draw(const std::uint32_t* source, std::uint32_t* target, std::size_t target_pitch_pixels,
                          const PixelLayout& layout, TargetSpan rows) {
  // A span reaching outside the picture is cut to it, and before set() has made any taps there are
  // no rows, so nothing is drawn.
  rows.first = std::max(rows.first, 0);
  rows.end = std::min(rows.end, static_cast<int>(rows_.size()));
  if (rows.first >= rows.end || columns_.empty() || source_width_ <= 0) return;
  line_row_[0] = line_row_[1] = -1;  // the source may have changed since the last draw
  if (layout.red_shift == 16 && layout.green_shift == 8 && layout.blue_shift == 0) {
    draw_rows(source, target, target_pitch_pixels, rows, FixedLayout<16, 8, 0>{layout.fixed_bits});
  } else if (layout.red_shift == 0 && layout.green_shift == 8 && layout.blue_shift == 16) {
    draw_rows(source, target, target_pitch_pixels, rows, FixedLayout<0, 8, 16>{layout.fixed_bits});
  } else {
    draw_rows(source, target, target_pitch_pixels, rows, AnyLayout{layout});
  }
}

}  // namespace host
