// Lines in mode 12h, drawn by the program itself through the graphics controller: write mode 2
// puts the colour into all four planes at once, the bit mask keeps the pixels of a byte that the
// line does not cover, and a read before each write loads the latches with what is there.
#include <algorithm>
#include <cstdlib>

#include "pc/machine.h"
#include "pc/ports.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

namespace rt {

namespace {

using pc::kGcBitMask;
using pc::kGcData;
using pc::kGcDataRotate;
using pc::kGcIndex;
using pc::kGcMode;
using pc::kSequencerIndex;
using pc::kSequencerMapMask;

constexpr std::uint8_t kFunction = 0x18;  // data rotate bits 3-4: replace, AND, OR, XOR
constexpr std::uint32_t kVideoMemory = 0xa0000;
constexpr int kWidth = 640, kHeight = 480, kBytesPerLine = 80;
constexpr std::uint16_t kSolid = 0xffff;

// Write mode 2 for the length of one line, into all four planes and replacing what is there,
// whatever map mask and logical function the program left behind. Afterwards those two are as
// they were; the mode register keeps its other fields, with write mode 0, and the bit mask is FFh.
// Not undone by a destructor: a machine switched off in the middle must not be touched again.
class WriteMode2 {
 public:
  explicit WriteMode2(pc::Machine& m) : m_(m) {
    map_mask_ = exchange(kSequencerIndex, kSequencerMapMask, [](int) { return 0x0f; });
    rotate_ = exchange(kGcIndex, kGcDataRotate, [](int v) { return v & ~kFunction; });
    mode_ = exchange(kGcIndex, kGcMode, [](int v) { return (v & ~0x03) | 0x02; }).value;
    m_.out8(kGcIndex, kGcBitMask);
  }
  void finish() {
    m_.out8(kGcIndex, kGcBitMask);
    m_.out8(kGcData, 0xff);
    m_.out8(kGcIndex, kGcMode);
    m_.out8(kGcData, static_cast<std::uint8_t>(mode_ & ~0x03));
    restore(kGcIndex, kGcDataRotate, rotate_);
    restore(kSequencerIndex, kSequencerMapMask, map_mask_);
  }
  WriteMode2(const WriteMode2&) = delete;
  WriteMode2& operator=(const WriteMode2&) = delete;

  // With the bit mask index selected: one byte of video memory gets `colour` under `mask`.
  void put(std::uint32_t offset, std::uint8_t mask, std::uint8_t colour) {
    if (mask != mask_) {
      m_.out8(kGcData, mask);
      mask_ = mask;
    }
    (void)m_.read8(kVideoMemory + offset);
    m_.write8(kVideoMemory + offset, colour);
  }

 private:
  struct Saved {
    std::uint8_t value = 0;
    bool changed = false;
  };
  // Reads an indexed register and writes `to(value)` into it when that differs.
  template <class To>
  Saved exchange(std::uint16_t index_port, std::uint8_t index, To to) {
    const auto data_port = static_cast<std::uint16_t>(index_port + 1);
    m_.out8(index_port, index);
    const std::uint8_t value = m_.in8(data_port);
    const auto wanted = static_cast<std::uint8_t>(to(value));
    if (wanted == value) return {value, false};
    m_.out8(data_port, wanted);
    return {value, true};
  }
  void restore(std::uint16_t index_port, std::uint8_t index, Saved saved) {
    if (!saved.changed) return;
    m_.out8(index_port, index);
    m_.out8(static_cast<std::uint16_t>(index_port + 1), saved.value);
  }

  pc::Machine& m_;
  Saved map_mask_, rotate_;
  std::uint8_t mode_ = 0;
  int mask_ = -1;
};

}  // namespace

void Runtime::DrawSpan(int y, int x_from, int x_to, std::uint8_t colour) {
  WriteMode2 gc(m_);
  const int first = x_from / 8, last = x_to / 8;
  const auto left = static_cast<std::uint8_t>(0xff >> (x_from % 8));
  const auto right = static_cast<std::uint8_t>(0xff << (7 - x_to % 8));
  const auto line = static_cast<std::uint32_t>(y * kBytesPerLine);
  for (int b = first; b <= last; ++b) {
    std::uint8_t mask = 0xff;
    if (b == first) mask &= left;
    if (b == last) mask &= right;
    gc.put(line + static_cast<std::uint32_t>(b), mask, colour);
  }
  gc.finish();
}

void Runtime::DrawStyled(int x1, int y1, int x2, int y2, std::uint8_t colour,
                         std::uint16_t style) {
  WriteMode2 gc(m_);
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1, y = y1;
  for (;;) {
    // The style runs along the whole line, also where the line is off the screen.
    const bool on = (style & 0x8000) != 0;
    style = static_cast<std::uint16_t>((style << 1) | (style >> 15));
    if (on && x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
      gc.put(static_cast<std::uint32_t>(y * kBytesPerLine + x / 8),
             static_cast<std::uint8_t>(0x80 >> (x % 8)), colour);
    }
    if (x == x2 && y == y2) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
  gc.finish();
}

void Runtime::DrawLine(int x1, int y1, int x2, int y2, int colour, std::uint16_t style) {
  if (!impl_->graphics || colour < -1 || colour > 15) {
    throw RuntimeError(ErrorNumber::kInvalidArgument, "DrawLine");
  }
  const auto c = static_cast<std::uint8_t>(colour == -1 ? foreground_ : colour);
  if (y1 == y2 && style == kSolid) {
    if (y1 < 0 || y1 >= kHeight) return;
    const int from = std::max(std::min(x1, x2), 0), to = std::min(std::max(x1, x2), kWidth - 1);
    if (from > to) return;
    DrawSpan(y1, from, to, c);
    return;
  }
  DrawStyled(x1, y1, x2, y2, c, style);
}

}  // namespace rt
