// Waiting for the window's events without asking SDL each time. SDL has only a millisecond
// timeout, and every look it takes into the X connection costs several system calls, even with
// nothing there: a frame's two waits and its hand-over made about forty of them and two sleeps a
// wait. On X the window looks at the connection itself: whether anything came (no system call but
// a poll when nothing did), and one sleep to the deadline that an event or a signal ends early.
// Elsewhere (Wayland) it does not know the connection, and says so.
#pragma once

#include <chrono>

struct SDL_Window;

namespace host {

class EventWait {
 public:
  explicit EventWait(SDL_Window* window);

  // Whether the connection is known; without it every question below answers "maybe".
  bool watching() const { return fd_ >= 0; }
  // Whether SDL may have something to deliver: in its own queue, read by Xlib but not taken yet,
  // or waiting on the connection.
  bool maybe_pending() const;
  // Sends what is buffered and sleeps until `deadline`, or until the connection has something or
  // a signal comes: then true (and at once when something is already there).
  bool sleep_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  void* display_ = nullptr;  // Xlib's Display
  int fd_ = -1;
};

}  // namespace host
