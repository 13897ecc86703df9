/*
 * Keeps one shared memory image the size of the window, wraps it as an SDL surface to draw on, and
 * sends rectangles of it to the window. Open checks the display and the visual and makes the
 * graphics context; surface() builds the segment and keeps it until the size changes; put() sends
 * from it; release() takes it down. The display and the window belong to SDL, so the object must
 * go before SDL closes them. Builds without the X11 shared memory support get stubs whose Open
 * returns nullptr.
 */
#include "host/window/x11_surface.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(LYSTRAN_WINDOW_XSHM) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#endif

namespace host {

#if defined(LYSTRAN_WINDOW_XSHM) && defined(SDL_VIDEO_DRIVER_X11)

// Between calls image and wrapper are both set or both null, and width and height are 0 when they
// are null.
struct X11Surface::State {
  Display* display = nullptr;
  Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Uint32 format = SDL_PIXELFORMAT_UNKNOWN;
  GC gc = nullptr;
  XImage* image = nullptr;
  // The image keeps a pointer to this, so it has to live at a fixed address as long as the image
  // does.
  XShmSegmentInfo shm{};
  SDL_Surface* wrapper = nullptr;
  int width = 0, height = 0;
};

namespace {

// A server that cannot reach the segment (another machine's, or one that forbids it) answers
// the attach with BadAccess, which is the answer here, not a reason to end the process.
bool g_refused = false;
XErrorHandler g_before = nullptr;
// Only BadAccess is taken as the answer; every other error goes on to the handler that was
// installed before.
int NoteRefusal(Display* display, XErrorEvent* error) {
  if (error->error_code == BadAccess) {
    g_refused = true;
    return 0;
  }
  return g_before ? g_before(display, error) : 0;
}

// Shared memory is shared only with a server on this machine.
bool Local(Display* display) {
  // ":0" and "unix:0" pass; "localhost:10.0", the usual form of a forwarded display, does not.
  const std::string_view name = XDisplayString(display);
  return name.starts_with(':') || name.starts_with("unix:");
}

}  // namespace

X11Surface::X11Surface(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<X11Surface> X11Surface::Open(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills the structure, so it has to be set first.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return nullptr;
  Display* display = info.info.x11.display;
  if (!display || !Local(display) || !XShmQueryExtension(display)) return nullptr;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, info.info.x11.window, &attributes) || !attributes.visual)
    return nullptr;
  Visual* visual = attributes.visual;
  // The same pixel values SDL would write: components at fixed places (a DirectColor visual maps
  // them through its colour map, as it would SDL's).
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) return nullptr;
  // Masks FF0000h, FF00h and FFh give a 32-bit format without alpha; a visual with 10-bit
  // components matches none and is turned down.
  const Uint32 format = SDL_MasksToPixelFormatEnum(32, static_cast<Uint32>(visual->red_mask),
                                                   static_cast<Uint32>(visual->green_mask),
                                                   static_cast<Uint32>(visual->blue_mask), 0);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
  auto state = std::make_unique<State>();
  state->display = display;
  state->window = info.info.x11.window;
  state->visual = visual;
  state->depth = attributes.depth;
  state->format = format;
  state->gc = XCreateGC(display, state->window, 0, nullptr);
  if (!state->gc) return nullptr;
  return std::unique_ptr<X11Surface>(new X11Surface(std::move(state)));
}

X11Surface::~X11Surface() {
  // The image goes while the display is still usable; the flush then sends the queued detach and
  // the freeing of the context.
  release();
  XFreeGC(state_->display, state_->gc);
  XFlush(state_->display);
}

void X11Surface::release() {
  State& s = *state_;
  // The wrapper only borrows the shared pixels, so freeing it leaves them mapped for the steps
  // below.
  if (s.wrapper) SDL_FreeSurface(s.wrapper);
  s.wrapper = nullptr;
  if (s.image) {
    // The server takes the detach after every request sent before it; the segment lives on until
    // both sides have let go.
    XShmDetach(s.display, &s.shm);
    // The pixels are the segment, not heap memory: the image forgets them and shmdt unmaps them.
    s.image->data = nullptr;
    XDestroyImage(s.image);
    s.image = nullptr;
    shmdt(s.shm.shmaddr);
  }
  s.width = s.height = 0;
}

SDL_Surface* X11Surface::surface(int width, int height) {
  State& s = *state_;
  // The same size gives the same surface with its pixels kept. After a change of size the earlier
  // pointer is dead.
  if (s.image && s.width == width && s.height == height) return s.wrapper;
  release();
  if (width <= 0 || height <= 0) {
    SDL_SetError("no pixels in a window of %dx%d", width, height);
    return nullptr;
  }
  // Made without pixels first, because the segment's size follows from the line length chosen
  // here.
  XImage* image =
      XShmCreateImage(s.display, s.visual, static_cast<unsigned>(s.depth), ZPixmap, nullptr, &s.shm,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) {
    SDL_SetError("the X server gave no shared image");
    return nullptr;
  }
  // True when both sides are little-endian or both big-endian, so a pixel can be written as a
  // plain 32-bit word.
  const bool native_order = (image->byte_order == LSBFirst) == (SDL_BYTEORDER == SDL_LIL_ENDIAN);
  if (image->bits_per_pixel != 32 || !native_order) {
    XDestroyImage(image);
    SDL_SetError("the window's pixels are not 32-bit words of this machine");
    return nullptr;
  }
  const auto bytes =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
  s.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (s.shm.shmid < 0) {
    XDestroyImage(image);
    SDL_SetError("no shared memory of %zu bytes: %s", bytes, std::strerror(errno));
    return nullptr;
  }
  void* memory = shmat(s.shm.shmid, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    // Nobody is attached yet, so the segment would outlive the process if it were not removed
    // here.
    shmctl(s.shm.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    SDL_SetError("shared memory not mapped: %s", std::strerror(errno));
    return nullptr;
  }
  s.shm.shmaddr = image->data = static_cast<char*>(memory);
  s.shm.readOnly = False;
  g_refused = false;
  g_before = XSetErrorHandler(NoteRefusal);
  XShmAttach(s.display, &s.shm);
  // Waits until the server has answered the attach, so that a refusal arrives while NoteRefusal is
  // still installed.
  XSync(s.display, False);
  XSetErrorHandler(g_before);
  // From now on the segment goes when both sides have let go of it, however the process ends.
  shmctl(s.shm.shmid, IPC_RMID, nullptr);
  if (g_refused) {
    // Undone by hand, not by release(), which would send a detach for a segment the server never
    // attached.
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(memory);
    SDL_SetError("the X server cannot share memory with this process");
    return nullptr;
  }
  // Stored before the wrapper is made, so that release() can undo everything if that fails.
  s.image = image;
  s.wrapper = SDL_CreateRGBSurfaceWithFormatFrom(memory, width, height, 32, image->bytes_per_line,
                                                 s.format);
  if (!s.wrapper) {
    release();
    return nullptr;
  }
  s.width = width;
  s.height = height;
  return s.wrapper;
}

void X11Surface::put(const SDL_Rect* rects, int count) {
  State& s = *state_;
  if (!s.image) return;
  const SDL_Rect whole{0, 0, s.width, s.height};
  if (!rects) {
    rects = &whole;
    count = 1;
  }
  for (int i = 0; i < count; ++i) {
    // Clipped to the surface: x = -10 with w = 30 becomes columns 0 to 19. A rectangle wholly
    // outside is skipped.
    const int x = std::max(rects[i].x, 0), y = std::max(rects[i].y, 0);
    const int right = std::min(rects[i].x + rects[i].w, s.width),
              bottom = std::min(rects[i].y + rects[i].h, s.height);
    if (x >= right || y >= bottom) continue;
    // The False asks for no completion event, so nothing here waits for the copy.
    XShmPutImage(s.display, s.window, s.gc, s.image, x, y, x, y, static_cast<unsigned>(right - x),
                 static_cast<unsigned>(bottom - y), False);
  }
  XFlush(s.display);
}

#else

struct X11Surface::State {};
X11Surface::X11Surface(std::unique_ptr<State> state) : state_(std::move(state)) {}
std::unique_ptr<X11Surface> X11Surface::Open(SDL_Window*) { return nullptr; }
X11Surface::~X11Surface() = default;
void X11Surface::release() {}
SDL_Surface* X11Surface::surface(int, int) { return nullptr; }
void X11Surface::put(const SDL_Rect*, int) {}

#endif

}  // namespace host
