// Whether a window manager looks after the window. Without one (a bare X server) nobody carries
// out a request for the whole screen, and the window has to cover the screen by itself.
#pragma once

struct SDL_Window;

namespace host {

// A window manager that follows the desktop conventions runs on the window's display (on X: a
// live _NET_SUPPORTING_WM_CHECK window). Other systems always have one.
bool WindowManagerRuns(SDL_Window* window);

}  // namespace host
