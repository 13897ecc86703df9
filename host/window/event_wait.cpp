#include "host/window/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(LYSTRAN_WINDOW_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
// For the one look at Xlib's output buffer that XFlush cannot give without reading.
#include <X11/Xlibint.h>
#include <poll.h>

#include <cerrno>
#endif

namespace host {

#if defined(LYSTRAN_WINDOW_X11) && defined(SDL_VIDEO_DRIVER_X11)

EventWait::EventWait(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      !info.info.x11.display) {
    return;
  }
  display_ = info.info.x11.display;
  fd_ = ConnectionNumber(info.info.x11.display);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

namespace {

bool Readable(int fd, const timespec* timeout) {
  pollfd p{fd, POLLIN, 0};
  const int ready = ppoll(&p, 1, timeout, nullptr);
  return ready > 0 || (ready < 0 && errno == EINTR);
}

// The key events of `event`, for KeyRepeats; false for any other.
bool KeyEvent(const XEvent& event, KeyRepeats::Event& what) {
  switch (event.type) {
    case KeyPress: what = KeyRepeats::Event::kPress; return true;
    case KeyRelease: what = KeyRepeats::Event::kRelease; return true;
    case FocusIn:
    case FocusOut:
    case KeymapNotify: what = KeyRepeats::Event::kForget; return true;
    default: return false;
  }
}

// Looks through Xlib's queue from the keys SDL knows to be down and stops at the first repeat,
// which XCheckIfEvent then takes out.
Bool IsRepeat(Display*, XEvent* event, XPointer arg) {
  KeyRepeats::Event what;
  if (!KeyEvent(*event, what)) return False;
  return reinterpret_cast<KeyRepeats*>(arg)->take(what, event->xkey.keycode) ? True : False;
}

}  // namespace

void EventWait::drop_repeats() {
  if (fd_ < 0 || !down_.any_down()) return;
  // X events SDL has read and not yet handed on may let a key go up: until they are through,
  // what is down is not known.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_SYSWMEVENT, SDL_SYSWMEVENT) != 0) return;
  auto* display = static_cast<Display*>(display_);
  if (XEventsQueued(display, QueuedAfterReading) == 0) return;
  for (;;) {
    KeyRepeats scan = down_;
    XEvent repeat;
    if (!XCheckIfEvent(display, &repeat, IsRepeat, reinterpret_cast<XPointer>(&scan))) break;
  }
}

void EventWait::saw(const SDL_Event& event) {
  // A release SDL made of an X event it did not hand on (one its input method filtered) would
  // leave a key down here that is up: any release SDL reports forgets them all, so that at worst
  // a repeat gets through.
  if (event.type == SDL_KEYUP) down_.take(KeyRepeats::Event::kForget);
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return;
  KeyRepeats::Event what;
  if (KeyEvent(event.syswm.msg->msg.x11.event, what)) down_.take(what, event.syswm.msg->msg.x11.event.xkey.keycode);
}

bool EventWait::maybe_pending() const {
  if (fd_ < 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  if (XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0) return true;
  const timespec now{0, 0};
  return Readable(fd_, &now);
}

bool EventWait::sleep_until(std::chrono::steady_clock::time_point deadline) const {
  if (fd_ < 0) return true;
  auto* display = static_cast<Display*>(display_);
  // XFlush also reads the connection, which is what the sleep is for: it is called only when
  // requests wait in Xlib's buffer.
  if (display->bufptr != display->buffer) XFlush(display);
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(display, QueuedAlready) > 0)
    return true;
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
  // While a key is held, what comes is mostly its repeats: the connection is looked at when the
  // sleep ends, at the latest a frame later, not woken up for. A signal still ends the sleep.
  if (down_.any_down()) {
    return ppoll(nullptr, 0, &timeout, nullptr) < 0 && errno == EINTR;
  }
  return Readable(fd_, &timeout);
}

#else

EventWait::EventWait(SDL_Window*) {}
bool EventWait::maybe_pending() const { return true; }
bool EventWait::sleep_until(std::chrono::steady_clock::time_point) const { return true; }
void EventWait::drop_repeats() {}
void EventWait::saw(const SDL_Event&) {}

#endif

}  // namespace host
