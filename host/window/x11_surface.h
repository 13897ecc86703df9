// The window's surface on a local X server, in memory shared with the server (MIT-SHM), handed
// over without waiting for the server to take it.
//
// SDL's own window surface is shared the same way, but every update ends in XSync: the viewer then
// sleeps until the server has copied the picture and answered, and the server wakes it for that
// answer, a sleep and a wake-up on both sides every frame on top of the two sleeps of the frame's
// own waits. Here the changed rectangles go out as XShmPutImage requests and the viewer goes on.
// The server copies them before anything sent after them; the next frame's drawing comes a frame
// period later, long after a server that keeps up has copied the last one. One that fell a whole
// frame behind may copy some rows of the next frame with it, which that frame's own request,
// sent within a millisecond, puts right: what a display not synchronised to its updates shows
// anyway. Waiting for the server's completion event instead costs a wake-up on both sides every
// frame (about a point of a core, turning pages), most of what the handing over saves.
//
// Only where the window is on X, the server is local and has MIT-SHM, and the window's visual has
// 32-bit pixels with 8-bit components; elsewhere Open gives nothing and SDL's surface is used.
#pragma once

#include <memory>

struct SDL_Rect;
struct SDL_Surface;
struct SDL_Window;

namespace host {

class X11Surface {
 public:
  static std::unique_ptr<X11Surface> Open(SDL_Window* window);
  ~X11Surface();
  X11Surface(const X11Surface&) = delete;
  X11Surface& operator=(const X11Surface&) = delete;

  // The surface for a window of `width` x `height` pixels (made anew when the size changed), as
  // an SDL surface over the shared memory; nullptr when the server refused one (say why in
  // SDL_GetError).
  SDL_Surface* surface(int width, int height);
  // Sends the rectangles of the surface to the window; nullptr for the whole of it.
  void put(const SDL_Rect* rects, int count);

 private:
  struct State;
  explicit X11Surface(std::unique_ptr<State> state);
  void release();

  std::unique_ptr<State> state_;
};

}  // namespace host
