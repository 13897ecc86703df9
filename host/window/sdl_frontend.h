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
// Ctrl+F5 keeps the picture as a PNG, Ctrl+Alt+F5 starts and stops a GIF recording (see
// window_captures.h); these two keys do not reach the emulated keyboard.
//
// The first size is the largest whole multiple of 640x480 whose window, frame included, fits the
// usable part of the screen: the frame is known only once a window manager has put it around the
// window, and the window is made smaller then, once, if it does not fit.
//
// Alt+Enter is carried out once the switch before it is done: presses that come meanwhile only
// say which way the next switch goes, so a burst of them costs one switch, not one each. Without
// a window manager nobody answers a request for the whole screen, and the window covers the
// screen itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/common/window_settings.h"
#include "pc/frame.h"

union SDL_Event;
struct SDL_Window;

namespace pc {
class Machine;
}

namespace host {

class EventWait;
class SdlScreen;
class SdlSpeaker;
class WindowCaptures;

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SdlFrontend final : public pc::FrameSink, public pc::KeySource {
 public:
  // Opens the window with `title` (UTF-8); throws WindowError with SDL's reason when there is no
  // display.
  explicit SdlFrontend(const WindowSettings& settings = {}, const std::string& title = "Lystran");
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
  // True when bytes were sent. Unless `force`d, SDL is asked only when the connection may hold
  // something, or when it was last asked a while ago.
  bool pump(pc::Kbc& kbc, bool force = false);
  bool handle(const SDL_Event& event, pc::Kbc& kbc);  // true when bytes were sent
  bool handle_and_pump(const SDL_Event& event, pc::Kbc& kbc);
  void leave();
  void after_events();  // what waits for the events of a pump to be handled
  bool whole_screen() const;
  void request_fullscreen_switch();
  void switch_fullscreen(bool on);
  void settle_first_size();
  void capture(bool recording);
  void update_title();
  void update_pointer(int x, int y);
  void beep();

  SDL_Window* window_ = nullptr;
  std::unique_ptr<SdlScreen> screen_;
  std::unique_ptr<SdlSpeaker> speaker_;
  std::unique_ptr<WindowCaptures> captures_;
  std::unique_ptr<EventWait> events_;
  std::uint32_t pumped_at_ms_ = 0;  // when SDL was last asked for events
  bool pointer_hidden_ = false;
  bool window_manager_ = true;

  // Alt+Enter: the state asked for, a switch waiting for the one before it, and the one under way
  // until the window's new size is known.
  bool fullscreen_wanted_ = false;
  bool switch_pending_ = false;
  bool switch_under_way_ = false;
  std::uint32_t switched_at_ms_ = 0;
  bool covered_by_hand_ = false;  // the whole screen without a window manager
  int windowed_x_ = 0, windowed_y_ = 0;
  int windowed_width_ = 0, windowed_height_ = 0;  // the window's size before the whole screen

  // The first size, until the window's frame is known (or known to be none).
  bool first_size_settled_ = false;
  std::uint32_t opened_at_ms_ = 0;
  int first_width_ = 0, first_height_ = 0;

  bool f5_captured_ = false;  // the F5 that made a capture: its release is not the PC's either
  std::string base_title_;
  bool title_changed_ = false;
  pc::Machine* machine_ = nullptr;
  bool leaving_ = false;
  bool window_closed_ = false;   // the close button
  bool left_on_signal_ = false;
  bool holding_ = false;         // on the final screen, waiting to be dismissed
  bool dismissed_ = false;
};

}  // namespace host
