// The frames of a run as an animated GIF at the emulated frame rate.
//
// A GIF has one picture size: 640x480, the screen area of both video modes. Graphics frames fill
// it as they are; 720x400 text frames are scaled into it nearest-neighbour, as the window does.
// Starting at frame F with thinning K, frames F, F + K, F + 2K, ... are kept, each shown until the
// next kept one; the animation's time begins with frame F.
// GIF delays count hundredths of a second while a frame lasts 1.67 (mode 12h) or 1.43 (text mode)
// of them, so the delays are rounded on the running total: they alternate between 1 and 2 and the
// animation lasts as long as the frames did. (Web browsers show delays under 2 as 10; thin by 2 or
// more for a GIF meant for a web page.)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "host/common/picture_scaling.h"
#include "host/formats/gif_writer.h"
#include "pc/frame.h"

namespace host {

class GifRecording {
 public:
  // Into `out`, which the caller publishes after finish(). Throws OutputError.
  GifRecording(OutputFile& out, std::uint64_t every, std::uint64_t first = 1);

  // Every frame of the run comes here; only the kept ones are rendered, and of those only the
  // ones whose picture changed since the last kept frame (a new frame generation).
  void on_frame(const pc::Frame& frame);
  // Writes the last kept frame, lasting to the end of the last frame seen, and ends the file.
  void finish();

  int pictures() const { return writer_.pictures(); }

 private:
  void write_pending(pc::Nanos until);

  GifWriter writer_;
  std::uint64_t every_;
  std::uint64_t first_;
  std::uint64_t seen_ = 0;
  bool have_pending_ = false;
  bool pending_repeats_ = false;  // the pending frame is the picture kept before it
  bool have_kept_ = false;
  std::uint64_t kept_generation_ = 0;  // of the last kept frame
  pc::Nanos first_start_ = 0;    // start of the first kept frame: time 0 of the animation
  pc::Nanos last_start_ = 0;     // of the last frame seen
  pc::Nanos last_period_ = 0;    // from the frame before it to the last frame seen
  std::int64_t written_cs_ = 0;  // sum of the delays written so far
  std::vector<std::uint32_t> frame_pixels_;
  // The kept frame waiting to learn how long it lasts: a graphics frame as its colour numbers
  // and their colours (a quarter of the bytes, and no colour to look up), a text frame in RGBA.
  bool pending_numbered_ = false;
  std::vector<std::uint8_t> pending_numbers_;
  std::array<std::uint32_t, 16> pending_colours_{};
  GifWriter::Rows pending_rows_;  // where the pending numbers differ from the last written
  bool numbers_written_ = false;  // pending_numbers_ holds the picture the writer was given last
  std::vector<std::uint32_t> pending_;
  NearestScaler scaler_;
};

}  // namespace host
