#include "host/window/window_manager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(LYSTRAN_WINDOW_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace host {

#if defined(LYSTRAN_WINDOW_X11) && defined(SDL_VIDEO_DRIVER_X11)

namespace {

// A window named by a window manager that has since gone no longer exists; asking about it is an
// X error, which must not end the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The window the _NET_SUPPORTING_WM_CHECK property of `w` names, or 0.
Window CheckWindowOf(Display* display, Window w, Atom check) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = 0;
  if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return named;
}

XErrorHandler g_before = nullptr;

int EventToGoneWindowOrBefore(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_before ? g_before(display, error) : 0;
}

}  // namespace

void LetEventsToGoneWindowsBe() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_before = XSetErrorHandler(EventToGoneWindowOrBefore);
}

bool WindowManagerRuns(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;  // no window manager has ever run on this server
  XSync(display, False);
  XErrorHandler previous = XSetErrorHandler(IgnoreError);
  const Window named = CheckWindowOf(display, DefaultRootWindow(display), check);
  // The window it names must name itself: one a window manager left behind is gone.
  const bool runs = named != 0 && CheckWindowOf(display, named, check) == named;
  XSync(display, False);
  XSetErrorHandler(previous);
  return runs;
}

#else

bool WindowManagerRuns(SDL_Window*) { return true; }
void LetEventsToGoneWindowsBe() {}

#endif

}  // namespace host
