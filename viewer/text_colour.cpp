// The text colour: R, G and B sweep one component each between 0 and 63 and back; only the
// palette entry of attribute 7 changes, so every text row and the sample change at once.
#include "pc/machine.h"
#include "vga/vga_routines.h"
#include "viewer/viewer_program.h"

namespace viewer {

void ViewerProgram::StepColour(std::int16_t& component, std::int16_t& step) {
  component = Wrap16(component + step);
  s.colourChanged = 1;
  // Turning at 0 and 63 themselves: each end value is shown for one step.
  if (component < 1 || component > 62) step = Wrap16(-step);
}

void ViewerProgram::ApplyTextColour() {
  vga::WaitVerticalRetrace(io);
  rt.SetPaletteColour(7, s.textBlue * 65536 + s.textGreen * 256 + s.textRed);
}

}  // namespace viewer
