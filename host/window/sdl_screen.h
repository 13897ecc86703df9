// The window the emulated screen is shown in: a plain SDL window surface (no renderer, no GL),
// filled by our own nearest-neighbour scaling and presented only when the picture or the window
// changed.
//
// A graphics frame is scaled straight from the VGA's colour numbers into the window surface,
// without a picture in between, and only the lines that differ from the ones on screen are
// drawn and handed to SDL: during a page turn the status panel below the split never moves, and
// blank lines that stay blank cost nothing. The colour numbers of the lines on screen are kept
// (300 KB): they tell which lines changed, and the picture is drawn again from them when the
// window is resized or uncovered. Text frames (720 x 400, stretched) are rendered and scaled whole.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/common/picture_scaling.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace pc {
struct Frame;
}

namespace host {

class SdlScreen {
 public:
  // No window side is ever larger than this, whatever the screens: a 16384 x 16384 surface is
  // already a gigabyte.
  static constexpr int kLargestSide = 16384;

  // SDL's video subsystem must be up. Returns nullptr when the window cannot be created. The
  // window cannot be made larger than the largest screen (at most kLargestSide a side).
  static SDL_Window* OpenWindow(const char* title);

  explicit SdlScreen(SDL_Window* window);
  ~SdlScreen();
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;

  // Shows `frame` unless it is the picture already on screen. Only valid while the frame is
  // being handed to the sink.
  void show(const pc::Frame& frame);
  // Draws the current picture again (window resized or uncovered).
  void present();

  bool showing(std::uint64_t generation) const { return have_picture_ && generation_ == generation; }
  // Whether window point (x, y), in SDL's window coordinates, lies on the picture.
  bool over_picture(int x, int y) const;

 private:
  enum class Kind { kNone, kColourNumbers, kRgba };

  // The window surface, or nullptr when there is none to be had (reported once on stderr until
  // one comes back). Sets `changed` when it is not the surface drawn on last.
  SDL_Surface* window_surface(bool& changed);
  void fill_letterbox(SDL_Surface* surface);
  // Draws the whole picture on `surface`.
  void draw_all(SDL_Surface* surface);
  bool direct(const SDL_Surface* surface) const;  // 32-bit with 8-bit components: no staging
  void set_palette(const SDL_Surface* surface);
  void note_row_span(int source_y, int from, int to);

  SDL_Window* window_;
  int largest_width_ = kLargestSide, largest_height_ = kLargestSide;
  bool have_picture_ = false;
  std::uint64_t generation_ = 0;
  Kind kind_ = Kind::kNone;
  int width_ = 0, height_ = 0;  // of the frame shown

  // Graphics: each line's colour numbers as on screen, the 16 colours (RGBA) and the same in the
  // surface's layout.
  std::vector<std::uint8_t> lines_;
  std::array<std::uint32_t, 16> colours_{};
  std::array<std::uint32_t, 16> palette_{};
  // Text: the rendered frame.
  std::vector<std::uint32_t> picture_;

  SDL_Surface* surface_ = nullptr;  // the surface the letterbox was last drawn on
  int surface_width_ = 0, surface_height_ = 0;
  bool surface_missing_ = false;  // reported, waiting for the next size
  bool surface_stale_ = true;     // the surface does not hold the picture: draw all of it next
  PictureRect rect_;
  NearestScaler scaler_;
  IndexedScaler indexed_scaler_;
  std::vector<SDL_Rect> changed_;   // surface areas drawn since the last update
  SDL_Surface* staging_ = nullptr;  // for window surfaces that are not 32-bit
};

}  // namespace host
