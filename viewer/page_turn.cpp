// The page turn: the part of the screen above the split slides up out of view by moving the
// display start once per frame, the new page is written while nobody sees it, and it slides back.
#include "pc/machine.h"
#include "vga/vga_routines.h"
#include "viewer/viewer_program.h"

namespace viewer {

namespace {
constexpr int kSlideSteps = 168;  // steps of 160 bytes (two pixel lines) per slide
constexpr int kStepBytes = 160;
}  // namespace

void ViewerProgram::TurnPage() {
  DrawStatus();

  const int frames = kSlideSteps / s.scrollSpeed;
  for (s.loopIndex = 0; s.loopIndex <= frames; s.loopIndex = Wrap16(s.loopIndex + 1)) {
    vga::WaitVerticalRetrace(io);
    WriteDisplayStart();
    for (s.stepIndex = 1; s.stepIndex <= s.scrollSpeed; s.stepIndex = Wrap16(s.stepIndex + 1)) {
      s.startLow = Wrap16(s.startLow + kStepBytes);
      if (s.startLow > 255) {
        s.startHigh = Wrap16(s.startHigh + 1);
        s.startLow = Wrap16(s.startLow - 256);
      }
    }
  }

  rt.MoveCursor(8, 1);
  const int first = kRowsPerPage * s.currentPage;
  for (s.lineIndex = Wrap16(first); s.lineIndex <= first + kRowsPerPage - 1;
       s.lineIndex = Wrap16(s.lineIndex + 1)) {
    const std::string_view line = PageLine(s.lineIndex);
    const int length = rt.Length(line);
    if (s.textFormat == 1) {
      rt.AssignString(s.fillBlanks, rt.Blanks(length < kRowWidth ? kRowWidth - length : 0));
      rt.PrintTextLine(rt.LeftPart(rt.Join(line, s.fillBlanks), kRowWidth));
    } else {
      // An odd remainder of the halving goes to the right, as the final blank.
      rt.AssignString(s.fillBlanks, rt.Blanks(length < kRowWidth ? (kRowWidth - length) / 2 : 0));
      rt::RtString centred = rt.Join(rt.Join(rt.Join(s.fillBlanks, line), s.fillBlanks), " ");
      rt.PrintTextLine(rt.LeftPart(centred, kRowWidth));
    }
  }

  for (s.loopIndex = 0; s.loopIndex <= frames; s.loopIndex = Wrap16(s.loopIndex + 1)) {
    vga::WaitVerticalRetrace(io);
    WriteDisplayStart();
    for (s.stepIndex = 1; s.stepIndex <= s.scrollSpeed; s.stepIndex = Wrap16(s.stepIndex + 1)) {
      s.startLow = Wrap16(s.startLow - kStepBytes);
      if (s.startLow < 0) {
        s.startHigh = Wrap16(s.startHigh - 1);
        s.startLow = Wrap16(s.startLow + 256);
      }
    }
  }
}

}  // namespace viewer
