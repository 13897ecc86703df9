// The CRT: the beam timing derived from the VGA's registers and the schedule of frames. A frame
// begins with its first displayed line (line 0 of the CRTC's line counter); the CRT answers where
// the beam is at a given emulated time and when the next retrace edge and the next frame come.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "pc/frame.h"

namespace pc {

class Vga;

struct CrtTiming {
  std::int64_t dot_clock_hz = 25'175'000;
  int character_width = 8;
  int horizontal_total = 800;    // dots per line
  int horizontal_display = 640;  // displayed dots per line
  int vertical_total = 525;      // lines per frame
  int vertical_display = 480;    // displayed lines, from line 0
  int retrace_start = 490;       // first line of the vertical retrace
  int retrace_end = 492;         // first line after it

  static CrtTiming from(const Vga& vga);
  Nanos line_ns() const;   // rounded, for reports
  Nanos frame_ns() const;  // rounded, for reports
  double refresh_hz() const;
  friend bool operator==(const CrtTiming&, const CrtTiming&) = default;
};

class Crt {
 public:
  explicit Crt(const Vga& vga);

  // Re-derives the timing from the registers. When it changed, the schedule restarts at `t` as if
  // a vertical retrace had just ended there; otherwise nothing is disturbed. Returns whether the
  // schedule restarted.
  bool retime(const Vga& vga, Nanos t);
  // Bumps whenever the schedule restarts: what was computed from the old one no longer holds.
  std::uint64_t schedule_serial() const { return schedule_serial_; }
  const CrtTiming& timing() const { return timing_; }

  // The next frame to be shown: its number and the time its active display starts.
  std::uint64_t next_frame_number() const { return next_number_; }
  Nanos next_frame_start() const { return next_start_; }
  // The next frame has started; schedules the one after.
  void frame_started();

  struct Beam {
    int line = 0;  // line counter, 0 = first displayed line
    int dot = 0;   // dot within the line
  };
  Beam beam(Nanos t) const;
  bool in_vertical_retrace(Nanos t) const;
  bool display_disabled(Nanos t) const;
  // The first time after `t` at which the vertical retrace signal changes.
  Nanos next_retrace_edge(Nanos t) const;
  // What Input Status 1 shows at `t`, and the first time after `t` at which it reads
  // differently: the next edge of either signal. One beam computation for all three.
  struct Status {
    bool vertical_retrace = false, display_disabled = false;
    Nanos next_change = 0;
  };
  Status status(Nanos t) const;

 private:
  // Lines and dots counted from the restart point, which lies at line `retrace_end` of the
  // counter.
  Nanos time_of_line(std::int64_t lines) const;
  Nanos time_of_dots(std::int64_t dots) const;
  std::int64_t dots_at(Nanos t) const;
  void schedule_next();
  // Where the beam is, and its next edges in dots since the restart point.
  struct Edges {
    std::int64_t line = 0, dot = 0;
    std::int64_t retrace = 0, display_enable = 0;
  };
  static constexpr std::int64_t kNeverDots = std::numeric_limits<std::int64_t>::max();
  Edges edges_after(std::int64_t dots) const;

  CrtTiming timing_;
  Nanos origin_ = 0;
  std::int64_t frame_index_ = 0;  // frames started since the restart
  std::uint64_t next_number_ = 1;
  Nanos next_start_ = 0;
  std::uint64_t schedule_serial_ = 0;
};

}  // namespace pc
