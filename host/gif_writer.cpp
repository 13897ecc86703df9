/*
 * Turns a sequence of RGBA pictures into a looping GIF through giflib. Both constructors call
 * open(), which writes the screen descriptor and loop extension; each add() then compares its
 * picture with canvas_, indexes the changed rectangle through a fresh Palette, and writes a
 * control block, an image descriptor and the rows, in that order. canvas_ carries the last
 * picture's colours from one add() to the next. giflib's output goes through WriteToOutput into
 * out_, and close() ends the stream and publishes the file if the writer owns it.
 */
#include "host/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace host {

namespace {

constexpr int kMaxColours = 256;
// Masks off alpha, the top byte of a little-endian pixel, so pixels differing only in alpha count
// as equal.
constexpr std::uint32_t kRgb = 0x00ffffff;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that differs; 1x1 in the corner when none does
// (a GIF picture cannot be empty).
Rect ChangedRect(std::span<const std::uint32_t> now, const std::vector<std::uint32_t>& before, int width,
                 int height) {
  // Starts as an inside-out rectangle that the first differing row replaces; `right` stays -1 if
  // no row differs. With differences at (2,1) and (5,3) the result is x 2, y 1, width 4, height 3.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* a = now.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const std::uint32_t* b = before.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    int first = 0;
    while (first < width && ((a[first] ^ b[first]) & kRgb) == 0) ++first;
    if (first == width) continue;
    // Needs no lower bound: the pixel at `first` differs, so the scan stops there at the latest.
    int last = width - 1;
    while (((a[last] ^ b[last]) & kRgb) == 0) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

// The colours of one picture, in the order first seen. Past 256 a colour takes the nearest
// one already listed; the emulated screen never gets there.
class Palette {
 public:
  GifByteType index_of(std::uint32_t rgba) {
    const std::uint32_t rgb = rgba & kRgb;
    // Neighbouring pixels often share a colour, so the last index found is tried before the linear
    // search.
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

  // A colour map for giflib: its size must be a power of two.
  ColorMapObject* make_map() const {
    // Five colours give a map of 8; the unused entries stay black. One colour still gets a map of
    // 2.
    int size = 2;
    while (size < count_) size *= 2;
    std::array<GifColorType, kMaxColours> entries{};
    for (int i = 0; i < count_; ++i) {
      const std::uint32_t c = colours_[static_cast<std::size_t>(i)];
      entries[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(c & 0xff),
                                              static_cast<GifByteType>((c >> 8) & 0xff),
                                              static_cast<GifByteType>((c >> 16) & 0xff)};
    }
    return GifMakeMapObject(size, entries.data());
  }

 private:
  int nearest(std::uint32_t rgb) const {
    auto part = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < count_; ++i) {
      const std::uint32_t c = colours_[static_cast<std::size_t>(i)];
      int d = 0;
      // Squared distance over the three channels, at most 3 * 255 * 255 = 195075, well below the
      // starting best_distance. On a tie the colour listed first wins.
      for (int shift : {0, 8, 16}) d += (part(c, shift) - part(rgb, shift)) * (part(c, shift) - part(rgb, shift));
      if (d < best_distance) best_distance = d, best = i;
    }
    return best;
  }

  std::array<std::uint32_t, kMaxColours> colours_{};
  int count_ = 0;
  int last_ = 0;
};

}  // namespace

GifWriter::GifWriter(OutputFile& out, int width, int height)
    : out_(&out), width_(width), height_(height),
      canvas_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {
  open();
}

GifWriter::GifWriter(const std::filesystem::path& file, int width, int height)
    : owned_(std::make_unique<OutputFile>(file)), out_(owned_.get()), width_(width), height_(height),
      canvas_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {
  open();
}

namespace {

// giflib writes through this, so the bytes go to the output file and its errors keep their errno.
int WriteToOutput(GifFileType* gif, const GifByteType* bytes, int length) {
  // UserData is the out_ pointer given to EGifOpen. Returning 0 instead of the full length makes
  // giflib report a write error, which ends up in fail().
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
  // Sub-block id 1, then the loop count as two bytes, low byte first; a count of 0 means endless.
  static constexpr GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutScreenDesc(gif_, width_, height_, 8, 0, nullptr) == GIF_ERROR ||
      EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kNetscape, kNetscape) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    // The error is copied out first because closing frees gif_. The handle must be closed here,
    // since the destructor does not run when a constructor throws.
    error = gif_->Error;
    EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    fail(error);
  }
}

// Closing still writes through out_, so a borrowed OutputFile must outlive the writer; an owned
// one is destroyed only after this body. Without close(), publish() is never called here and a
// closing error is dropped.
GifWriter::~GifWriter() {
  if (gif_) {
    int error = 0;
    EGifCloseFile(gif_, &error);
  }
}

void GifWriter::fail(int error_code) const {
  out_->check();  // a failed write says why in its own words
  const char* why = GifErrorString(error_code);
  throw OutputError("cannot write " + out_->target().string() + ": " + (why ? why : "GIF error"));
}

void GifWriter::add(std::span<const std::uint32_t> rgba, int delay_cs) {
  if (!gif_) throw OutputError("cannot write " + out_->target().string() + ": already closed");
  if (rgba.size() < canvas_.size()) throw OutputError("cannot write " + out_->target().string() + ": no picture");

  // A picture unlike the blank start needs all of it the first time: the canvas outside the
  // first rectangle would otherwise be the viewer's background, not ours.
  const Rect r = pictures_ == 0 ? Rect{0, 0, width_, height_} : ChangedRect(rgba, canvas_, width_, height_);

  // A new palette for each picture, so indices start again from 0 and 256 colours are available to
  // every rectangle.
  Palette palette;
  indices_.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  for (int y = 0; y < r.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(r.y + y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(r.x);
    for (int x = 0; x < r.width; ++x) {
      indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)] =
          palette.index_of(rgba[row + static_cast<std::size_t>(x)]);
    }
    // Copying only the rectangle is enough: outside it the colours already match, so canvas_ shows
    // the whole new picture afterwards.
    std::memcpy(&canvas_[row], &rgba[row], static_cast<std::size_t>(r.width) * sizeof(std::uint32_t));
  }

  GraphicsControlBlock control{};
  // Leaving the picture in place is what lets the next one store only its changed rectangle.
  control.DisposalMode = DISPOSE_DO_NOT;
  // Keeps the delay within the format's 16-bit field: 0 becomes 1 and 70000 becomes 65535.
  control.DelayTime = std::clamp(delay_cs, 1, 65535);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  // A graphics control extension applies to the image that follows it, so it has to precede the
  // descriptor.
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR) {
    fail(gif_->Error);
  }

  ColorMapObject* map = palette.make_map();
  if (!map) throw OutputError("cannot write " + out_->target().string() + ": out of memory");
  const int put = EGifPutImageDesc(gif_, r.x, r.y, r.width, r.height, false, map);
  // giflib keeps its own copy of the map, so ours is freed before the result is tested and does
  // not leak when fail() throws.
  GifFreeMapObject(map);
  if (put == GIF_ERROR) fail(gif_->Error);
  for (int y = 0; y < r.height; ++y) {
    if (EGifPutLine(gif_, &indices_[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width)], r.width) ==
        GIF_ERROR) {
      fail(gif_->Error);
    }
  }
  ++pictures_;
}

void GifWriter::close() {
  if (!gif_) return;
  int error = 0;
  const int closed = EGifCloseFile(gif_, &error);
  // Cleared before fail() can throw, so that neither the destructor nor a second close() touches
  // the handle again. From here add() refuses further pictures.
  gif_ = nullptr;
  if (closed == GIF_ERROR) fail(error);
  if (owned_) owned_->publish();
}

}  // namespace host
