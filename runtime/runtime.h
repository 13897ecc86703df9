// The run-time services a program stands on: screen and text output, strings, file input, the
// error trap and the program end. They run on the emulated PC through its video BIOS, DOS and the
// VGA graphics controller, and raise numbered run-time errors (errors.h) on failure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/strings.h"

namespace pc {
class Machine;
}

namespace rt {

class Runtime {
 public:
  static constexpr int kMaxChannels = 255;
  static constexpr std::size_t kChannelBuffer = 512;

  explicit Runtime(pc::Machine& machine);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  pc::Machine& machine() { return m_; }
  StringStore& store() { return store_; }

  // Start-up, before the program's first statement: DOS version check (below 2.0 end at once,
  // below 2.10 print the message and end), memory block resize, interrupt vectors taken over,
  // console check of standard output, Ctrl-Break checking off, start-up video mode noted.
  // A DOS that is too old ends the program here (DOS function 4Ch).
  void StartUp();

  // ---- Screen and text output ----
  void SetScreenMode(int mode);  // 12 (640x480x16) or 0 (80-column colour text)
  void SetTextSize(int columns, std::optional<int> rows = std::nullopt);
  void ClearScreen();
  void SetTextColour(int colour);
  void MoveCursor(int row, int column);  // 1-based
  void PrintText(std::string_view s);
  void PrintTextLine(std::string_view s);
  void PrintNumberUsing(std::string_view format, std::int32_t value, bool line_end = false);
  void SetPaletteColour(int attribute, std::int32_t colour);
  void DrawLine(int x1, int y1, int x2, int y2, int colour = -1, std::uint16_t style = 0xffff);

  // ---- Strings ----
  std::int16_t Length(std::string_view s) const;
  RtString LeftPart(std::string_view s, int n);
  RtString RightPart(std::string_view s, int n);
  RtString Blanks(int n);
  RtString Join(std::string_view a, std::string_view b);
  RtString Text(std::string_view s);  // a string made from a constant of the program
  void AssignString(RtString& target, std::string_view source);
  StringTable CreateStringTable(int lower, int upper);

  // ---- File input ----
  void OpenForInput(std::string_view name, int channel);
  void SelectChannel(int channel);
  void ReadItem(RtString& target);  // needs a selected channel; EndRead ends the statement
  void EndRead();
  void ReadLine(RtString& target);  // needs a selected channel; ends the statement itself
  std::int16_t AtEndOfFile(int channel);
  std::int32_t FileLength(int channel);
  void CloseChannel(int channel);

  // ---- Error trap and program end ----
  void InstallErrorTrap(std::string_view target);
  // The one dispatch of a caught run-time error: true when the trap takes it (the program then
  // continues at the target), false when it is not caught (inside the trap, or no target).
  bool TakeError(const RuntimeError& error);
  // An error that was not caught: message text and place on a new line, then the close-down.
  [[noreturn]] void UncaughtError(const RuntimeError& error);
  [[noreturn]] void EndProgram();

  // What an observer may ask after a run.
  std::optional<int> trapped() const { return trapped_; }
  bool inside_trap() const { return inside_trap_; }
  int row() const { return row_; }
  int column() const { return column_; }  // 81: a wrap is pending
  int foreground() const { return foreground_; }
  // False when standard output was found redirected to a file at start-up.
  bool console_output() const;

 private:
  struct Channel;
  struct Impl;

  // Text output.
  void PutByte(std::uint8_t ch);
  void PutGlyph(std::uint8_t ch);
  void LineEnd();
  void PlaceCursor();            // BIOS cursor to row_/column_
  void ClearRows(int last_row);  // rows 1..last_row blanked with the fill
  std::uint8_t Fill() const;
  int WindowBottom() const;
  void ConsoleByte(std::uint8_t ch);  // DOS direct console output

  // Files.
  Channel& OpenChannel(int channel, std::string_view where);
  Channel& SelectedChannel(std::string_view where);
  std::optional<std::uint8_t> NextByte(Channel& c, std::string_view where);  // file_services.cpp only
  std::optional<std::uint8_t> NextByteOrEnd(Channel& c, std::string_view where);
  void StoreRead(RtString& target, const std::string& bytes, std::string_view where);
  void DropChannel(int channel);

  // Lines.
  void DrawSpan(int y, int x_from, int x_to, std::uint8_t colour);
  void DrawStyled(int x1, int y1, int x2, int y2, std::uint8_t colour, std::uint16_t style);

  pc::Machine& m_;
  StringStore store_;
  std::optional<int> trapped_;
  bool inside_trap_ = false;
  std::string trap_target_;
  int row_ = 1, column_ = 1;
  int foreground_ = 7;
  std::unique_ptr<Impl> impl_;
};

struct ProgramOutcome {
  bool ended = false;          // returned to DOS
  int exit_code = 0;
  std::optional<int> trapped;  // the error number the error trap took, if any
};

// Runs a program on the machine the way DOS runs one: the run-time's start-up, then `body`, then
// the program end; an uncaught run-time error prints its message and ends the program. Returns
// when the program has returned to DOS. When the machine is switched off (pc::PowerOff) the run
// stops where it is and the outcome says it did not end.
ProgramOutcome RunProgram(pc::Machine& machine, const std::function<void(Runtime&)>& body);

}  // namespace rt
