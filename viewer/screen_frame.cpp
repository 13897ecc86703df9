// The screen, composed once: colours, split screen and display start, the first page, the bevel
// bars, the key help, the status panel, the title and its separator.
#include "pc/machine.h"
#include "vga/vga_routines.h"
#include "viewer/viewer_program.h"

namespace viewer {

namespace {
constexpr std::int32_t Colour(int red, int green, int blue) {
  return blue * 65536 + green * 256 + red;
}
}  // namespace

void ViewerProgram::WriteDisplayStart() {
  io.out8(kCrtcIndex, kStartAddressHigh);
  io.out8(kCrtcData, static_cast<std::uint8_t>(s.startHigh));
  io.out8(kCrtcIndex, kStartAddressLow);
  io.out8(kCrtcData, static_cast<std::uint8_t>(s.startLow));
}

void ViewerProgram::ComposeScreen() {
  s.textRed = 10;
  s.textBlue = 30;
  s.textGreen = 30;
  rt.SetPaletteColour(7, Colour(s.textRed, s.textGreen, s.textBlue));

  // Screen lines 0-366 show video memory from the display start, 367-479 from address 0: the
  // panel drawn at the top of video memory stays at the bottom of the screen while the rest slides.
  s.splitLine = 366;
  vga::SetSplitLine(io, static_cast<std::uint16_t>(s.splitLine));

  s.startHigh = 25;
  s.startLow = 0;
  WriteDisplayStart();

  s.currentPage = 0;
  rt.SetTextColour(7);
  rt.MoveCursor(8, 1);
  for (s.lineIndex = 0; s.lineIndex <= kRowsPerPage - 1; s.lineIndex = Wrap16(s.lineIndex + 1)) {
    rt.PrintTextLine(rt.LeftPart(s.LineTable(s.lineIndex), kRowWidth));
  }

  rt.SetPaletteColour(4, Colour(10, 10, 25));
  rt.SetPaletteColour(5, Colour(15, 15, 40));
  rt.SetPaletteColour(6, Colour(20, 20, 50));

  struct BevelLine {
    int y, attribute;
  };
  static constexpr BevelLine kBevels[] = {{0, 4},  {1, 5},  {2, 6},  {3, 5},  {4, 4},
                                          {90, 4}, {91, 5}, {92, 6}, {93, 5}, {94, 4}};
  for (const BevelLine& line : kBevels) rt.DrawLine(0, line.y, 639, line.y, line.attribute);

  s.textFormat = 1;

  rt.MoveCursor(4, 3);
  rt.SetTextColour(11);
  rt.PrintText("KEYS: ");
  rt.SetTextColour(8);
  rt.PrintTextLine("[ESC]-EXIT * [CursDN]-NEXT PAGE * [CursUP]-PREVIOUS PAGE * [+/-]-SPEED");
  rt.MoveCursor(5, 11);
  rt.PrintTextLine("[F]-TOGGLE FORMAT * [R/B/G]-CONTROL RBG-VALUES OF TEXT COLOUR");

  s.scrollSpeed = 2;
  DrawStatus();

  s.redStep = 1;
  s.blueStep = 1;
  s.greenStep = 1;
  s.colourChanged = 0;

  rt.SetTextColour(13);
  rt.MoveCursor(7, 30);
  rt.PrintText("LYSTRAN v0.9 - iNTERNAL!");

  // Drawn after the title so the glyphs do not interrupt it.
  rt.DrawLine(0, 110, 639, 110, 4);
}

}  // namespace viewer
