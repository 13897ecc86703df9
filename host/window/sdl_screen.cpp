/*
 * Keeps a copy of the last picture and draws it, scaled, into the window's pixels. A new frame
 * goes through show(), which gets the surface, stores the frame's pixels, and then either draws
 * the lines that differ or marks the surface stale so that draw_all() repaints the whole picture.
 * present() repaints from the stored copy when there is no new frame. Both start with
 * window_surface(), because it renews the picture's place in the window and sets the stale flag on
 * which the later steps depend.
 */
#include "host/window/sdl_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "host/window/x11_surface.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace host {

namespace {

// A format without alpha has an alpha mask of 0, so no bits are fixed for it.
PixelLayout LayoutOf(const SDL_PixelFormat& format) {
  PixelLayout layout;
  layout.red_shift = format.Rshift;
  layout.green_shift = format.Gshift;
  layout.blue_shift = format.Bshift;
  layout.fixed_bits = format.Amask;
  return layout;
}

// Holds the lock for one scope. The pointer stays null for a surface that needs no locking, so the
// destructor then does nothing; copying is barred because a copy would unlock a second time.
class SurfaceLock {
 public:
  explicit SurfaceLock(SDL_Surface* surface) : surface_(SDL_MUSTLOCK(surface) ? surface : nullptr) {
    if (surface_) SDL_LockSurface(surface_);
  }
  ~SurfaceLock() {
    if (surface_) SDL_UnlockSurface(surface_);
  }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;

 private:
  SDL_Surface* surface_;
};

}  // namespace

// A scale of 0 or less asks for one chosen from the usable screen area. Returns null when SDL
// cannot make the window, and SDL_GetError() then holds the reason.
SDL_Window* SdlScreen::OpenWindow(const char* title, int scale) {
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  if (scale <= 0) scale = InitialScale(usable.w, usable.h);
  // The integer division rounds down, so the width stays a whole multiple of the screen width and
  // within the largest side.
  scale = std::min(scale, kLargestSide / kScreenWidth);
  SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (!window) return nullptr;
  // The whole of the largest screen, not only its usable part: the window must still be able to
  // cover a screen for Alt+Enter.
  int largest_width = kScreenWidth * scale, largest_height = kScreenHeight * scale;
  // SDL gives a negative count on failure; the loop then does not run and the limit stays at the
  // window's own first size.
  const int displays = SDL_GetNumVideoDisplays();
  for (int i = 0; i < displays; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    largest_width = std::max(largest_width, bounds.w);
    largest_height = std::max(largest_height, bounds.h);
  }
  // Width and height are maximised separately: screens of 1920x1080 and 1080x1920 give a limit of
  // 1920x1920, enough to cover either of them.
  SDL_SetWindowMaximumSize(window, std::min(largest_width, kLargestSide), std::min(largest_height, kLargestSide));
  return window;
}

// Reads back the limit that OpenWindow() set. SDL reports 0 for a side without a limit, and the
// member then keeps its initial value.
SdlScreen::SdlScreen(SDL_Window* window, bool fill, bool scan_lines)
    : window_(window), x11_(X11Surface::Open(window)), fill_(fill), scan_lines_(scan_lines) {
  int w = 0, h = 0;
  SDL_GetWindowMaximumSize(window_, &w, &h);
  if (w > 0) largest_width_ = std::min(w, kLargestSide);
  if (h > 0) largest_height_ = std::min(h, kLargestSide);
}

// The staging surface is the one SDL surface owned here; SDL's window surface belongs to the
// window and must not be freed.
SdlScreen::~SdlScreen() {
  if (staging_) SDL_FreeSurface(staging_);
}

// Sends drawn pixels to the display. Null rects with a count of 0 stand for the whole window.
void SdlScreen::update(const SDL_Rect* rects, int count) {
  if (x11_) {
    x11_->put(rects, count);
  } else if (rects) {
    SDL_UpdateWindowSurfaceRects(window_, rects, count);
  } else {
    SDL_UpdateWindowSurface(window_);
  }
}

// False while there is no surface, since its width is then 0. With a window 800 wide and a surface
// 1600 wide, x = 400 becomes pixel 800. The products are taken in 64 bits so that large
// coordinates cannot overflow.
bool SdlScreen::over_picture(int x, int y) const {
  int window_width = 0, window_height = 0;
  SDL_GetWindowSize(window_, &window_width, &window_height);
  if (window_width <= 0 || window_height <= 0 || surface_width_ <= 0) return false;
  // Window coordinates and surface pixels differ on high-density displays.
  const auto px = static_cast<std::int64_t>(x) * surface_width_ / window_width;
  const auto py = static_cast<std::int64_t>(y) * surface_height_ / window_height;
  return px >= rect_.x && px < rect_.x + rect_.width && py >= rect_.y && py < rect_.y + rect_.height;
}

// Returns null when there is nothing to draw in. `changed` is set to true but never cleared, so
// the caller must pass it in as false. The surface has to be asked for again before each drawing,
// because a resize can replace it.
SDL_Surface* SdlScreen::window_surface(bool& changed) {
  // A window manager keeps the window within its maximum size; without one (or with one that
  // ignores it) a client can make it any size, and a surface for 32768 x 32768 would be 4 GB.
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_Surface* surface = nullptr;
  if (w <= largest_width_ && h <= largest_height_) {
    // A server that will not share memory after all is given the picture SDL's way.
    if (x11_) surface = x11_->surface(w, h);
    if (!surface && x11_) x11_.reset();
    if (!surface) surface = SDL_GetWindowSurface(window_);
    // The flag set below keeps the message to one for each stretch without a surface, not one for
    // each frame.
    if (!surface && !surface_missing_) {
      std::fprintf(stderr, "lystran: cannot draw in a window of %dx%d: %s; the picture comes back at the next size\n",
                   w, h, SDL_GetError());
    }
  } else if (!surface_missing_) {
    std::fprintf(stderr,
                 "lystran: the window was made %dx%d, larger than the largest screen (%dx%d); the picture "
                 "comes back when it is smaller\n",
                 w, h, largest_width_, largest_height_);
  }
  // Forgetting the old surface and size makes the next usable surface count as changed, so it gets
  // its letterbox and a full drawing.
  if (!surface) {
    surface_missing_ = true;
    surface_ = nullptr;
    surface_width_ = surface_height_ = 0;
    surface_stale_ = true;
    return nullptr;
  }
  surface_missing_ = false;
  // The size is compared as well as the address, because a new surface may be allocated where the
  // old one was.
  if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) {
    surface_ = surface;
    surface_width_ = surface->w;
    surface_height_ = surface->h;
    rect_ = fill_ ? FillPicture(surface->w, surface->h) : FitPicture(surface->w, surface->h);
    changed = true;
    surface_stale_ = true;
  }
  return surface;
}

// True when the scalers can write straight into the surface: 32-bit pixels with a full 8 bits for
// each component. A 16-bit 5-6-5 surface fails this and goes through staging.
bool SdlScreen::direct(const SDL_Surface* surface) const {
  const SDL_PixelFormat& format = *surface->format;
  return format.BytesPerPixel == 4 && format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0;
}

// Converts the 16 colours once, so that drawing a pixel is a table lookup. A surface that is not
// direct gets the default layout, as the staging surface is the target then.
void SdlScreen::set_palette(const SDL_Surface* surface) {
  const PixelLayout layout = direct(surface) ? LayoutOf(*surface->format) : PixelLayout{};
  for (std::size_t i = 0; i < colours_.size(); ++i) palette_[i] = layout.from_rgba(colours_[i]);
}

// Black around the picture, or everywhere while there is none. The picture's own area is left
// to the picture, so no pixel is written twice.
void SdlScreen::fill_letterbox(SDL_Surface* surface) {
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  if (!have_picture_ || rect_.width <= 0 || rect_.height <= 0) {
    SDL_FillRect(surface, nullptr, black);
    return;
  }
  // For a picture at {240, 0, 1440, 1080} on a 1920x1080 surface, the top and bottom bands have no
  // height and are skipped, and the side bands are each 240 wide.
  const SDL_Rect bands[] = {
      {0, 0, surface->w, rect_.y},
      {0, rect_.y + rect_.height, surface->w, surface->h - rect_.y - rect_.height},
      {0, rect_.y, rect_.x, rect_.height},
      {rect_.x + rect_.width, rect_.y, surface->w - rect_.x - rect_.width, rect_.height},
  };
  for (const SDL_Rect& band : bands) {
    if (band.w > 0 && band.h > 0) SDL_FillRect(surface, &band, black);
  }
}

// Repaints the picture from the stored copy, so lines_ or picture_ must already match width_ and
// height_. It leaves the letterbox alone and does not send anything to the display.
void SdlScreen::draw_all(SDL_Surface* surface) {
  if (kind_ == Kind::kNone || rect_.width <= 0 || rect_.height <= 0) return;
  std::uint32_t* target = nullptr;
  std::size_t pitch = 0;
  PictureRect rect = rect_;
  if (direct(surface)) {
    target = static_cast<std::uint32_t*>(surface->pixels);
    pitch = static_cast<std::size_t>(surface->pitch) / 4;
  } else {
    // Displays without 8-bit components in 32-bit pixels: scale in 32 bits, let SDL convert on the copy.
    if (!staging_ || staging_->w != rect_.width || staging_->h != rect_.height) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, rect_.width, rect_.height, 32, SDL_PIXELFORMAT_RGBA32);
      if (!staging_) return;
    }
    target = static_cast<std::uint32_t*>(staging_->pixels);
    pitch = static_cast<std::size_t>(staging_->pitch) / 4;
    // The staging surface holds the picture alone, so drawing starts at its corner; the blit below
    // puts it in its place in the window.
    rect = {0, 0, rect_.width, rect_.height};
  }
  {
    // The inner block ends the lock before the blit, since SDL does not blit to a locked surface.
    SurfaceLock lock(surface);
    // The filter reads picture_ for both kinds of frame, because show_filtered() has already
    // turned colour numbers into RGBA there.
    if (filtered()) {
      filter_for(rect).draw(picture_.data(), target, pitch, direct(surface) ? LayoutOf(*surface->format) : PixelLayout{},
                            {0, rect.height});
    } else if (kind_ == Kind::kRgba) {
      scaler_.scale(picture_.data(), width_, height_, target, pitch, rect,
                    direct(surface) ? LayoutOf(*surface->format) : PixelLayout{});
    } else {
      // The line-by-line drawing in show() relies on this palette. It stays valid there because a
      // change of colours or of surface marks the surface stale, which leads back here first.
      set_palette(surface);
      for (int y = 0; y < height_; ++y) {
        indexed_scaler_.scale_line(&lines_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)], width_,
                                   height_, y, 0, width_, palette_.data(), target, pitch, rect);
      }
    }
  }
  if (!direct(surface)) {
    SDL_Rect where{rect_.x, rect_.y, rect_.width, rect_.height};
    SDL_BlitSurface(staging_, nullptr, surface, &where);
  }
}

// Lines drawn one after another become one rectangle for SDL where that adds little that did
// not change: the X server pays for every pixel it copies, and a little for every rectangle.
void SdlScreen::note_row_span(int source_y, int from, int to) {
  const TargetSpan rows = SpanShowing(source_y, source_y + 1, height_, rect_.height);
  const TargetSpan columns = SpanShowing(from, to, width_, rect_.width);
  // A span that falls on no target pixel needs no update.
  if (rows.first >= rows.end || columns.first >= columns.end) return;
  SDL_Rect r{rect_.x + columns.first, rect_.y + rows.first, columns.end - columns.first, rows.end - rows.first};
  if (!changed_.empty()) {
    SDL_Rect& last = changed_.back();
    const int left = std::min(last.x, r.x), right = std::max(last.x + last.w, r.x + r.w);
    const std::int64_t added = static_cast<std::int64_t>(right - left) * (last.h + r.h) -
                               static_cast<std::int64_t>(last.w) * last.h - static_cast<std::int64_t>(r.w) * r.h;
    // Merges when the new rectangle starts right below the last one and the union adds at most
    // half the new one's area. With last {0, 20, 100, 2} and new {10, 22, 100, 2}, the union is
    // 110x4 = 440, which adds 40 against a limit of 100, so they merge. Starting at x = 50 it
    // would add 200, and they stay apart.
    if (last.y + last.h == r.y && added <= static_cast<std::int64_t>(r.w) * r.h / 2) {
      last.x = left;
      last.w = right - left;
      last.h += r.h;
      return;
    }
  }
  changed_.push_back(r);
}

// The frame is stored even when there is no surface, so that present() can draw it once one
// exists.
void SdlScreen::show(const pc::Frame& frame) {
  if (showing(frame.generation)) return;
  bool surface_changed = false;
  SDL_Surface* surface = window_surface(surface_changed);
  const Kind kind = frame.graphics ? Kind::kColourNumbers : Kind::kRgba;
  if (kind != kind_ || frame.width != width_ || frame.height != height_) {
    kind_ = kind;
    width_ = frame.width;
    height_ = frame.height;
    surface_stale_ = true;
  }
  generation_ = frame.generation;
  have_picture_ = true;
  // Must come after have_picture_ is set, or the whole surface would be blackened instead of the
  // border. `surface_changed` is true only with a surface that is not null.
  if (surface_changed) fill_letterbox(surface);
  changed_.clear();
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (filtered()) {
    show_filtered(frame, surface);
  } else if (kind_ == Kind::kRgba) {
    picture_.resize(pixels);
    frame.render(picture_);
    surface_stale_ = true;
  } else {
    lines_.resize(pixels);
    const std::array<std::uint32_t, 16> colours = frame.colours();
    // A new colour table alters pixels whose numbers stayed the same, which comparing lines cannot
    // find, so the whole picture is redrawn.
    if (colours != colours_) {
      colours_ = colours;
      surface_stale_ = true;
    }
    // Surfaces that are not 32-bit go through the staging surface, whole.
    if (surface && !direct(surface)) surface_stale_ = true;
    // Drawing the changed lines as they come needs a surface that holds the rest of the picture.
    const bool lines_only = surface && !surface_stale_ && direct(surface) && rect_.width > 0 && rect_.height > 0;
    std::uint32_t* target = lines_only ? static_cast<std::uint32_t*>(surface->pixels) : nullptr;
    const std::size_t pitch = lines_only ? static_cast<std::size_t>(surface->pitch) / 4 : 0;
    const int width = width_;
    std::optional<SurfaceLock> lock;
    // The lock lasts to the end of this branch and is gone before draw_all() takes its own and
    // before the display is updated.
    if (lines_only) lock.emplace(surface);
    const std::span<const std::uint8_t> view =
        frame.vga ? std::span<const std::uint8_t>(frame.vga->pixels()) : std::span<const std::uint8_t>();
    // Addresses are compared as integers, because ordering pointers into different arrays gives no
    // defined result in C++.
    const auto view_from = reinterpret_cast<std::uintptr_t>(view.data());
    const std::uint64_t memory = frame.vga ? frame.vga->memory_generation() : 0;
    // Allows a line to be skipped without reading it: if the VGA memory generation is the same and
    // the line comes from the same address, its bytes are those already in lines_.
    const bool same_memory = lines_only && memory == sources_memory_ && sources_.size() == static_cast<std::size_t>(height_);
    if (sources_.size() != static_cast<std::size_t>(height_)) sources_.assign(static_cast<std::size_t>(height_), nullptr);
    sources_memory_ = memory;
    const std::size_t line_bytes = static_cast<std::size_t>(width);
    frame.scan_planar_lines([&](int y, const std::uint8_t* line) {
      const auto at = static_cast<std::size_t>(y);
      // Only a line read in place names where it came from; one put together over the end of the
      // planes is a copy.
      const auto from = reinterpret_cast<std::uintptr_t>(line);
      // The whole line must lie inside the view. With a view of 1000 bytes and lines of 640, an
      // offset of 360 passes and 361 does not.
      const bool in_view = !view.empty() && from >= view_from && from - view_from + line_bytes <= view.size();
      const std::uint8_t* before = sources_[at];
      // Recorded before the line can be skipped, and also when the whole picture will be redrawn,
      // so the next frame compares with this one. Null means the origin is unknown and forces a
      // comparison of the bytes.
      sources_[at] = in_view ? line : nullptr;
      if (same_memory && in_view && before == line) return;
      std::uint8_t* kept = &lines_[at * static_cast<std::size_t>(width)];
      // draw_all() will paint everything later, so storing the line is enough.
      if (!lines_only) {
        std::memcpy(kept, line, static_cast<std::size_t>(width));
        return;
      }
      const ChangedColumns changed = ChangedSpan(kept, line, width);
      if (changed.empty()) return;
      // `to` is one past the last changed column: a change in columns 100 to 107 gives 100 and
      // 108, and 8 bytes are copied.
      std::memcpy(kept + changed.from, line + changed.from, static_cast<std::size_t>(changed.to - changed.from));
      indexed_scaler_.scale_line(kept, width, height_, y, changed.from, changed.to, palette_.data(), target, pitch,
                                 rect_);
      note_row_span(y, changed.from, changed.to);
    });
  }
  // surface_stale_ stays set here, so the stored picture is drawn whole when a surface returns.
  if (!surface) return;
  if (surface_stale_) {
    draw_all(surface);
    surface_stale_ = false;
    update(nullptr, 0);
  } else if (!changed_.empty()) {
    update(changed_.data(), static_cast<int>(changed_.size()));
  }
}

// Sets the scaler up again only when the target rectangle or the source size differs from the last
// call.
FilteredScaler& SdlScreen::filter_for(const PictureRect& at) {
  if (!(at == filter_rect_) || filter_width_ != width_ || filter_height_ != height_) {
    filtered_scaler_.set(width_, height_, at, fill_, scan_lines_);
    filter_rect_ = at;
    filter_width_ = width_;
    filter_height_ = height_;
  }
  return filtered_scaler_;
}

// Stores colour-number frames twice: the numbers in lines_ to find changed lines, and their RGBA
// values in picture_ for the filter to read. When the surface is stale it draws nothing and leaves
// that to draw_all() in show().
void SdlScreen::show_filtered(const pc::Frame& frame, SDL_Surface* surface) {
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  picture_.resize(pixels);
  if (kind_ == Kind::kRgba) {
    frame.render(picture_);
    surface_stale_ = true;
    return;
  }
  lines_.resize(pixels);
  const std::array<std::uint32_t, 16> colours = frame.colours();
  if (colours != colours_) {
    colours_ = colours;
    surface_stale_ = true;
  }
  if (surface && !direct(surface)) surface_stale_ = true;
  // A stale surface is drawn whole, so every line is taken; otherwise only the changed ones.
  const bool all = surface_stale_;
  const int width = width_;
  int first = height_, end = 0;
  frame.scan_planar_lines([&](int y, const std::uint8_t* line) {
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* kept = &lines_[at];
    if (!all && std::memcmp(kept, line, static_cast<std::size_t>(width)) == 0) return;
    std::memcpy(kept, line, static_cast<std::size_t>(width));
    // The mask keeps the index within the 16 colours; 17, for example, reads entry 1.
    for (int x = 0; x < width; ++x) picture_[at + static_cast<std::size_t>(x)] = colours_[line[x] & 15];
    first = std::min(first, y);
    end = y + 1;
  });
  if (all || !surface || first >= end || rect_.width <= 0 || rect_.height <= 0) return;
  FilteredScaler& scaler = filter_for(rect_);
  const TargetSpan rows = scaler.rows_showing(first, end);
  if (rows.first >= rows.end) return;
  {
    SurfaceLock lock(surface);
    scaler.draw(picture_.data(), static_cast<std::uint32_t*>(surface->pixels),
                static_cast<std::size_t>(surface->pitch) / 4, LayoutOf(*surface->format), rows);
  }
  // The rows count from the top of the picture, so its offset in the window is added; whole rows
  // were drawn, hence the full width.
  changed_.push_back(SDL_Rect{rect_.x, rect_.y + rows.first, rect_.width, rows.end - rows.first});
}

// Copies out the picture at its source size, without scaling or letterbox. On false the outputs
// are left as they were.
bool SdlScreen::picture(std::vector<std::uint32_t>& rgba, int& width, int& height) const {
  if (!have_picture_ || kind_ == Kind::kNone || width_ <= 0 || height_ <= 0) return false;
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (kind_ == Kind::kColourNumbers) {
    if (lines_.size() < pixels) return false;
    rgba.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) rgba[i] = colours_[lines_[i] & 15];
  } else {
    if (picture_.size() < pixels) return false;
    rgba.assign(picture_.begin(), picture_.begin() + static_cast<std::ptrdiff_t>(pixels));
  }
  width = width_;
  height = height_;
  return true;
}

// Shows the stored picture again without a new frame. Before the first frame, a new surface is
// filled with black and stays marked stale, so that the first picture is drawn whole.
void SdlScreen::present() {
  bool surface_changed = false;
  SDL_Surface* surface = window_surface(surface_changed);
  if (!surface) return;
  if (surface_changed) fill_letterbox(surface);
  if (surface_stale_ && have_picture_) {
    draw_all(surface);
    surface_stale_ = false;
  }
  // Sent even when nothing was redrawn, since the window's contents may have been lost while the
  // surface still holds them.
  update(nullptr, 0);
}

}  // namespace host
