// A run-time started on a fresh virtual-clock machine, and ways to look at what it left on the
// screen: characters of mode-12h cells matched against the font, pixels, the text buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/common/folder_files.h"
#include "host/common/output_byte_sink.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "runtime/runtime.h"
#include "support/test_support.h"

namespace runtime_testing {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  }

  // Builds the machine and the run-time and runs the start-up.
  void Boot(pc::MachineConfig config = {}) {
    PowerOn(std::move(config));
    Start();
  }
  // The machine alone, as DOS has it before the program starts.
  pc::Machine& PowerOn(pc::MachineConfig config = {}) {
    config.files = &folder_;
    config.font = &testing_support::ConsoleFont();
    rt_.reset();
    machine_ = std::make_unique<pc::Machine>(config);
    return *machine_;
  }
  // A new output file of the scratch folder for a machine's redirected standard output (the
  // fixture keeps it as long as the machine); it is there to read once PublishStdout is called.
  pc::ByteSink& StdoutFile(const std::string& name) {
    stdout_sink_.reset();
    stdout_file_ = std::make_unique<host::OutputFile>(dir_.path() / name);
    stdout_sink_ = std::make_unique<host::OutputByteSink>(*stdout_file_);
    return *stdout_sink_;
  }
  void PublishStdout() { stdout_file_->publish(); }
  // The run-time and its start-up on the machine of PowerOn.
  void Start() {
    rt_ = std::make_unique<rt::Runtime>(*machine_);
    rt_->StartUp();
  }
  void BootGraphics() {
    Boot();
    rt().SetScreenMode(12);
  }

  rt::Runtime& rt() { return *rt_; }
  pc::Machine& machine() { return *machine_; }
  const testing_support::ScratchDir& dir() const { return dir_; }

  // The number of the run-time error `action` raises, or nullopt when it raises none.
  template <typename Action>
  static std::optional<int> ErrorOf(Action&& action) {
    try {
      action();
    } catch (const rt::RuntimeError& e) {
      return e.number();
    }
    return std::nullopt;
  }

  // EndProgram returns to DOS by the exit exception; this lets a test go on looking.
  void EndProgram() {
    try {
      rt().EndProgram();
    } catch (const pc::ProcessExit&) {
    }
  }

  std::uint8_t Plane(int p, std::uint32_t offset) const { return machine_->vga().plane(p)[offset]; }
  int Pixel(int x, int y) const;
  // The character in mode-12h cell (row, column), 1-based: '?' when the pixels are no glyph of
  // the font in one colour, ' ' for an empty cell.
  char CellChar(int row, int column) const;
  // The colour of the set pixels of a cell (0 when it has none).
  int CellColour(int row, int column) const;
  std::string GraphicsRow(int row, int first = 1, int last = 80) const;
  // 80x25 text mode: characters and attributes of the text buffer.
  std::string TextRow(int row, int first = 1, int last = 80);
  std::uint8_t TextAttribute(int row, int column);
  // Fills a mode-12h cell row with colour 15 bits so that a clear or scroll shows.
  void Paint(int row, std::uint8_t colour);

 private:
  testing_support::ScratchDir dir_;
  host::FolderFileSource folder_{dir_.path()};
  std::unique_ptr<host::OutputFile> stdout_file_;
  std::unique_ptr<host::OutputByteSink> stdout_sink_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<rt::Runtime> rt_;
};

}  // namespace runtime_testing
