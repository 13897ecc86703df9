// What the window asks of the X server itself. Whether a window manager looks after the window:
// without one (a bare X server) nobody carries out a request for the whole screen, and the window
// has to cover the screen by itself.
#pragma once

struct SDL_Window;

namespace host {

// A window manager that follows the desktop conventions runs on the window's display (on X: a
// live _NET_SUPPORTING_WM_CHECK window). Other systems always have one.
bool WindowManagerRuns(SDL_Window* window);

// SDL wakes its own event wait by sending an event to the window over a second connection; when
// the window is closed at once after an event (the close button while idle), that event can
// reach the X server after the window has gone. Xlib's default answer to the error is to end the
// process: from now on an event to a window that has gone is let be, every other error goes to
// the handler before. Once a process, before SDL_Init: SDL keeps the handler it finds and puts it
// back at SDL_Quit, which is when the late error comes; installed after it, the default would be
// back by then.
void LetEventsToGoneWindowsBe();

}  // namespace host
