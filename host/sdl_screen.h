// The window the emulated screen is shown in: a plain SDL window surface (no renderer, no GL),
// filled by our own nearest-neighbour scaling and presented only when the picture or the window
// changed.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture_scaling.h"

struct SDL_Window;
struct SDL_Surface;

namespace pc {
struct Frame;
}

namespace host {

class SdlScreen {
 public:
  // SDL's video subsystem must be up. Returns nullptr when the window cannot be created.
  static SDL_Window* OpenWindow(const char* title);

  explicit SdlScreen(SDL_Window* window) : window_(window) {}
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
  SDL_Window* window_;
  std::vector<std::uint32_t> picture_;  // bytes R, G, B, A
  int width_ = 0, height_ = 0;
  bool have_picture_ = false;
  std::uint64_t generation_ = 0;

  SDL_Surface* surface_ = nullptr;  // the surface the letterbox was last drawn on
  int surface_width_ = 0, surface_height_ = 0;
  PictureRect rect_;
  NearestScaler scaler_;
  SDL_Surface* staging_ = nullptr;  // for window surfaces that are not 32-bit
};

}  // namespace host
