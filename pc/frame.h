// What the CRT hands to a front end: one frame as it was shown, and the two small interfaces through
// which a front end meets the emulated PC (a frame sink and a key source).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace pc {

using Nanos = std::int64_t;  // emulated time in nanoseconds since power-on

class Kbc;
class Vga;

// One frame, fixed at the start of its active display. `render` may only be called while the
// frame is being handed to the sink: it scans the VGA state of that moment.
struct Frame {
  std::uint64_t number = 0;    // 1, 2, ... in the order the CRT shows them
  Nanos time_ns = 0;           // emulated time at the start of its active display
  bool graphics = false;       // planar graphics (mode 12h) or text (mode 3)
  std::uint8_t bios_mode = 0;  // video mode byte of the BIOS data area (12h, 03h)
  std::uint32_t start_address = 0;  // CRTC 0Ch/0Dh as latched for this frame
  std::uint16_t line_compare = 0x3ff;  // 10-bit line compare as latched for this frame
  std::array<std::uint8_t, 3> dac7{};  // DAC register 7, 6-bit R, G, B
  int width = 0, height = 0;           // 640x480 or 720x400
  // Changes whenever anything that can change the picture changed (memory, DAC, palette, CRTC,
  // mode, cursor blink phase); equal generations mean identical pictures.
  std::uint64_t generation = 0;
  const Vga* vga = nullptr;
  std::uint64_t blink_counter = 0;  // frame counter driving text cursor and character blink

  // Scans the frame into `rgba` (width x height, 0xAABBGGRR in memory order R, G, B, A).
  void render(std::span<std::uint32_t> rgba) const;

  // For a front end that scales a graphics frame straight from video memory instead of rendering
  // it first, under the same rules as `render`:
  // the 16 colours a colour number shows in this frame, as render writes them (all black while
  // the screen is blanked);
  std::array<std::uint32_t, 16> colours() const;
  // and, graphics frames only, `line(y, colour_numbers)` for y = 0 .. height - 1 in turn, each
  // `width` bytes holding one 4-bit colour number per pixel (valid during the call only).
  void scan_planar_lines(const std::function<void(int y, const std::uint8_t* colour_numbers)>& line) const;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void on_frame(const Frame& frame) = 0;
};

// A wait of the program, as the machine hands it to the key source.
struct Wait {
  // Real clock: the host time at which the machine goes on. Unset where emulated time jumps
  // instead (the virtual clock, and leaving): then nothing may block on time, but the front end
  // may still give its host a moment.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The program has been polling the keyboard for a few frames in a row with the picture on
  // screen what the VGA holds: only input can change anything now, so the key source may sleep
  // past the deadline until input comes (text mode never counts: its cursor blinks).
  bool idle = false;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The start of frame `number`: deliver what is due then (scripted bytes, pending host events).
  virtual void on_frame(std::uint64_t number, Kbc& kbc) = 0;
  // Every wait of the program comes here, and nowhere else in the front end. With a deadline,
  // block until the host clock reaches it or host input has arrived (deliver it to `kbc`),
  // whichever comes first.
  virtual void wait(const Wait& wait, Kbc& kbc) = 0;
};

}  // namespace pc
