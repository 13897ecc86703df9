// The status panel in text rows 2 and 3, below the split line: drawn whole without waiting, or
// partly updated in step with the retrace.
#include "pc/machine.h"
#include "vga/vga_routines.h"
#include "viewer/viewer_program.h"

namespace viewer {

namespace {
constexpr std::string_view kShadeSample = "\xb1\xb2\xb1";
}

void ViewerProgram::DrawStatus() {
  rt.SetTextColour(11);
  rt.MoveCursor(2, 7);
  rt.PrintText("PAGE:");

  rt.SetTextColour(3);
  rt.PrintNumberUsing("###", s.currentPage + 1);
  rt.PrintText(" OF ");
  rt.PrintNumberUsing("###", s.lastPage + 1);

  rt.SetTextColour(11);
  rt.PrintText("   SPEED: ");
  rt.SetTextColour(3);
  rt.PrintNumberUsing("#", s.scrollSpeed);

  rt.SetTextColour(11);
  rt.PrintText("   FILE: ");
  rt.SetTextColour(3);
  rt.PrintText(s.fileName);

  rt.MoveCursor(2, 57);
  rt.SetTextColour(11);
  rt.PrintText("LENGTH:");
  rt.SetTextColour(3);
  rt.PrintNumberUsing("######", rt.FileLength(1));
  rt.PrintText(" Bytes");

  rt.MoveCursor(3, 25);
  rt.SetTextColour(11);
  rt.PrintText("FORMAT: ");
  rt.SetTextColour(3);
  rt.PrintText(s.textFormat == 1 ? "LEFT  " : "MIDDLE");

  rt.SetTextColour(11);
  rt.PrintText("   TEXT COLOUR: ");
  // In the text colour's own attribute, so the sample follows every palette change by itself.
  rt.SetTextColour(7);
  rt.PrintText(kShadeSample);
}

void ViewerProgram::UpdateStatus() {
  vga::WaitVerticalRetrace(io);
  rt.SetTextColour(11);

  vga::WaitVerticalRetrace(io);
  rt.MoveCursor(2, 7);
  rt.PrintText("PAGE:");

  vga::WaitVerticalRetrace(io);
  rt.SetTextColour(3);

  vga::WaitVerticalRetrace(io);
  rt.PrintNumberUsing("###", s.currentPage + 1);
  rt.PrintText(" OF ");
  rt.PrintNumberUsing("###", s.lastPage + 1);

  vga::WaitVerticalRetrace(io);
  rt.SetTextColour(11);
  rt.PrintText("   SPEED: ");
  rt.SetTextColour(3);
  rt.PrintNumberUsing("#", s.scrollSpeed, /*line_end=*/true);

  vga::WaitVerticalRetrace(io);
  rt.MoveCursor(3, 25);
  rt.SetTextColour(11);
  rt.PrintText("FORMAT: ");
  rt.SetTextColour(3);
  rt.PrintText(s.textFormat == 1 ? "LEFT  " : "MIDDLE");

  vga::WaitVerticalRetrace(io);
  rt.SetTextColour(7);
}

}  // namespace viewer
