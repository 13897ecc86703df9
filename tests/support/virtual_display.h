// Xvfb on a display number of its own choosing, for as long as the object lives; and, where the
// test is built with Xlib (LYSTRAN_HAVE_XLIB), what a test needs of a window on it: finding it by
// its title, its picture, its close button.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef LYSTRAN_HAVE_XLIB
#include <X11/Xlib.h>
#endif

namespace testing_support {

class VirtualDisplay {
 public:
  // Waits (with a deadline) until the server has said which display it took and, with Xlib, until
  // a client can connect to it.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // ":N"; empty when Xvfb is missing or did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A picture as 0xRRGGBB pixels, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The rows [top, bottom) sampled down to `w` x `h` the way a window's integer-scaled picture
  // gives back its frame (nearest neighbour).
  Picture sampled(int w, int h) const;
  // How many pixels of rows [top, bottom) differ from `other`'s (all of them when the sizes differ).
  long differing(const Picture& other, int top = 0, int bottom = -1) const;
};

// A PNG file (8-bit RGB or RGBA, as the recorder writes them); nullopt when it cannot be read.
std::optional<Picture> ReadPng(const std::filesystem::path& file);

#ifdef LYSTRAN_HAVE_XLIB
// A connection on which X errors (a window gone while it was looked at) fail the request, not the
// test: the default handler would end the process.
Display* OpenDisplay(const std::string& name);
// The top-level window titled `title`, or 0.
Window FindWindow(Display* display, const char* title);
// The window's contents; nullopt when it is gone or not viewable.
std::optional<Picture> WindowPicture(Display* display, Window window);
// What a window manager sends when the window's close button is pressed.
void PressCloseButton(Display* display, Window window);
#endif

}  // namespace testing_support
