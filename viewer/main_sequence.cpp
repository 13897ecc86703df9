// The spine of the viewer: start-up order, the key loop and the exit sequence every way out ends in.
#include "pc/machine.h"
#include "vga/vga_routines.h"
#include "viewer/viewer_program.h"

namespace viewer {

void RunViewer(rt::Runtime& runtime, const DocumentCheck& check) {
  ViewerProgram program(runtime, check);
  program.Run();
}

ViewerProgram::ViewerProgram(rt::Runtime& runtime, const DocumentCheck& document_check)
    : rt(runtime), io(runtime.machine()), check(document_check) {}

void ViewerProgram::Run() {
  rt.InstallErrorTrap("LeaveViewer");
  try {
    MainSequence();
  } catch (const rt::RuntimeError& error) {
    // The trap target: whatever was running is abandoned and the viewer leaves. A second error is
    // not the trap's any more and goes to the run-time's last resort.
    if (!rt.TakeError(error)) throw;
  }
  LeaveViewer();
}

void ViewerProgram::MainSequence() {
  // Keys reach us only as scan codes at the data port from here on; nothing piles up in the BIOS.
  io.out8(kPicMask, static_cast<std::uint8_t>(io.in8(kPicMask) | 0x02));

  rt.SetScreenMode(12);
  rt.SetTextSize(80, 30);

  OpenTestAndLoad();
  ComposeScreen();
  KeyLoop();
}

std::uint8_t ViewerProgram::ReadKeyboard() { return io.in8(kKeyboardData); }

// Never ends by itself: Esc leaves through the exit sequence.
void ViewerProgram::KeyLoop() {
  for (;;) KeyLoopPass();
}

void ViewerProgram::KeyLoopPass() {
  if (ReadKeyboard() == kCursorUp && s.currentPage > 0) {
    s.currentPage = Wrap16(s.currentPage - 1);
    TurnPage();
  }
  if (ReadKeyboard() == kCursorDown && s.lastPage > s.currentPage) {
    s.currentPage = Wrap16(s.currentPage + 1);
    TurnPage();
  }
  if (ReadKeyboard() == kKeypadPlus && s.scrollSpeed < 4) {
    s.scrollSpeed = Wrap16(s.scrollSpeed + 1);
    UpdateStatus();
  }
  if (ReadKeyboard() == kKeypadMinus && s.scrollSpeed > 1) {
    s.scrollSpeed = Wrap16(s.scrollSpeed - 1);
    UpdateStatus();
  }
  if (ReadKeyboard() == kKeyF) {
    s.textFormat = Wrap16(-s.textFormat);
    UpdateStatus();
  }
  if (ReadKeyboard() == kKeyR) StepColour(s.textRed, s.redStep);
  if (ReadKeyboard() == kKeyG) StepColour(s.textGreen, s.greenStep);
  if (ReadKeyboard() == kKeyB) StepColour(s.textBlue, s.blueStep);
  if (s.colourChanged == 1) ApplyTextColour();
  s.colourChanged = 0;
  if (ReadKeyboard() == kEsc) LeaveViewer();
}

void ViewerProgram::LeaveViewer() {
  rt.CloseChannel(1);

  rt.SetScreenMode(0);
  rt.SetTextSize(80);
  rt.ClearScreen();

  rt.SetTextColour(11);
  rt.PrintTextLine("BRAXEL WISHES YOU...");
  rt.PrintTextLine("MUCH FUN WITH THE C00L DOS-PROMPT!!");
  rt.SetTextColour(3);
  rt.PrintTextLine("Lystran 0.9 - pre-release");

  vga::KeyboardIrqOn(io);
  rt.EndProgram();
}

}  // namespace viewer
