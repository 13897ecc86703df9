/*
 * Starts an Xvfb child process, learns its display number through a pipe, and turns PNG files and
 * X windows into the same pixel layout so that they can be compared. An empty display name means
 * there is no display to use. With Xlib, the name opens a connection, a title finds the window,
 * and the window can then be pictured or asked to close.
 */
#include "support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/child_process.h"

#ifdef LYSTRAN_HAVE_XLIB
#include <X11/Xutil.h>
#endif

namespace testing_support {

VirtualDisplay::VirtualDisplay() {
  const std::optional<std::string> xvfb = FindOnPath("Xvfb");
  int fds[2];
  if (!xvfb || ::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 3);
    // Standard streams go to /dev/null to keep the server's output out of the test's; descriptor 3
    // stays on the pipe because -displayfd makes the server write its number there.
    const int null_fd = ::open("/dev/null", O_RDWR);
    for (const int fd : {0, 1, 2}) ::dup2(null_fd, fd);
    // -noreset: by default the server resets itself whenever its last client leaves, and a client
    // that connects during the reset finds no display.
    ::execl(xvfb->c_str(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + kDeadline;
  // With the parent's write end closed, a server that exits early brings end of file and ends the
  // loop. The time left is worked out again for each byte, so the deadline covers the whole
  // number.
  for (char c = 0; c != '\n';) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fds[0], POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || ::read(fds[0], &c, 1) != 1) break;
    if (c != '\n') number.push_back(c);
  }
  ::close(fds[0]);
  // pid_ stays set, so the destructor still stops and reaps a child that reported nothing.
  if (number.empty()) return;
  name_ = ":" + number;
#ifdef LYSTRAN_HAVE_XLIB
  const bool answers = WaitFor([this] {
    Display* display = XOpenDisplay(name_.c_str());
    if (display) XCloseDisplay(display);
    return display != nullptr;
  });
  if (!answers) name_.clear();
#endif
}

VirtualDisplay::~VirtualDisplay() {
  // pid_ is -1 when nothing was forked, and kill(-1) would signal every process this user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

Picture Picture::sampled(int w, int h) const {
  Picture out{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (int y = 0; y < h; ++y) {
    // Integer division rounds down: from 1280 columns to 640, x = 3 reads column 6.
    for (int x = 0; x < w; ++x) out.pixels[static_cast<std::size_t>(y) * w + x] = at(x * width / w, y * height / h);
  }
  return out;
}

long Picture::differing(const Picture& other, int top, int bottom) const {
  if (bottom < 0) bottom = height;
  // Comes before the loop because at() indexes with each picture's own width, so unequal sizes
  // would compare unrelated pixels or run past the end.
  if (width != other.width || height != other.height) return static_cast<long>(width) * (bottom - top);
  long count = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < width; ++x) count += at(x, y) != other.at(x, y);
  }
  return count;
}

std::optional<Picture> ReadPng(const std::filesystem::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // Set between the two libpng calls: it fixes the size of the buffer and makes libpng convert
  // what the file holds to three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return picture;
}

#ifdef LYSTRAN_HAVE_XLIB
namespace {
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// The shift that brings the top bit of `mask` to bit 7.
int ShiftOf(unsigned long mask) {
  int shift = 0;
  while (mask > 0xff) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}
}  // namespace

Display* OpenDisplay(const std::string& name) {
  XSetErrorHandler(IgnoreError);
  return XOpenDisplay(name.c_str());
}

Window FindWindow(Display* display, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display, children[i], &name) && name) {
        if (std::strcmp(name, title) == 0) found = children[i];
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

std::optional<Picture> WindowPicture(Display* display, Window window) {
  XWindowAttributes attributes{};
  // XGetImage fails on a window that is not viewable, so the state is asked first; the window can
  // still vanish in between, hence the null check below.
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  const int red = ShiftOf(image->red_mask), green = ShiftOf(image->green_mask), blue = ShiftOf(image->blue_mask);
  Picture picture{image->width, image->height, {}};
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] =
          static_cast<std::uint32_t>(((p & image->red_mask) >> red) << 16 | ((p & image->green_mask) >> green) << 8 |
                                     ((p & image->blue_mask) >> blue));
    }
  }
  XDestroyImage(image);
  return picture;
}

void PressCloseButton(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // An empty event mask makes the server deliver the event to the client that created the window;
  // the flush is needed because Xlib only queues the request.
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}
#endif

}  // namespace testing_support
