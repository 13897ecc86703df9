/*
 * Draws emulated frames into an SDL window's own surface, scaling them on the CPU. show() renders
 * a new frame into picture_ and calls present(), which refreshes the stored surface size and
 * picture rectangle, scales the picture and updates the window. over_picture() relies on what
 * present() last stored, so it answers false until present() has obtained a surface.
 */
#include "host/sdl_screen.h"

#include <SDL.h>

#include "runtime/pc/frame.h"

namespace host {

SDL_Window* SdlScreen::OpenWindow(const char* title) {
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  // When the bounds cannot be read, the scale is chosen as if the display were exactly one
  // emulated screen in size.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  const int scale = InitialScale(usable.w, usable.h);
  return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth * scale,
                          kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
}

// The window surface belongs to SDL and must not be freed here; window_ is not destroyed either,
// so that stays with its owner.
SdlScreen::~SdlScreen() {
  if (staging_) SDL_FreeSurface(staging_);
}

void SdlScreen::show(const pc::Frame& frame) {
  if (showing(frame.generation)) return;
  width_ = frame.width;
  height_ = frame.height;
  picture_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
  frame.render(picture_);
  generation_ = frame.generation;
  have_picture_ = true;
  present();
}

bool SdlScreen::over_picture(int x, int y) const {
  int window_width = 0, window_height = 0;
  SDL_GetWindowSize(window_, &window_width, &window_height);
  if (window_width <= 0 || window_height <= 0 || surface_width_ <= 0) return false;
  // Window coordinates and surface pixels differ on high-density displays.
  const auto px = static_cast<std::int64_t>(x) * surface_width_ / window_width;
  // With a window 600 high and a surface of 1200 rows, y = 100 becomes row 200. Multiplying in 64
  // bits keeps the product from overflowing int.
  const auto py = static_cast<std::int64_t>(y) * surface_height_ / window_height;
  return px >= rect_.x && px < rect_.x + rect_.width && py >= rect_.y && py < rect_.y + rect_.height;
}

void SdlScreen::present() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  // A resize can bring a new surface, so pointer and size are both compared. Black is filled in
  // only then, because later pictures cover just rect_ and leave the bars as they are.
  if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) {
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    rect_ = FitPicture(surface->w, surface->h);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  }
  if (have_picture_ && rect_.width > 0 && rect_.height > 0) {
    const SDL_PixelFormat& format = *surface->format;
    // A loss of 0 means the component has its full 8 bits, so shifts alone can place it in the
    // window's pixel.
    if (format.BytesPerPixel == 4 && format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0) {
      PixelLayout layout;
      layout.red_shift = format.Rshift;
      layout.green_shift = format.Gshift;
      layout.blue_shift = format.Bshift;
      layout.fixed_bits = format.Amask;
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      // pitch counts bytes and may include padding, so rows are pitch / 4 pixels apart, not the
      // surface width.
      scaler_.scale(picture_.data(), width_, height_, static_cast<std::uint32_t*>(surface->pixels),
                    static_cast<std::size_t>(surface->pitch) / 4, rect_, layout);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      // Displays without 8-bit components in 32-bit pixels: scale in 32 bits, let SDL convert on the copy.
      if (!staging_ || staging_->w != rect_.width || staging_->h != rect_.height) {
        if (staging_) SDL_FreeSurface(staging_);
        // RGBA32 means the bytes R, G, B, A in memory on either endianness, the order picture_
        // has.
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, rect_.width, rect_.height, 32, SDL_PIXELFORMAT_RGBA32);
      }
      if (staging_) {
        scaler_.scale(picture_.data(), width_, height_, static_cast<std::uint32_t*>(staging_->pixels),
                      static_cast<std::size_t>(staging_->pitch) / 4, {0, 0, rect_.width, rect_.height});
        SDL_Rect target{rect_.x, rect_.y, rect_.width, rect_.height};
        SDL_BlitSurface(staging_, nullptr, surface, &target);
      }
    }
  }
  SDL_UpdateWindowSurface(window_);
}

}  // namespace host
