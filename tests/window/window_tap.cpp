// window_tap WINDOW KEY...: types KEYs (X keysym names, "Alt_L Return" for Alt+Enter) into the
// window as one press, for exactly as long as it takes the window to take the press.
//
// The viewer reads the keyboard the way a PC program does, as a latch holding the last byte the
// keyboard sent: a press and its release that the window hands on together leave only the
// release, and a key still down when the program looks again acts again. So the keys go down,
// then a _NET_WM_PING follows them, which the window answers as it reads its events in order:
// once the answer is here the press has been read, and the keys go up at once. A second ping
// makes sure the release has been read as well before this exits. The window hands a press on
// as soon as it has read it, except while it is busy in a call that reads events meanwhile (a
// switch to the whole screen): keys typed then are for holding until they show, not for this.
//
// Exit status 0, or 1 with a message (no display, no such key, no answer within the deadline).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr auto kDeadline = std::chrono::seconds(60);

int Fail(const std::string& message) {
  std::fprintf(stderr, "window_tap: %s\n", message.c_str());
  return 1;
}

unsigned ModifierMask(KeySym key) {
  switch (key) {
    case XK_Shift_L:
    case XK_Shift_R: return ShiftMask;
    case XK_Control_L:
    case XK_Control_R: return ControlMask;
    case XK_Alt_L:
    case XK_Alt_R: return Mod1Mask;
    default: return 0;
  }
}

void SendKey(Display* display, Window window, int type, KeyCode code, unsigned state) {
  XEvent e{};
  e.xkey.type = type;
  e.xkey.display = display;
  e.xkey.window = window;
  e.xkey.root = DefaultRootWindow(display);
  e.xkey.subwindow = None;
  e.xkey.time = CurrentTime;
  e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 1;
  e.xkey.state = state;
  e.xkey.keycode = code;
  e.xkey.same_screen = True;
  XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
}

// Sends a ping to the window and waits for its answer, which it sends to the root window.
bool Ping(Display* display, Window window, long id) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = id;
  e.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent answer;
      XNextEvent(display, &answer);
      if (answer.type == ClientMessage && answer.xclient.message_type == protocols &&
          answer.xclient.data.l[0] == static_cast<long>(ping) && answer.xclient.data.l[1] == id) {
        return true;
      }
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval wait{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: window_tap WINDOW KEY...");
  Display* display = XOpenDisplay(nullptr);
  if (!display) return Fail("cannot open the display");
  const Window window = std::strtoul(argv[1], nullptr, 0);
  // The answer to a ping goes to the root window, for whoever listens there.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  // Each key with the modifiers down as it goes down, and as it comes up (its own among them).
  struct Key {
    KeyCode code;
    unsigned down_state, up_state;
  };
  std::vector<Key> keys;
  unsigned state = 0;
  for (int i = 2; i < argc; ++i) {
    const KeySym sym = XStringToKeysym(argv[i]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) return Fail(std::string("no key ") + argv[i]);
    keys.push_back({code, state, state | ModifierMask(sym)});
    state |= ModifierMask(sym);
  }
  for (const Key& key : keys) SendKey(display, window, KeyPress, key.code, key.down_state);
  if (!Ping(display, window, 1)) return Fail("the window did not answer after the press");
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    SendKey(display, window, KeyRelease, key->code, key->up_state);
  }
  if (!Ping(display, window, 2)) return Fail("the window did not answer after the release");
  XCloseDisplay(display);
  return 0;
}
