// Writes an animated GIF picture by picture, without keeping the animation in memory.
//
// Each picture is stored as the rectangle in which it differs from the one before (the rest of
// the canvas stays as it was), with a local colour table of the colours in that rectangle: the
// emulated screen has 16 colours at a time, but they change from frame to frame. The animation
// loops forever.
#pragma once

#include <cstdint>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "host/common/vector_path.h"

struct GifFileType;
struct ColorMapObject;

namespace host {

// The LZW code of colour indices below 2^bits (2 <= bits <= 8) as sub-blocks of at most 255
// bytes, without the empty block that ends them: what GifWriter stores for a picture, and byte
// for byte what giflib's own encoder writes for it.
std::vector<std::uint8_t> GifLzwCode(std::span<const std::uint8_t> indices, int bits);

// How a picture's pixels become colour indices comes in a portable form and an AVX2 form (see
// VectorPath); this pins one for every writer from now on, nullopt returns to the CPU's best. A
// form the CPU lacks is not taken.
void UseGifWriterPath(std::optional<VectorPath> path);

struct GifRows {
  int first = 0, end = 1 << 30;
};

class GifWriter {
 public:
  // Pictures of width x height into `out`, which the caller publishes after close(). Throws
  // OutputError naming the file.
  GifWriter(OutputFile& out, int width, int height);
  // Into a file of its own, which appears when close() has ended it.
  GifWriter(const std::filesystem::path& file, int width, int height);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Appends a picture of width x height pixels (bytes R, G, B, A in memory order; alpha ignored)
  // shown for `delay_cs` hundredths of a second (1 to 65535). Throws std::runtime_error.
  void add(std::span<const std::uint32_t> rgba, int delay_cs);
  // Appends a picture given as width x height colour numbers (0 to 15) and the colour each number
  // shows (R, G, B, A in memory order; alpha ignored), written exactly as add() would write the
  // same picture in RGBA. Throws std::runtime_error.
  // Rows [first, end) of a picture; a caller that knows every other row to be the one of the
  // picture added last (numbers, as these) says so, and only these rows are compared.
  using Rows = GifRows;
  void add(std::span<const std::uint8_t> numbers, const std::array<std::uint32_t, 16>& colours, int delay_cs,
           Rows changed = {});
  // Appends the picture added last once more, as add() would write it, without comparing
  // anything: for a picture known to be unchanged. Throws std::runtime_error.
  void repeat(int delay_cs);
  // Ends the file. Throws OutputError when it cannot be completed.
  void close();

  int pictures() const { return pictures_; }

 private:
  struct Coder;

  void open();
  [[noreturn]] void fail(int error_code) const;
  void put_control(int delay_cs);
  void check_picture(std::size_t size) const;
  // The canvas in RGBA, from its colour numbers when the last picture came as those.
  void need_rgba_canvas();
  // The picture in indices_ at (x, y), width x height, with the colours of `map` (freed here).
  void write_picture(int x, int y, int width, int height, ColorMapObject* map);

  std::unique_ptr<OutputFile> owned_;
  OutputFile* out_;
  GifFileType* gif_ = nullptr;
  int width_, height_;
  int pictures_ = 0;
  // The picture as a viewer shows it after the last add: in RGBA, or (after a picture of colour
  // numbers) as numbers of `canvas_colours_`, each the lowest number showing its colour, so that
  // equal numbers are equal colours and the RGBA form is made only when a later picture needs it.
  std::vector<std::uint32_t> canvas_;
  bool canvas_rgba_ = true;
  std::vector<std::uint8_t> canvas_numbers_;
  std::array<std::uint32_t, 16> canvas_colours_{};  // alpha cleared
  bool canvas_numbered_ = false;
  std::vector<std::uint8_t> numbers_;  // a picture's numbers made lowest-of-their-colour
  std::vector<std::uint32_t> rgba_;    // a picture of numbers in RGBA, when it must be compared so
  std::vector<std::uint8_t> indices_;
  std::unique_ptr<Coder> coder_;
};

}  // namespace host
