#include "host/window/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/common/key_source.h"
#include "host/common/scancodes.h"
#include "host/window/event_wait.h"
#include "host/window/sdl_screen.h"
#include "host/window/sdl_speaker.h"
#include "host/window/window_captures.h"
#include "host/window/window_manager.h"
#include "pc/crt.h"
#include "pc/kbc.h"
#include "pc/machine.h"

namespace host {

namespace {

// SDL scancodes are USB HID keyboard usages, which is what the set-1 table is keyed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_KP_PLUS == 0x57 &&
              SDL_SCANCODE_UP == 0x52 && SDL_SCANCODE_RCTRL == 0xe4);

// A deep idle sleep still returns this often, so a quit that SDL queued without waking the wait
// (a signal) is never left lying.
constexpr int kIdleWaitMs = 250;
// Below this the wait ends with a precise sleep rather than SDL's millisecond timeout.
constexpr auto kFineSleep = std::chrono::milliseconds(2);
// Where the window sees its connection, SDL is asked for events only when something came; still at
// least this often, for what SDL does of its own in that call (a signal turned into a quit, the
// screen saver kept off).
constexpr std::uint32_t kPumpAtLeastMs = 100;
// A switch to or from the whole screen is done when the window's new size is reported, or after
// this long (a size that did not change is not reported).
constexpr std::uint32_t kSwitchSettleMs = 250;
// How long a window manager may take to put its frame around the window.
constexpr std::uint32_t kFrameWaitMs = 2000;

// When no display can be reached SDL falls back to drivers that draw into memory; a window nobody
// can see is no window, unless someone asked for exactly that.
bool RealDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string_view name = driver;
  if (name != "offscreen" && name != "dummy") return true;
  const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return chosen && name == chosen;
}

// What ends the hold on the final screen. A modifier alone does not (Alt+Tab to look elsewhere),
// nor does Alt+Enter, which still switches to the whole screen and back.
bool Dismisses(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
    case SDL_MOUSEBUTTONDOWN:
      return true;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN: {
      if (event.key.repeat) return false;
      const SDL_Scancode key = event.key.keysym.scancode;
      if (key >= SDL_SCANCODE_LCTRL && key <= SDL_SCANCODE_RGUI) return false;
      // The capture keys keep the farewell too.
      if (key == SDL_SCANCODE_F5 && (event.key.keysym.mod & KMOD_CTRL) != 0) return false;
      return !(key == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0);
    }
    default:
      return false;
  }
}

}  // namespace

SdlFrontend::SdlFrontend(const WindowSettings& settings, const std::string& title) {
  // Without this SDL probes for OpenGL to decide how to present a window surface, which loads a
  // whole GL stack for a picture we scale ourselves.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL turns SIGINT and SIGTERM into SDL_QUIT only where they are left at their default; a
  // background job inherits SIGINT ignored, and should still leave on it.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  LetEventsToGoneWindowsBe();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(SDL_GetError());
  if (!RealDisplay()) {
    SDL_Quit();
    throw WindowError(std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")
                          ? "no display could be reached"
                          : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  window_ = SdlScreen::OpenWindow(title.c_str(), settings.scale.value_or(0));
  if (!window_) {
    WindowError error(SDL_GetError());
    SDL_Quit();
    throw error;
  }
  screen_ = std::make_unique<SdlScreen>(window_, settings.fill.value_or(false), settings.crt.value_or(false));
  speaker_ = std::make_unique<SdlSpeaker>();
  captures_ = std::make_unique<WindowCaptures>();
  window_manager_ = WindowManagerRuns(window_);
  events_ = std::make_unique<EventWait>(window_);
  // A size asked for is the size; only the one chosen here waits for the frame.
  first_size_settled_ = settings.scale.has_value() || !window_manager_;
  opened_at_ms_ = SDL_GetTicks();
  SDL_GetWindowSize(window_, &first_width_, &first_height_);
  screen_->present();  // black until the first frame
}

// The machine may already be gone (main() makes the window first), so it is not touched here.
SdlFrontend::~SdlFrontend() { close(); }

void SdlFrontend::attach(pc::Machine& machine) {
  machine_ = &machine;
  machine.set_beeper([this] { beep(); });
}

void SdlFrontend::close() {
  if (!window_) return;
  captures_.reset();  // a recording still running is saved
  speaker_.reset();
  screen_.reset();
  events_.reset();
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_Quit();
}

void SdlFrontend::on_frame(const pc::Frame& frame) {
  // Leaving, frames come unpaced as fast as the rest of a page turn runs; the window is about to
  // close, and showing them would only make the turn take its time after all.
  if (!window_ || leaving_) return;
  if (captures_->recording()) {
    captures_->on_frame(frame);
    if (!captures_->recording()) update_title();  // it could not go on
  }
  screen_->show(frame);
}

void SdlFrontend::on_frame(std::uint64_t, pc::Kbc& kbc) { pump(kbc); }

// Idle in the key loop nothing can change before the next host event, so the wait sleeps in SDL
// until one comes instead of waking for every frame.
void SdlFrontend::wait(const pc::Wait& wait, pc::Kbc& kbc) {
  if (!window_ || leaving_ || !wait.deadline) return;
  if (pump(kbc)) return;
  SDL_Event event;
  if (wait.idle) {
    if (SDL_WaitEventTimeout(&event, kIdleWaitMs)) handle_and_pump(event, kbc);
    return;
  }
  const auto deadline = *wait.deadline;
  if (events_->watching()) {
    // One sleep to the deadline; whatever ends it early is taken, and the sleep goes on unless a
    // key came.
    while (events_->sleep_until(deadline)) {
      if (pump(kbc, true) || !window_ || leaving_ || dismissed_) return;
    }
    return;
  }
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    if (left < kFineSleep) {
      SleepUntil(deadline);
      return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() - 1;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<std::int64_t>(ms, kIdleWaitMs))) &&
        handle_and_pump(event, kbc)) {
      return;
    }
    if (leaving_ || dismissed_) return;
  }
}

bool SdlFrontend::pump(pc::Kbc& kbc, bool force) {
  if (!window_) return false;
  bool sent = false;
  const std::uint32_t now = SDL_GetTicks();
  if (force || !events_ || events_->maybe_pending() || now - pumped_at_ms_ >= kPumpAtLeastMs) {
    pumped_at_ms_ = now;
    if (events_) events_->drop_repeats();
    SDL_Event event;
    while (window_ && SDL_PollEvent(&event)) sent |= handle(event, kbc);
  }
  if (window_) after_events();
  return sent;
}

bool SdlFrontend::handle_and_pump(const SDL_Event& event, pc::Kbc& kbc) {
  const bool sent = handle(event, kbc);
  return pump(kbc) || sent;
}

bool SdlFrontend::handle(const SDL_Event& event, pc::Kbc& kbc) {
  if (events_) events_->saw(event);
  if (holding_ && Dismisses(event)) {
    dismissed_ = true;
    return false;
  }
  switch (event.type) {
    case SDL_QUIT:
      // Closing the last window queues a quit after its close event; a quit on its own is a signal.
      if (!window_closed_ && !holding_) left_on_signal_ = true;
      leave();
      return true;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        window_closed_ = true;
        leave();
        return true;
      }
      // The new size after a switch: the picture is drawn for the window as it really is.
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) switch_under_way_ = false;
      if ((event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) &&
          !switch_under_way_) {
        screen_->present();
      }
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_ENTER) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        update_pointer(x, y);
      }
      return false;
    case SDL_MOUSEMOTION:
      update_pointer(event.motion.x, event.motion.y);
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (leaving_ || event.key.repeat) return false;
      if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RETURN &&
          (event.key.keysym.mod & KMOD_ALT) != 0) {
        request_fullscreen_switch();
      }
      if (event.key.keysym.scancode == SDL_SCANCODE_F5) {
        if (event.type == SDL_KEYDOWN && (event.key.keysym.mod & KMOD_CTRL) != 0) {
          f5_captured_ = true;
          // Ctrl+Shift+F5 records too, where the system keeps Ctrl+Alt+F5 for switching consoles.
          capture((event.key.keysym.mod & (KMOD_ALT | KMOD_SHIFT)) != 0);
          return false;
        }
        if (event.type == SDL_KEYUP && f5_captured_) {
          f5_captured_ = false;
          return false;
        }
      }
      if (holding_) return false;  // the program has ended; nobody reads the keyboard
      const int usage = static_cast<int>(event.key.keysym.scancode);
      const ScanBytes bytes = event.type == SDL_KEYDOWN ? KeyboardMake(usage) : KeyboardBreak(usage);
      for (std::uint8_t b : bytes.view()) kbc.receive(b);
      return bytes.count > 0;
    }
    default:
      return false;
  }
}

void SdlFrontend::hold_final_screen() {
  if (!window_ || !machine_ || leaving_) return;
  holding_ = true;
  update_title();
  // The machine keeps scanning out the text screen (its cursor blinks on) until dismissed.
  while (window_ && !dismissed_) machine_->run_to_next_frame();
  holding_ = false;
  if (window_) update_title();
}

void SdlFrontend::after_events() {
  settle_first_size();
  if (switch_under_way_ && SDL_GetTicks() - switched_at_ms_ >= kSwitchSettleMs) {
    switch_under_way_ = false;
    screen_->present();
  }
  if (switch_pending_ && !switch_under_way_ && !leaving_) {
    switch_pending_ = false;
    if (fullscreen_wanted_ != whole_screen()) switch_fullscreen(fullscreen_wanted_);
  }
}

bool SdlFrontend::whole_screen() const {
  return covered_by_hand_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlFrontend::request_fullscreen_switch() {
  if (!switch_pending_) fullscreen_wanted_ = whole_screen();
  fullscreen_wanted_ = !fullscreen_wanted_;
  switch_pending_ = true;
}

void SdlFrontend::switch_fullscreen(bool on) {
  if (on) {
    SDL_GetWindowPosition(window_, &windowed_x_, &windowed_y_);
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    window_manager_ = WindowManagerRuns(window_);
    if (window_manager_) {
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      // SDL would wait for a window manager to carry the request out, and then take the screen's
      // size for the window's while the window kept its own.
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) != 0) return;
      SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      SDL_SetWindowSize(window_, bounds.w, bounds.h);
      SDL_RaiseWindow(window_);
      covered_by_hand_ = true;
    }
  } else if (covered_by_hand_) {
    covered_by_hand_ = false;
    SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
    SDL_SetWindowPosition(window_, windowed_x_, windowed_y_);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    // SDL takes the screen's size as the window's on the way in; where nobody carried the request
    // out, no size change comes back on the way out, and SDL would go on drawing for a window the
    // size of the screen.
    if (windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  }
  // Drawn again when the new size is known, not for the size SDL assumes meanwhile.
  switch_under_way_ = true;
  switched_at_ms_ = SDL_GetTicks();
}

void SdlFrontend::settle_first_size() {
  if (first_size_settled_) return;
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  // Someone else chose a size meanwhile: theirs stands.
  if (width != first_width_ || height != first_height_ || whole_screen()) {
    first_size_settled_ = true;
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0 || top + left + bottom + right == 0) {
    if (SDL_GetTicks() - opened_at_ms_ >= kFrameWaitMs) first_size_settled_ = true;  // a frame of nothing
    return;
  }
  first_size_settled_ = true;
  const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  const int frame_width = left + right, frame_height = top + bottom;
  const int scale = InitialScale(usable.w, usable.h, frame_width, frame_height);
  if (scale * kScreenWidth >= width) return;  // it fits as it is
  const int w = scale * kScreenWidth, h = scale * kScreenHeight;
  SDL_SetWindowSize(window_, w, h);
  SDL_SetWindowPosition(window_, usable.x + (usable.w - w - frame_width) / 2 + left,
                        usable.y + std::max((usable.h - h - frame_height) / 2, 0) + top);
}

void SdlFrontend::capture(bool recording) {
  if (!recording) {
    std::vector<std::uint32_t> rgba;
    int width = 0, height = 0;
    if (screen_->picture(rgba, width, height)) {
      captures_->save_picture(width, height, rgba);
    } else {
      std::fprintf(stderr, "lystran: no picture saved: nothing is shown yet\n");
    }
    return;
  }
  if (captures_->recording()) {
    captures_->stop_recording();
  } else {
    captures_->start_recording();
  }
  update_title();
}

// The title the window was given, and what it is doing now.
void SdlFrontend::update_title() {
  if (!title_changed_) base_title_ = SDL_GetWindowTitle(window_);
  std::string title = base_title_;
  if (captures_->recording()) title += " - recording";
  if (holding_) title += " - press any key to close";
  title_changed_ = title != base_title_;
  SDL_SetWindowTitle(window_, title.c_str());
}

void SdlFrontend::update_pointer(int x, int y) {
  const bool hide = screen_->over_picture(x, y);
  if (hide == pointer_hidden_) return;
  pointer_hidden_ = hide;
  SDL_ShowCursor(hide ? SDL_DISABLE : SDL_ENABLE);
}

void SdlFrontend::beep() {
  if (window_ && !leaving_) speaker_->beep();
}

void SdlFrontend::leave() {
  if (leaving_) return;
  leaving_ = true;
  if (machine_) LeaveAsEsc(*machine_);
}

}  // namespace host
