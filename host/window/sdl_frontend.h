// The window front end: the emulated PC's screen in an SDL2 window and the host keyboard as a PC
// keyboard (scan-code set 1), on the real clock.
//
// Idle: while the program spins in its key loop and the picture on screen is the one the VGA
// holds (the machine says so with the wait), nothing can change before the next host event, so the
// front end sleeps in SDL until one comes instead of waking for every frame.
//
// Leaving: closing the window, SIGINT or SIGTERM (which SDL turns into SDL_QUIT) leaves as Esc does
// (host::LeaveAsEsc).
//
// The window behaves like other emulators' windows: Alt+Enter switches between the window and the
// whole screen (the keys still reach the emulated keyboard, as they would on the PC), the mouse
// pointer hides over the picture, and a beep of the program sounds on the host's speakers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "pc/frame.h"

union SDL_Event;
struct SDL_Window;

namespace pc {
class Machine;
}

namespace host {

class SdlScreen;
class SdlSpeaker;

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SdlFrontend final : public pc::FrameSink, public pc::KeySource {
 public:
  // Opens the window with `title` (UTF-8); throws WindowError with SDL's reason when there is no
  // display.
  explicit SdlFrontend(const std::string& title = "Lystran");
  ~SdlFrontend() override;
  SdlFrontend(const SdlFrontend&) = delete;
  SdlFrontend& operator=(const SdlFrontend&) = delete;

  // Connects the front end to the machine it shows (for leaving, the final screen and the beeper).
  // The window must outlive the machine's running program; the machine may be destroyed first.
  void attach(pc::Machine& machine);
  // Closes the window (the program has ended).
  void close();

  // After the program has ended by itself: keeps the window on its final screen, as a DOS prompt
  // would keep the farewell, until a key (not a modifier alone), a click, the close button or a
  // signal. Returns at once when the user already asked the window to go.
  void hold_final_screen();
  // The run was left on SIGINT or SIGTERM (a quit request that did not come from the window).
  bool left_on_signal() const { return left_on_signal_; }

  // pc::FrameSink
  void on_frame(const pc::Frame& frame) override;
  // pc::KeySource
  void on_frame(std::uint64_t number, pc::Kbc& kbc) override;
  void wait(const pc::Wait& wait, pc::Kbc& kbc) override;

 private:
  bool pump(pc::Kbc& kbc);                       // true when bytes were sent
  bool handle(const SDL_Event& event, pc::Kbc& kbc);  // true when bytes were sent
  bool handle_and_pump(const SDL_Event& event, pc::Kbc& kbc);
  void leave();
  void toggle_fullscreen();
  void update_pointer(int x, int y);
  void beep();

  SDL_Window* window_ = nullptr;
  std::unique_ptr<SdlScreen> screen_;
  std::unique_ptr<SdlSpeaker> speaker_;
  bool pointer_hidden_ = false;
  int windowed_width_ = 0, windowed_height_ = 0;  // the window's size before the whole screen
  pc::Machine* machine_ = nullptr;
  bool leaving_ = false;
  bool window_closed_ = false;   // the close button
  bool left_on_signal_ = false;
  bool holding_ = false;         // on the final screen, waiting to be dismissed
  bool dismissed_ = false;
};

}  // namespace host
