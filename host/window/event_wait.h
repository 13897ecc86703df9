// Waiting for the window's events without asking SDL each time. SDL has only a millisecond
// timeout, and every look it takes into the X connection costs several system calls, even with
// nothing there: a frame's two waits and its hand-over made about forty of them and two sleeps a
// wait. On X the window looks at the connection itself: whether anything came (no system call but
// a poll when nothing did), and one sleep to the deadline that an event or a signal ends early.
// Elsewhere (Wayland) it does not know the connection, and says so.
//
// While a key is held the X server repeats its press 25 times a second. The program never sees a
// repeat (the keyboard's byte is the same), but SDL answers each one by setting a property of the
// window, which wakes the server and then the viewer once more with the notice of the change.
// On X the repeats are taken out of Xlib's queue before SDL reads it: a press of a key that is
// down is a repeat. Which keys are down follows from the key events SDL has read (it hands each
// X event on as a system event) and from those still in the queue, in order. While a key is
// down the sleep does not wake for the connection at all: it is looked at when the sleep ends, so
// a release or another key reaches the program at most a frame later than it came.
#pragma once

#include <chrono>

#include "host/window/key_repeats.h"

union SDL_Event;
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
  // a signal comes: then true (and at once when something is already there). While a key is down
  // only a signal ends it early.
  bool sleep_until(std::chrono::steady_clock::time_point deadline) const;

  // Takes the repeated key presses out of what Xlib has read; call it before SDL is asked for
  // events.
  void drop_repeats();
  // Every event SDL delivers passes here: the X events SDL read tell which keys are down.
  void saw(const SDL_Event& event);

 private:
  void* display_ = nullptr;  // Xlib's Display
  int fd_ = -1;
  KeyRepeats down_;  // X key codes pressed, as far as SDL has read
};

}  // namespace host
