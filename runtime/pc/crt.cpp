/*
 * Turns the display registers into line and frame times and works out where the beam is at a given
 * nanosecond. CrtTiming::from takes a snapshot of the registers, and Crt measures from an origin
 * time at which the beam has just left vertical retrace. Beam position, retrace edges and frame
 * starts are computed from that origin, so rounding does not add up over frames. The snapshot
 * follows later register changes through retime.
 */
#include "runtime/pc/crt.h"

#include <algorithm>

#include "runtime/pc/vga.h"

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
  // Dividing last keeps the fraction: 800 dots by 525 lines at 25,175,000 Hz give 16,683,217 ns,
  // while 525 truncated lines of 31,777 ns would be 292 ns short.
  return static_cast<Nanos>(static_cast<Wide>(horizontal_total) * vertical_total * kNanosPerSecond /
                            dot_clock_hz);
}

double CrtTiming::refresh_hz() const {
  return static_cast<double>(dot_clock_hz) / (static_cast<double>(horizontal_total) * vertical_total);
}

Crt::Crt(const Vga& vga) : timing_(CrtTiming::from(vga)) { schedule_next(); }

bool Crt::retime(const Vga& vga, Nanos t) {
  CrtTiming next = CrtTiming::from(vga);
  // Equal timing keeps the beam's phase; a real change restarts it at the end of retrace.
  if (next == timing_) return false;
  timing_ = next;
  origin_ = t;
  frame_index_ = 0;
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
Nanos Crt::time_of_line(std::int64_t lines) const {
  Wide dots = static_cast<Wide>(lines) * timing_.horizontal_total * kNanosPerSecond;
  // Rounds up so that dots_at of the result has reached the line; rounding down could leave the
  // beam one dot before it.
  return origin_ + static_cast<Nanos>((dots + timing_.dot_clock_hz - 1) / timing_.dot_clock_hz);
}

std::int64_t Crt::dots_at(Nanos t) const {
  if (t <= origin_) return 0;
  return static_cast<std::int64_t>(static_cast<Wide>(t - origin_) * timing_.dot_clock_hz / kNanosPerSecond);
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

Nanos Crt::next_retrace_edge(Nanos t) const {
  const std::int64_t total = timing_.vertical_total;
  std::int64_t counted = dots_at(t) / timing_.horizontal_total + timing_.retrace_end;
  std::int64_t frame = counted / total;
  std::int64_t line = counted % total;
  std::int64_t edge;
  if (line >= timing_.retrace_start && line < timing_.retrace_end) {
    edge = frame * total + timing_.retrace_end;
  } else if (line < timing_.retrace_start) {
    edge = frame * total + timing_.retrace_start;
  } else {
    edge = (frame + 1) * total + timing_.retrace_start;
  }
  return time_of_line(edge - timing_.retrace_end);
}

}  // namespace pc
