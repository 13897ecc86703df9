// The floor of showing a page turn in a window on X: a client that does nothing but what any
// window showing the turn must do, and no emulation. Each frame it writes the changed pixels
// into an image it shares with the server (MIT-SHM), hands them over in a dozen rectangles, and
// sleeps once until the next frame, 16.6832 ms apart. bench/window-cpu.sh -f measures it beside
// the viewer, the same way.
//
//   window_floor [put|render|sleep] [KB]
//     put     the picture at twice 640x480, KB kilobytes of it a frame (default 869: what a page
//             turn at speed 2 sends at scale 2), the way the viewer sends it
//     render  the picture at 640x480, a quarter of those bytes, scaled twice by the server
//             (RENDER, nearest neighbour)
//     sleep   one sleep a frame, nothing drawn
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "put";
  const long kilobytes = argc > 2 ? std::atol(argv[2]) : 869;
  if (mode != "put" && mode != "render" && mode != "sleep") {
    std::fprintf(stderr, "usage: window_floor [put|render|sleep] [KB]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_floor: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1280, 960, 0, 0, 0);
  XStoreName(display, window, "window_floor");
  XSelectInput(display, window, ExposureMask | KeyPressMask);
  XMapWindow(display, window);
  XSync(display, False);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const bool render = mode == "render";
  const int width = render ? 640 : 1280, height = render ? 480 : 960;
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) {
    std::fprintf(stderr, "window_floor: no shared image\n");
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  const GC gc = XCreateGC(display, window, 0, nullptr);
  Picture source = 0, target = 0;
  if (render) {
    const Pixmap pixmap = XShmCreatePixmap(display, window, shm.shmaddr, &shm, static_cast<unsigned>(width),
                                           static_cast<unsigned>(height), static_cast<unsigned>(depth));
    XRenderPictFormat* format = XRenderFindVisualFormat(display, visual);
    source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
    target = XRenderCreatePicture(display, window, format, 0, nullptr);
    XTransform half = {{{XDoubleToFixed(0.5), 0, 0}, {0, XDoubleToFixed(0.5), 0}, {0, 0, XDoubleToFixed(1)}}};
    XRenderSetPictureTransform(display, source, &half);
    XRenderSetPictureFilter(display, source, "nearest", nullptr, 0);
  }
  // The changed lines of a frame, in 12 bands down the picture (rows of the image's own size).
  constexpr int kBands = 12;
  const long window_rows = kilobytes * 1024 / (1280 * 4);
  const int rows = static_cast<int>((render ? window_rows / 2 : window_rows) / kBands);
  const std::size_t pitch = static_cast<std::size_t>(image->bytes_per_line) / 4;
  auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (unsigned frame = 0;; ++frame) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    if (mode != "sleep") {
      for (int band = 0; band < kBands; ++band) {
        const int top = band * (height / kBands);
        for (int y = top; y < top + rows; ++y) {
          const std::uint32_t colour = ((frame + static_cast<unsigned>(y)) & 1) ? 0xaaaaaa : 0x0000aa;
          std::uint32_t* line = pixels + static_cast<std::size_t>(y) * pitch;
          for (int x = 0; x < width; ++x) line[x] = colour;
        }
        if (render) {
          XRenderComposite(display, PictOpSrc, source, 0, target, 0, top * 2, 0, 0, 0, top * 2, 1280,
                           static_cast<unsigned>(rows * 2));
        } else {
          XShmPutImage(display, window, gc, image, 0, top, 0, top, static_cast<unsigned>(width),
                       static_cast<unsigned>(rows), False);
        }
      }
      XFlush(display);
    }
    next.tv_nsec += 16'683'200;
    while (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}
