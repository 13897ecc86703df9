// The window's capture keys: Ctrl+F5 keeps the picture on screen as a PNG in the pictures folder,
// Ctrl+Alt+F5 starts and stops an animated GIF of the frames shown, into the videos folder. The
// pictures are the frames as the program shows them (640x480, 720x400 in text mode), the same a
// recorder's --shot and --gif write, never the window's scaled picture.
//
// Files are named lystran-YYYYMMDD-HHMMSS.png (.gif), with -2, -3... when that name is taken, in
// the folders xdg-user-dirs names (XDG_PICTURES_DIR, XDG_VIDEOS_DIR), else the home folder. A
// recording goes to a temporary file beside its target and takes its name when it is stopped, or
// when the program ends. Every capture says on standard error where it went; one that cannot be
// written says why in one line, and the viewer goes on.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>

#include "pc/frame.h"

namespace host {

class GifRecording;
class OutputFile;

class WindowCaptures {
 public:
  WindowCaptures();
  ~WindowCaptures();  // a recording still running is saved
  WindowCaptures(const WindowCaptures&) = delete;
  WindowCaptures& operator=(const WindowCaptures&) = delete;

  // `rgba`: width x height pixels, bytes R, G, B, A in memory order.
  void save_picture(int width, int height, std::span<const std::uint32_t> rgba);

  bool recording() const { return gif_ != nullptr; }
  void start_recording();
  void stop_recording();
  // Every frame shown while recording. A recording that can no longer be written stops here.
  void on_frame(const pc::Frame& frame);

 private:
  void abandon_recording(const char* what, const std::exception& e);

  std::unique_ptr<OutputFile> gif_file_;
  std::unique_ptr<GifRecording> gif_;
  std::uint64_t frames_ = 0;
  pc::Nanos first_ns_ = 0, last_ns_ = 0, last_period_ns_ = 0;
};

}  // namespace host
