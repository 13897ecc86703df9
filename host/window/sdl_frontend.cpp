#include "host/window/sdl_frontend.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "host/common/key_source.h"
#include "host/common/scancodes.h"
#include "host/window/sdl_screen.h"
#include "host/window/sdl_speaker.h"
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
      return !(key == SDL_SCANCODE_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0);
    }
    default:
      return false;
  }
}

}  // namespace

SdlFrontend::SdlFrontend(const std::string& title) {
  // Without this SDL probes for OpenGL to decide how to present a window surface, which loads a
  // whole GL stack for a picture we scale ourselves.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL turns SIGINT and SIGTERM into SDL_QUIT only where they are left at their default; a
  // background job inherits SIGINT ignored, and should still leave on it.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(SDL_GetError());
  if (!RealDisplay()) {
    SDL_Quit();
    throw WindowError(std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")
                          ? "no display could be reached"
                          : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  window_ = SdlScreen::OpenWindow(title.c_str());
  if (!window_) {
    WindowError error(SDL_GetError());
    SDL_Quit();
    throw error;
  }
  screen_ = std::make_unique<SdlScreen>(window_);
  speaker_ = std::make_unique<SdlSpeaker>();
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
  speaker_.reset();
  screen_.reset();
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_Quit();
}

void SdlFrontend::on_frame(const pc::Frame& frame) {
  // Leaving, frames come unpaced as fast as the rest of a page turn runs; the window is about to
  // close, and showing them would only make the turn take its time after all.
  if (!window_ || leaving_) return;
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

bool SdlFrontend::pump(pc::Kbc& kbc) {
  bool sent = false;
  SDL_Event event;
  while (window_ && SDL_PollEvent(&event)) sent |= handle(event, kbc);
  return sent;
}

bool SdlFrontend::handle_and_pump(const SDL_Event& event, pc::Kbc& kbc) {
  const bool sent = handle(event, kbc);
  return pump(kbc) || sent;
}

bool SdlFrontend::handle(const SDL_Event& event, pc::Kbc& kbc) {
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
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED) {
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
        toggle_fullscreen();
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
  // The machine keeps scanning out the text screen (its cursor blinks on) until dismissed.
  while (window_ && !dismissed_) machine_->run_to_next_frame();
  holding_ = false;
}

void SdlFrontend::toggle_fullscreen() {
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
    SDL_GetWindowSize(window_, &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    // SDL takes the screen's size as the window's on the way in; where nobody carried the request
    // out (X without a window manager) no size change comes back on the way out, and SDL would go
    // on drawing for a window the size of the screen.
    if (windowed_width_ > 0) SDL_SetWindowSize(window_, windowed_width_, windowed_height_);
  }
  screen_->present();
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
