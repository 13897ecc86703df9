// The viewer's routines over ViewerState. Each file of this folder holds one part of the program:
// main_sequence.cpp (start-up, key loop, LeaveViewer), text_store.cpp, screen_frame.cpp,
// status_panel.cpp, page_turn.cpp, text_colour.cpp.
#pragma once

#include <cstdint>

#include "pc/ports.h"
#include "runtime/runtime.h"
#include "viewer/viewer.h"
#include "viewer/viewer_state.h"

namespace pc {
class Machine;
}

namespace viewer {

// Scan codes (set 1 make codes) the key loop compares with.
inline constexpr std::uint8_t kCursorUp = 0x48;
inline constexpr std::uint8_t kCursorDown = 0x50;
inline constexpr std::uint8_t kKeypadPlus = 0x4e;
inline constexpr std::uint8_t kKeypadMinus = 0x4a;
inline constexpr std::uint8_t kKeyF = 0x21;
inline constexpr std::uint8_t kKeyR = 0x13;
inline constexpr std::uint8_t kKeyG = 0x22;
inline constexpr std::uint8_t kKeyB = 0x30;
inline constexpr std::uint8_t kEsc = 0x01;

inline constexpr std::uint16_t kPicMask = pc::kPicMask;
inline constexpr std::uint16_t kKeyboardData = pc::kKbcData;
inline constexpr std::uint16_t kCrtcIndex = pc::kCrtcIndex;
inline constexpr std::uint16_t kCrtcData = pc::kCrtcData;
inline constexpr std::uint8_t kStartAddressHigh = pc::kCrtcStartAddressHigh;
inline constexpr std::uint8_t kStartAddressLow = pc::kCrtcStartAddressLow;

inline constexpr int kRowsPerPage = 19;
inline constexpr int kRowWidth = 79;

class ViewerProgram {
 public:
  ViewerProgram(rt::Runtime& runtime, const DocumentCheck& check);
  [[noreturn]] void Run();

  const ViewerState& state() const { return s; }

 private:
  [[noreturn]] void MainSequence();
  [[noreturn]] void KeyLoop();
  void KeyLoopPass();
  [[noreturn]] void LeaveViewer();
  void OpenTestAndLoad();  // text store and integrity test
  void ComposeScreen();    // screen frame and display window
  void DrawStatus();
  void UpdateStatus();
  void TurnPage();
  void StepColour(std::int16_t& component, std::int16_t& step);
  void ApplyTextColour();

  std::uint8_t ReadKeyboard();
  void WriteDisplayStart();
  // The LineTable entry of a page row; rows beyond the table show as empty rows.
  std::string_view PageLine(int index) const;

  rt::Runtime& rt;
  pc::Machine& io;
  DocumentCheck check;
  ViewerState s;
};

}  // namespace viewer
