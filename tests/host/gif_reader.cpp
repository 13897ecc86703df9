/*
 * Decodes a GIF with giflib and replays its pictures in order onto one canvas the size of the
 * screen. Each picture is drawn over what the earlier ones left, then handed to the visitor, while
 * its position, delay and palette size go into the result. The giflib handle is closed on each
 * path after a successful open.
 */
#include "gif_reader.h"

#include <gif_lib.h>

#include <cstring>

namespace gif_reader {

std::optional<Animation> Read(const std::filesystem::path& file, std::string& error, const CanvasVisitor& visit) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &code);
  if (!gif) {
    error = GifErrorString(code) ? GifErrorString(code) : "cannot open";
    return std::nullopt;
  }
  if (DGifSlurp(gif) == GIF_ERROR) {
    error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "cannot read";
    DGifCloseFile(gif, nullptr);
    return std::nullopt;
  }
  Animation a;
  a.width = gif->SWidth;
  a.height = gif->SHeight;
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), 0);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = image.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
        a.loops = true;
      }
    }
    Picture p;
    p.left = image.ImageDesc.Left;
    p.top = image.ImageDesc.Top;
    p.width = image.ImageDesc.Width;
    p.height = image.ImageDesc.Height;
    GraphicsControlBlock control;
    // Without a control block the delay and disposal keep their -1.
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      p.delay_cs = control.DelayTime;
      p.disposal = control.DisposalMode;
    }
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    p.colours = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap->ColorCount : 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const GifByteType index = image.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                                                   static_cast<std::size_t>(x)];
        // A pixel with no colour in the table leaves the canvas as it was.
        if (!map || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        const int cx = p.left + x, cy = p.top + y;
        if (cx >= a.width || cy >= a.height) continue;
        // Red goes in the lowest byte: red 0x55, green 0xff and blue 0xff give 0xffff55.
        canvas[static_cast<std::size_t>(cy) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(cx)] =
            std::uint32_t{c.Red} | std::uint32_t{c.Green} << 8 | std::uint32_t{c.Blue} << 16;
      }
    }
    // The next picture draws on this same canvas, so a visitor that wants to keep it must copy it.
    if (visit) visit(i, canvas);
    a.pictures.push_back(std::move(p));
  }
  DGifCloseFile(gif, nullptr);
  return a;
}

}  // namespace gif_reader
