#include "pc/crt.h"

#include <algorithm>

#include "pc/vga.h"

namespace pc {

namespace {
// Beam positions over a long run overflow 64 bits once multiplied out in dots x nanoseconds.
__extension__ typedef __int128 Wide;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

CrtTiming CrtTiming::from(const Vga& vga) {
  const Crtc& crtc = vga.crtc();
  CrtTiming t;
  t.dot_clock_hz = vga.dot_clock_hz();
  t.character_width = vga.sequencer().character_width();
  t.horizontal_total = crtc.horizontal_total() * t.character_width;
  t.horizontal_display = std::min(crtc.horizontal_display() * t.character_width, t.horizontal_total);
  t.vertical_total = std::max(crtc.vertical_total(), 2);
  t.vertical_display = std::clamp(crtc.vertical_display(), 1, t.vertical_total);
  t.retrace_start = std::min(crtc.vertical_retrace_start(), t.vertical_total - 1);
  int to_end = (crtc.vertical_retrace_end() - t.retrace_start) & 0x0f;
  t.retrace_end = std::min(t.retrace_start + (to_end == 0 ? 16 : to_end), t.vertical_total);
  return t;
}

Nanos CrtTiming::line_ns() const {
  return static_cast<Nanos>(horizontal_total * kNanosPerSecond / dot_clock_hz);
}

Nanos CrtTiming::frame_ns() const {
  return static_cast<Nanos>(static_cast<Wide>(horizontal_total) * vertical_total * kNanosPerSecond /
                            dot_clock_hz);
}

double CrtTiming::refresh_hz() const {
  return static_cast<double>(dot_clock_hz) / (static_cast<double>(horizontal_total) * vertical_total);
}

Crt::Crt(const Vga& vga) : timing_(CrtTiming::from(vga)) { schedule_next(); }

bool Crt::retime(const Vga& vga, Nanos t) {
  CrtTiming next = CrtTiming::from(vga);
  if (next == timing_) return false;
  timing_ = next;
  origin_ = t;
  frame_index_ = 0;
  ++schedule_serial_;
  schedule_next();
  return true;
}

void Crt::frame_started() {
  ++frame_index_;
  ++next_number_;
  schedule_next();
}

void Crt::schedule_next() {
  next_start_ = time_of_line((frame_index_ + 1) * timing_.vertical_total - timing_.retrace_end);
}

// The first nanosecond at which the beam has passed `lines` whole lines since the origin.
Nanos Crt::time_of_line(std::int64_t lines) const { return time_of_dots(lines * timing_.horizontal_total); }

// Whole seconds of dots first, then the rest, which is less than a second's dots: no product
// leaves 64 bits, however long the run, and no 128-bit division is needed on the polling path.
Nanos Crt::time_of_dots(std::int64_t dots) const {
  const std::int64_t clock = timing_.dot_clock_hz;
  const std::int64_t seconds = dots / clock, rest = dots % clock;
  return origin_ + seconds * kNanosPerSecond + (rest * kNanosPerSecond + clock - 1) / clock;
}

std::int64_t Crt::dots_at(Nanos t) const {
  if (t <= origin_) return 0;
  const Nanos elapsed = t - origin_;
  const std::int64_t seconds = elapsed / kNanosPerSecond, rest = elapsed % kNanosPerSecond;
  return seconds * timing_.dot_clock_hz + rest * timing_.dot_clock_hz / kNanosPerSecond;
}

Crt::Beam Crt::beam(Nanos t) const {
  std::int64_t dots = dots_at(t);
  std::int64_t lines = dots / timing_.horizontal_total + timing_.retrace_end;
  return {static_cast<int>(lines % timing_.vertical_total),
          static_cast<int>(dots % timing_.horizontal_total)};
}

bool Crt::in_vertical_retrace(Nanos t) const {
  int line = beam(t).line;
  return line >= timing_.retrace_start && line < timing_.retrace_end;
}

bool Crt::display_disabled(Nanos t) const {
  Beam b = beam(t);
  return b.line >= timing_.vertical_display || b.dot >= timing_.horizontal_display;
}

Nanos Crt::next_retrace_edge(Nanos t) const { return time_of_dots(edges_after(dots_at(t)).retrace); }

Crt::Status Crt::status(Nanos t) const {
  const Edges e = edges_after(dots_at(t));
  Status s;
  s.vertical_retrace = e.line >= timing_.retrace_start && e.line < timing_.retrace_end;
  s.display_disabled = e.line >= timing_.vertical_display || e.dot >= timing_.horizontal_display;
  s.next_change = time_of_dots(std::min(e.retrace, e.display_enable));
  return s;
}

// Both edges in dots since the restart point, so only the one wanted is turned into a time.
Crt::Edges Crt::edges_after(std::int64_t dots) const {
  const std::int64_t total = timing_.vertical_total, width = timing_.horizontal_total;
  const std::int64_t shown_lines = timing_.vertical_display, shown_dots = timing_.horizontal_display;
  const std::int64_t lines_since = dots / width;  // whole lines since the restart point
  const std::int64_t counted = lines_since + timing_.retrace_end;
  const std::int64_t frame = counted / total;
  Edges e;
  e.line = counted % total;
  e.dot = dots % width;
  const std::int64_t line = e.line, dot = e.dot;
  // Dots since the restart point to the start of line `n` of the frame `frame + k`.
  auto at = [&](std::int64_t k, std::int64_t n) { return ((frame + k) * total + n - timing_.retrace_end) * width; };
  if (line < timing_.retrace_start) {
    e.retrace = at(0, timing_.retrace_start);
  } else if (line < timing_.retrace_end) {
    e.retrace = at(0, timing_.retrace_end);
  } else {
    e.retrace = at(1, timing_.retrace_start);
  }
  const bool blanks_in_line = shown_dots < width;
  if (shown_lines >= total && !blanks_in_line) {
    e.display_enable = kNeverDots;
  } else if (line >= shown_lines) {
    e.display_enable = at(1, 0);
  } else if (blanks_in_line && dot < shown_dots) {
    e.display_enable = lines_since * width + shown_dots;
  } else if (blanks_in_line && line + 1 < shown_lines) {
    e.display_enable = (lines_since + 1) * width;  // the horizontal blank ends
  } else if (blanks_in_line || shown_lines >= total) {
    e.display_enable = at(1, 0);  // blank from here to the next frame
  } else {
    e.display_enable = at(0, shown_lines);  // no horizontal blanks: on to the vertical one
  }
  return e;
}

}  // namespace pc
