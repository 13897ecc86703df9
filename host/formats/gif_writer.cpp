#include "host/formats/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "host/common/picture_scaling.h"

namespace host {

namespace {

constexpr int kMaxColours = 256;
constexpr std::uint32_t kRgb = 0x00ffffff;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The first and the last pixel of a row that differ; first == width when none does.
template <typename Pixel, typename Differ>
std::pair<int, int> DifferingSpan(const Pixel* a, const Pixel* b, int width, Differ differ) {
  int first = 0;
  while (first < width && !differ(a[first], b[first])) ++first;
  if (first == width) return {width, -1};
  int last = width - 1;
  while (!differ(a[last], b[last])) --last;
  return {first, last};
}

// Colour numbers: the window's line comparison, sixteen at a time (the margins of a changed row
// are long).
struct BytesDiffer {
  bool operator()(std::uint8_t a, std::uint8_t b) const { return a != b; }
};
template <>
std::pair<int, int> DifferingSpan(const std::uint8_t* a, const std::uint8_t* b, int width, BytesDiffer) {
  const ChangedColumns changed = ChangedSpan(b, a, width);
  if (changed.empty()) return {width, -1};
  return {changed.from, changed.to - 1};
}

// The smallest rectangle holding every pixel that differs; 1x1 in the corner when none does
// (a GIF picture cannot be empty).
template <typename Pixel, typename Differ>
Rect ChangedRect(const Pixel* now, const Pixel* before, int width, int height, Differ differ, int first_row = 0,
                 int end_row = 1 << 30) {
  int left = width, right = -1, top = height, bottom = -1;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * sizeof(Pixel);
  for (int y = std::max(first_row, 0); y < std::min(end_row, height); ++y) {
    const Pixel* a = now + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const Pixel* b = before + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // Equal bytes are equal colours; only a row that differs somewhere is looked at colour by colour.
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    const auto [first, last] = DifferingSpan(a, b, width, differ);
    if (first == width) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

Rect ChangedRect(std::span<const std::uint32_t> now, const std::vector<std::uint32_t>& before, int width,
                 int height) {
  return ChangedRect(now.data(), before.data(), width, height,
                     [](std::uint32_t a, std::uint32_t b) { return ((a ^ b) & kRgb) != 0; });
}

// A colour map for giflib of the first `count` colours (alpha ignored): its size must be a power
// of two.
ColorMapObject* MakeMap(const std::uint32_t* colours, int count) {
  int size = 2;
  while (size < count) size *= 2;
  std::array<GifColorType, kMaxColours> entries{};
  for (int i = 0; i < count; ++i) {
    const std::uint32_t c = colours[i];
    entries[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(c & 0xff),
                                            static_cast<GifByteType>((c >> 8) & 0xff),
                                            static_cast<GifByteType>((c >> 16) & 0xff)};
  }
  return GifMakeMapObject(size, entries.data());
}

// out[x] = table[in[x] & 15] for `count` bytes; returns the OR of what was written, so that
// an entry with its top bit set (a colour not listed yet) is found without a second look.
std::uint8_t TranslatePortable(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out) {
  std::uint8_t all = 0;
  for (int x = 0; x < count; ++x) {
    const std::uint8_t o = table[in[x] & 15];
    out[x] = o;
    all |= o;
  }
  return all;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::uint8_t TranslateAvx2(const std::uint8_t* in, int count,
                                                           const std::uint8_t* table, std::uint8_t* out) {
  const __m256i lookup = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  const __m256i low = _mm256_set1_epi8(0x0f);
  __m256i all = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i v = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)), low);
    const __m256i o = _mm256_shuffle_epi8(lookup, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), o);
    all = _mm256_or_si256(all, o);
  }
  const std::uint8_t top = _mm256_movemask_epi8(all) != 0 ? 0x80 : 0;
  return static_cast<std::uint8_t>(top | TranslatePortable(in + x, count - x, table, out + x));
}
#endif

// Whether Translate and IndexRow take their AVX2 forms.
bool& UseAvx2() {
  static bool avx2 = VectorPathAvailable(kFastestPath);
  return avx2;
}

std::uint8_t Translate(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseAvx2()) return TranslateAvx2(in, count, table, out);
#endif
  return TranslatePortable(in, count, table, out);
}

// The colours of one picture, in the order first seen. Past 256 a colour takes the nearest
// one already listed; the emulated screen never gets there.
class Palette {
 public:
  Palette() { cache_rgb_.fill(kNoColour); }

  // Most pictures alternate between a few colours in no order a branch predictor could learn, so
  // each colour's index is remembered in a small table looked up without a search.
  GifByteType index_of(std::uint32_t rgba) {
    const std::uint32_t rgb = rgba & kRgb;
    const std::size_t slot = (rgb * 0x9e3779b1u) >> (32 - kCacheBits);
    if (cache_rgb_[slot] == rgb) return cache_index_[slot];
    const GifByteType index = find(rgb);
    cache_rgb_[slot] = rgb;
    cache_index_[slot] = index;
    return index;
  }

  ColorMapObject* make_map() const { return MakeMap(colours_.data(), count_); }

 private:
  static constexpr int kCacheBits = 6;
  static constexpr std::uint32_t kNoColour = 0xffffffff;  // no RGB value is

  // The colour's index, in the order first seen; the nearest one already listed past 256.
  GifByteType find(std::uint32_t rgb) {
    if (count_ > 0 && colours_[last_] == rgb) return static_cast<GifByteType>(last_);
    for (int i = 0; i < count_; ++i) {
      if (colours_[static_cast<std::size_t>(i)] == rgb) return static_cast<GifByteType>(last_ = i);
    }
    if (count_ < kMaxColours) {
      colours_[static_cast<std::size_t>(count_)] = rgb;
      return static_cast<GifByteType>(last_ = count_++);
    }
    return static_cast<GifByteType>(nearest(rgb));
  }

  int nearest(std::uint32_t rgb) const {
    auto part = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < count_; ++i) {
      const std::uint32_t c = colours_[static_cast<std::size_t>(i)];
      int d = 0;
      for (int shift : {0, 8, 16}) d += (part(c, shift) - part(rgb, shift)) * (part(c, shift) - part(rgb, shift));
      if (d < best_distance) best_distance = d, best = i;
    }
    return best;
  }

  std::array<std::uint32_t, kMaxColours> colours_{};
  int count_ = 0;
  int last_ = 0;
  std::array<std::uint32_t, 1 << kCacheBits> cache_rgb_;
  std::array<GifByteType, 1 << kCacheBits> cache_index_{};
};

// One row of a picture as colour indices. Eight pixels of the colour just seen, the common case,
// are eight copies of its index; a pixel of that colour is its index; only the rest are looked up.
// The same loop twice: with eight pixels compared in one AVX2 step, and without.
#define LYSTRAN_INDEX_ROW(EIGHT_SAME)                                  \
  std::uint32_t last = in[0];                                          \
  GifByteType last_index = palette.index_of(last);                     \
  for (int x = 0; x < width;) {                                        \
    if (x + 8 <= width && EIGHT_SAME(in + x, last)) {                  \
      std::memset(out + x, last_index, 8);                             \
      x += 8;                                                          \
      continue;                                                        \
    }                                                                  \
    const std::uint32_t p = in[x];                                     \
    if (((p ^ last) & kRgb) != 0) {                                    \
      last = p;                                                        \
      last_index = palette.index_of(p);                                \
    }                                                                  \
    out[x++] = last_index;                                             \
  }

inline bool EightSamePortable(const std::uint32_t* in, std::uint32_t colour) {
  std::uint32_t differ = 0;
  for (int k = 0; k < 8; ++k) differ |= (in[k] ^ colour) & kRgb;
  return differ == 0;
}

void IndexRowPortable(const std::uint32_t* in, int width, Palette& palette, GifByteType* out) {
  LYSTRAN_INDEX_ROW(EightSamePortable)
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void IndexRowAvx2(const std::uint32_t* in, int width, Palette& palette,
                                                  GifByteType* out) {
  const __m256i rgb = _mm256_set1_epi32(static_cast<int>(kRgb));
#define LYSTRAN_EIGHT_SAME_AVX2(eight, colour)                                                        \
  (_mm256_testz_si256(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(eight)), \
                                       _mm256_set1_epi32(static_cast<int>(colour))),                \
                      rgb) != 0)
  LYSTRAN_INDEX_ROW(LYSTRAN_EIGHT_SAME_AVX2)
#undef LYSTRAN_EIGHT_SAME_AVX2
}
#endif
#undef LYSTRAN_INDEX_ROW

void IndexRow(const std::uint32_t* in, int width, Palette& palette, GifByteType* out) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseAvx2()) return IndexRowAvx2(in, width, palette, out);
#endif
  IndexRowPortable(in, width, palette, out);
}

// The LZW coding of one picture's colour indices, as GIF stores it: a code-size byte written by
// giflib with the image descriptor, then sub-blocks of at most 255 bytes. The codes are exactly
// the ones giflib's own encoder chooses (clear first, a new code for every string not yet seen,
// the code width raised one code late, a clear when code 4095 would be next), so a picture comes
// out byte for byte as giflib would write it; only the string table is a direct array instead of
// a hash, which makes the coder several times faster.
class LzwCoder {
 public:
  // Codes `count` indices below 2^bits (2 <= bits <= 8) into `out` as sub-blocks, without the
  // terminating empty block.
  void code(const GifByteType* indices, std::size_t count, int bits, std::vector<GifByteType>& out) {
    // Codes are packed into a flat buffer sized for the worst case (every pixel a code of 12
    // bits, and the clears), and cut into sub-blocks at the end.
    const std::size_t codes = count + count / (kMaxCode - 258) + 4;
    if (flat_.size() < codes * 2) flat_.resize(codes * 2);
    write_ = flat_.data();
    bits_ = bits;
    alphabet_ = 1 << bits;
    clear_code_ = alphabet_;
    eof_code_ = clear_code_ + 1;
    const std::size_t rows = std::size_t{kMaxCode + 1} << bits;
    if (table_.size() != rows) {
      table_.assign(rows, 0);
      used_ = 0;
    }
    restart();
    put(clear_code_);
    if (count > 0) {
      // With at most 16 colours a table entry can hold its code already shifted into place as a
      // row index, which takes a shift off the chain of loads every pixel waits for.
      if (bits <= kRunBits) {
        run_shifted(indices, count);
      } else {
        run_plain(indices, count);
      }
    }
    finish();
    const std::size_t bytes = static_cast<std::size_t>(write_ - flat_.data());
    out.resize(bytes + (bytes + 254) / 255);
    GifByteType* to = out.data();
    for (std::size_t at = 0; at < bytes; at += 255) {
      const std::size_t length = std::min<std::size_t>(255, bytes - at);
      *to++ = static_cast<GifByteType>(length);
      std::memcpy(to, flat_.data() + at, length);
      to += length;
    }
  }

 private:
  static constexpr int kRunBits = 4;

  // Up to 16 colours. A table entry holds its code already shifted into place as a row index,
  // which takes a shift off the chain of dependent loads every pixel waits for. And runs of one
  // colour, most of a text picture, are taken in steps: from a string of one pixel p the coder
  // can only walk along p, pp, ppp, ... as far as the table holds that chain, so where the run
  // is at least as long as the chain it ends on the chain's last string without a look-up per
  // pixel. The chain is kept up to date with every string added.
  void run_shifted(const GifByteType* indices, std::size_t count) {
    const std::uint16_t* const table = table_.data();
    const int bits = bits_;
    std::size_t i = 1;
    int start = indices[0];
    std::size_t current;  // as wide as an address, so a code loaded is an index as it is
    for (;;) {
      // `current` is the string of the one pixel `start`: take the run that follows in steps.
      const std::uint16_t* chain = &chains_[static_cast<std::size_t>(start) << 12];
      const std::size_t length = static_cast<std::size_t>(chain_length_[static_cast<std::size_t>(start)]);
      const std::size_t limit = std::min(length, count - i);
      const std::size_t same = RunLength(indices + i, limit, static_cast<GifByteType>(start));
      if (same == length) {
        // The whole chain, and one more p that it does not hold.
        const std::uint32_t top = chain[length - 1];
        miss(top | static_cast<std::uint32_t>(start), top, start);
        i += length;
        if (i >= count) {
          current = static_cast<std::size_t>(start) << bits;
          break;
        }
        continue;
      }
      current = chain[same];
      i += same;
      // The walk proper: nothing but the chain of look-ups until a string is new.
      std::uint32_t pixel = 0;
      while (i < count) {
        pixel = indices[i];
        // current | pixel is current + pixel; with the pixel added to the base first (off the
        // chain), each step is one load, its address the last code plus a base known before.
        const std::uint16_t* row = table + pixel;
#if defined(__GNUC__)
        asm("" : "+r"(row));  // keeps the compiler from folding the two adds back into one
#endif
        const std::size_t next = row[current];
        if (next == 0) break;
        current = next;
        ++i;
      }
      if (i >= count) break;
      ++i;
      miss(static_cast<std::uint32_t>(current | pixel), static_cast<std::uint32_t>(current), static_cast<int>(pixel));
      start = static_cast<int>(pixel);
      if (i >= count) {
        current = std::size_t{pixel} << bits;
        break;
      }
    }
    put(static_cast<int>(current >> bits));
    put(eof_code_);
  }

  // How many of the first `limit` indices at `at` are `index`. Runs are long (a row of background
  // is one), so they are measured sixteen at a time.
  static std::size_t RunLength(const GifByteType* at, std::size_t limit, GifByteType index) {
    std::size_t same = 0;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(index));
    for (; same + 16 <= limit; same += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + same));
      const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
      if (equal != 0xffff) return same + static_cast<std::size_t>(__builtin_ctz(~equal));
    }
#endif
    while (same < limit && at[same] == index) ++same;
    return same;
  }

  // String `current` (a row index) followed by `pixel` is not in the table: out goes current's
  // code, and in goes the new string, or a clear when the codes are used up.
  [[gnu::noinline]] void miss(std::uint32_t key, std::uint32_t current, int pixel) {
    const int code = static_cast<int>(current >> bits_);
    put(code);
    if (running_code_ >= kMaxCode) {
      put(clear_code_);
      restart();
      return;
    }
    const auto added = static_cast<std::uint16_t>(running_code_++ << bits_);
    table_[key] = added;
    used_ = std::max(used_, code + 1);
    int& length = chain_length_[static_cast<std::size_t>(pixel)];
    std::uint16_t* chain = &chains_[static_cast<std::size_t>(pixel) << 12];
    if (chain[length - 1] == current) chain[length++] = added;
  }

  // More than 16 colours: the plain walk.
  void run_plain(const GifByteType* indices, std::size_t count) {
    std::uint16_t* const table = table_.data();
    const int bits = bits_;
    int current = indices[0];
    for (std::size_t i = 1; i < count; ++i) {
      const int pixel = indices[i];
      const std::size_t key = static_cast<std::size_t>(current) << bits | static_cast<std::size_t>(pixel);
      const std::uint16_t next = table[key];
      if (next != 0) {
        current = next;
        continue;
      }
      put(current);
      if (running_code_ >= kMaxCode) {
        put(clear_code_);
        restart();
      } else {
        table[key] = static_cast<std::uint16_t>(running_code_++);
        used_ = std::max(used_, current + 1);
      }
      current = pixel;
    }
    put(current);
    put(eof_code_);
  }

  static constexpr int kMaxCode = 4095;

  // An empty table: only the rows written since the last restart are cleared.
  void restart() {
    std::fill_n(table_.begin(), static_cast<std::size_t>(used_) << bits_, std::uint16_t{0});
    used_ = 0;
    if (bits_ <= kRunBits) {
      if (chains_.empty()) chains_.resize(std::size_t{1} << (kRunBits + 12));
      for (int p = 0; p < alphabet_; ++p) {
        chain_length_[static_cast<std::size_t>(p)] = 1;
        chains_[static_cast<std::size_t>(p) << 12] = static_cast<std::uint16_t>(p << bits_);
      }
    }
    running_code_ = eof_code_ + 1;
    running_bits_ = bits_ + 1;
    max_code1_ = 1 << running_bits_;
  }
  void put(int code) {
    shift_word_ |= static_cast<std::uint32_t>(code) << shift_state_;
    shift_state_ += running_bits_;
    while (shift_state_ >= 8) {
      byte(static_cast<GifByteType>(shift_word_ & 0xff));
      shift_word_ >>= 8;
      shift_state_ -= 8;
    }
    if (running_code_ >= max_code1_ && code <= kMaxCode) max_code1_ = 1 << ++running_bits_;
  }
  void byte(GifByteType b) { *write_++ = b; }
  void finish() {
    while (shift_state_ > 0) {
      byte(static_cast<GifByteType>(shift_word_ & 0xff));
      shift_word_ >>= 8;
      shift_state_ -= 8;
    }
    shift_state_ = 0;
    shift_word_ = 0;
  }

  std::vector<std::uint16_t> table_;  // the code of string (code, index) at code << bits | index; 0: none
  int used_ = 0;                      // rows of the table that may hold codes
  // Up to 16 colours: for each colour p, the row indices of the strings p, pp, ppp, ... the
  // table holds, 4096 places each.
  std::vector<std::uint16_t> chains_;
  std::array<int, 1 << kRunBits> chain_length_{};
  std::vector<GifByteType> flat_;
  GifByteType* write_ = nullptr;
  int bits_ = 0, alphabet_ = 0, clear_code_ = 0, eof_code_ = 0;
  int running_code_ = 0, running_bits_ = 0, max_code1_ = 0;
  int shift_state_ = 0;
  std::uint32_t shift_word_ = 0;
};

}  // namespace

void UseGifWriterPath(std::optional<VectorPath> path) {
  const VectorPath p = path.value_or(kFastestPath);
  UseAvx2() = p == VectorPath::kAvx2 && VectorPathAvailable(p);
}

std::vector<std::uint8_t> GifLzwCode(std::span<const std::uint8_t> indices, int bits) {
  LzwCoder coder;
  std::vector<GifByteType> blocks;
  coder.code(indices.data(), indices.size(), std::clamp(bits, 2, 8), blocks);
  return blocks;
}

struct GifWriter::Coder {
  LzwCoder lzw;
  std::vector<GifByteType> blocks;
};

GifWriter::GifWriter(OutputFile& out, int width, int height)
    : out_(&out), width_(width), height_(height),
      canvas_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0),
      coder_(std::make_unique<Coder>()) {
  open();
}

GifWriter::GifWriter(const std::filesystem::path& file, int width, int height)
    : owned_(std::make_unique<OutputFile>(file)), out_(owned_.get()), width_(width), height_(height),
      canvas_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0),
      coder_(std::make_unique<Coder>()) {
  open();
}

namespace {

// giflib writes through this, so the bytes go to the output file and its errors keep their errno.
int WriteToOutput(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  return out->write(bytes, static_cast<std::size_t>(length)) ? length : 0;
}

}  // namespace

void GifWriter::open() {
  int error = 0;
  gif_ = EGifOpen(out_, WriteToOutput, &error);
  if (!gif_) fail(error);
  // The delays and the loop need GIF89a; giflib picks the version from what it is given to write.
  EGifSetGifVersion(gif_, true);
  static constexpr GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static constexpr GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kNetscape, kNetscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    error = gif_->Error;
    EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    fail(error);
  }
}

GifWriter::~GifWriter() {
  if (gif_) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

void GifWriter::fail(int error_code) const {
  const char* why = GifErrorString(error_code);
  out_->check();  // a failed write says why in its own words
  throw OutputError("cannot write " + out_->target().string() + ": " + (why ? why : "GIF error"));
}

void GifWriter::check_picture(std::size_t size) const {
  if (!gif_) throw OutputError("cannot write " + out_->target().string() + ": already closed");
  if (size < canvas_.size()) throw OutputError("cannot write " + out_->target().string() + ": no picture");
}

void GifWriter::need_rgba_canvas() {
  if (canvas_rgba_) return;
  for (std::size_t i = 0; i < canvas_.size(); ++i) canvas_[i] = canvas_colours_[canvas_numbers_[i] & 15];
  canvas_rgba_ = true;
}

void GifWriter::add(std::span<const std::uint32_t> rgba, int delay_cs) {
  check_picture(rgba.size());
  need_rgba_canvas();

  // A picture unlike the blank start needs all of it the first time: the canvas outside the
  // first rectangle would otherwise be the viewer's background, not ours.
  const Rect r = pictures_ == 0 ? Rect{0, 0, width_, height_} : ChangedRect(rgba, canvas_, width_, height_);

  Palette palette;
  indices_.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  for (int y = 0; y < r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(r.x);
    const std::uint32_t* in = &rgba[row];
    IndexRow(in, r.width, palette, &indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width)]);
    std::memcpy(&canvas_[row], in, static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
  }

  canvas_numbered_ = false;
  put_control(delay_cs);
  write_picture(r.x, r.y, r.width, r.height, palette.make_map());
}

void GifWriter::add(std::span<const std::uint8_t> numbers, const std::array<std::uint32_t, 16>& colours,
                    int delay_cs, Rows changed) {
  check_picture(numbers.size());
  const std::size_t size = canvas_.size();

  // Numbers showing the same colour become the lowest of them: then equal numbers are equal
  // colours, and the pictures compare as their RGBA would.
  std::array<std::uint32_t, 16> rgb;
  std::array<std::uint8_t, 16> lowest;
  bool distinct = true;
  for (std::size_t i = 0; i < 16; ++i) {
    rgb[i] = colours[i] & kRgb;
    std::size_t j = 0;
    while (rgb[j] != rgb[i]) ++j;
    lowest[i] = static_cast<std::uint8_t>(j);
    distinct = distinct && j == i;
  }
  const std::uint8_t* now = numbers.data();
  if (!distinct) {
    numbers_.resize(size);
    Translate(now, static_cast<int>(size), lowest.data(), numbers_.data());
    now = numbers_.data();
  }

  // Under the colours of the canvas the numbers are compared; under others, the colours.
  const bool same_colours = pictures_ > 0 && canvas_numbered_ && rgb == canvas_colours_;
  Rect r{0, 0, width_, height_};
  if (same_colours) {
    r = ChangedRect(now, canvas_numbers_.data(), width_, height_, BytesDiffer{},
                    changed.first, changed.end);
  } else if (pictures_ > 0) {
    need_rgba_canvas();
    rgba_.resize(size);
    for (std::size_t i = 0; i < size; ++i) rgba_[i] = rgb[now[i] & 15];
    r = ChangedRect(rgba_, canvas_, width_, height_);
  }

  // A colour's index is its place in the order the rectangle shows them first (as add() finds
  // them): a row is translated with what is known, and only a row showing a colour not seen
  // before is looked at pixel by pixel.
  constexpr std::uint8_t kUnlisted = 0xff;
  std::array<std::uint8_t, 16> index_of;
  index_of.fill(kUnlisted);
  std::array<std::uint32_t, 16> listed{};
  int count = 0;
  indices_.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  for (int y = 0; y < r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(r.x);
    const std::uint8_t* in = now + row;
    GifByteType* out = &indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width)];
    if (Translate(in, r.width, index_of.data(), out) & 0x80) {
      for (int x = 0; x < r.width; ++x) {
        const std::uint8_t v = in[x] & 15;
        if (index_of[v] != kUnlisted) continue;
        index_of[v] = static_cast<std::uint8_t>(count);
        listed[static_cast<std::size_t>(count++)] = rgb[v];
      }
      Translate(in, r.width, index_of.data(), out);
    }
    if (same_colours) std::memcpy(&canvas_numbers_[row], in, static_cast<std::size_t>(r.width));
  }
  if (!same_colours) canvas_numbers_.assign(now, now + size);
  canvas_colours_ = rgb;
  canvas_numbered_ = true;
  canvas_rgba_ = false;

  put_control(delay_cs);
  write_picture(r.x, r.y, r.width, r.height, MakeMap(listed.data(), count));
}

void GifWriter::put_control(int delay_cs) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = std::clamp(delay_cs, 1, 65535);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
    fail(gif_->Error);
  }
}

void GifWriter::write_picture(int x, int y, int width, int height, ColorMapObject* map) {
  if (!map) throw OutputError("cannot write " + out_->target().string() + ": out of memory");
  // giflib writes the descriptor, the colour table and the code size (its colour table's bits, at
  // least 2); the codes that follow are ours.
  const int bits = std::max(map->BitsPerPixel, 2);
  const int put = EGifPutImageDesc(gif_, x, y, width, height, false, map);
  GifFreeMapObject(map);
  if (put == GIF_ERROR) fail(gif_->Error);
  std::vector<GifByteType>& blocks = coder_->blocks;
  coder_->lzw.code(indices_.data(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height), bits, blocks);
  for (std::size_t at = 0; at < blocks.size(); at += std::size_t{blocks[at]} + 1) {
    if (EGifPutCodeNext(gif_, &blocks[at]) == GIF_ERROR) fail(gif_->Error);
  }
  if (EGifPutCodeNext(gif_, nullptr) == GIF_ERROR) fail(gif_->Error);
  ++pictures_;
}

void GifWriter::repeat(int delay_cs) {
  if (!gif_) throw OutputError("cannot write " + out_->target().string() + ": already closed");
  if (pictures_ == 0) throw OutputError("cannot write " + out_->target().string() + ": no picture to repeat");
  // What add() writes for a picture equal to the canvas: its corner pixel, unchanged.
  Palette palette;
  indices_.assign(1, palette.index_of(canvas_rgba_ ? canvas_[0] : canvas_colours_[canvas_numbers_[0] & 15]));
  put_control(delay_cs);
  write_picture(0, 0, 1, 1, palette.make_map());
}

void GifWriter::close() {
  if (!gif_) return;
  int error = 0;
  const int closed = EGifCloseFile(gif_, &error);
  gif_ = nullptr;
  if (closed == GIF_ERROR) fail(error);
  if (owned_) owned_->publish();
}

}  // namespace host
