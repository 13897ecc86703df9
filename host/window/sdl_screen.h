// The window the emulated screen is shown in: a plain window surface (no renderer, no GL), filled
// by our own nearest-neighbour scaling and presented only when the picture or the window changed.
// On a local X server the surface is an image shared with the server (X11Surface), handed over
// without a round trip; elsewhere it is SDL's.
//
// A graphics frame is scaled straight from the VGA's colour numbers into the window surface,
// without a picture in between, and only the lines that differ from the ones on screen are
// drawn and handed to SDL: during a page turn the status panel below the split never moves, and
// blank lines that stay blank cost nothing. The colour numbers of the lines on screen are kept
// (300 KB): they tell which lines changed, and the picture is drawn again from them when the
// window is resized or uncovered. Text frames (720 x 400, stretched) are rendered and scaled whole.
//
// With --fill or --crt the picture goes through the filtered scaler instead (smooth to any size,
// scan lines), from a picture in RGBA kept beside the colour numbers; a graphics frame is still
// drawn only where its lines changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/common/picture_scaling.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;

namespace pc {
struct Frame;
}

namespace host {

class X11Surface;

class SdlScreen {
 public:
  // No window side is ever larger than this, whatever the screens: a 16384 x 16384 surface is
  // already a gigabyte.
  static constexpr int kLargestSide = 16384;

  // SDL's video subsystem must be up. Returns nullptr when the window cannot be created. The
  // window is `scale` times 640x480, or with 0 the largest multiple that fits the usable part of
  // the screen; it cannot be made larger than the largest screen (at most kLargestSide a side).
  static SDL_Window* OpenWindow(const char* title, int scale = 0);

  // `fill`: the picture as large as the window, smooth; `scan_lines`: dark lines between its rows.
  explicit SdlScreen(SDL_Window* window, bool fill = false, bool scan_lines = false);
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
  // The picture on screen as its frame showed it (width x height RGBA, the frame's own size, as
  // Frame::render paints it); false before the first frame.
  bool picture(std::vector<std::uint32_t>& rgba, int& width, int& height) const;

 private:
  enum class Kind { kNone, kColourNumbers, kRgba };

  // The window surface, or nullptr when there is none to be had (reported once on stderr until
  // one comes back). Sets `changed` when it is not the surface drawn on last.
  SDL_Surface* window_surface(bool& changed);
  void fill_letterbox(SDL_Surface* surface);
  // Draws the whole picture on `surface`.
  void draw_all(SDL_Surface* surface);
  bool direct(const SDL_Surface* surface) const;  // 32-bit with 8-bit components: no staging
  bool filtered() const { return fill_ || scan_lines_; }
  // The frame taken into lines_ and picture_, and what changed of it drawn (filtered only).
  void show_filtered(const pc::Frame& frame, SDL_Surface* surface);
  // The filtered scaler set for the picture at `at`.
  FilteredScaler& filter_for(const PictureRect& at);
  void set_palette(const SDL_Surface* surface);
  // Hands the rectangles drawn on the surface to the window; nullptr for all of it.
  void update(const SDL_Rect* rects, int count);
  void note_row_span(int source_y, int from, int to);

  SDL_Window* window_;
  std::unique_ptr<X11Surface> x11_;  // the surface on X, while the server shares memory with us
  bool fill_ = false, scan_lines_ = false;
  int largest_width_ = kLargestSide, largest_height_ = kLargestSide;
  bool have_picture_ = false;
  std::uint64_t generation_ = 0;
  Kind kind_ = Kind::kNone;
  int width_ = 0, height_ = 0;  // of the frame shown

  // Graphics: each line's colour numbers as on screen, the 16 colours (RGBA) and the same in the
  // surface's layout.
  std::vector<std::uint8_t> lines_;
  // Where in the VGA's pixel view each line on screen was read (nullptr: a copy), and the
  // generation of video memory then: a line read from the same place of unchanged memory is the
  // line on screen, without comparing (the status panel below the split while a page slides).
  std::vector<const std::uint8_t*> sources_;
  std::uint64_t sources_memory_ = 0;
  std::array<std::uint32_t, 16> colours_{};
  std::array<std::uint32_t, 16> palette_{};
  // Text: the rendered frame. Filtered, graphics too: the lines in RGBA.
  std::vector<std::uint32_t> picture_;

  SDL_Surface* surface_ = nullptr;  // the surface the letterbox was last drawn on
  int surface_width_ = 0, surface_height_ = 0;
  bool surface_missing_ = false;  // reported, waiting for the next size
  bool surface_stale_ = true;     // the surface does not hold the picture: draw all of it next
  PictureRect rect_;
  NearestScaler scaler_;
  IndexedScaler indexed_scaler_;
  FilteredScaler filtered_scaler_;
  PictureRect filter_rect_;  // what filtered_scaler_ is set for, with the frame's size
  int filter_width_ = 0, filter_height_ = 0;
  std::vector<SDL_Rect> changed_;   // surface areas drawn since the last update
  SDL_Surface* staging_ = nullptr;  // for window surfaces that are not 32-bit
};

}  // namespace host
