// Start-up and program end, the error trap and the program runner.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/pic.h"
#include "runtime/runtime_fixture.h"

namespace runtime_testing {
namespace {

using Program = RuntimeTest;

// The handler addresses that vectors 08h and 09h must still hold after the start-up.
constexpr pc::FarPtr kDosTimer{0xf000, 0xfea5};
constexpr pc::FarPtr kDosKeyboard{0xf000, 0xe987};

TEST_F(Program, StartUpChecksTheDosVersion) {
  struct Case {
    std::uint8_t major, minor;
    bool runs;
    bool message;
  };
  // Version 1.25 ends silently, 2.0 ends with the message, and from 2.10 on the body runs.
  const Case cases[] = {
      {1, 25, false, false}, {2, 0, false, true}, {2, 10, true, false}, {5, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.major} << "." << int{c.minor});
    pc::MachineConfig config;
    config.dos_major = c.major;
    config.dos_minor = c.minor;
    // The machine is only powered on, because RunProgram does the start-up itself.
    pc::Machine& m = PowerOn(config);
    bool ran = false;
    const rt::ProgramOutcome outcome = rt::RunProgram(m, [&](rt::Runtime&) { ran = true; });
    EXPECT_EQ(ran, c.runs);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exit_code, 0);
    // Byte 94h is the o umlaut in code page 437. The message is 41 characters long, hence the 41
    // blanks expected when none is printed.
    EXPECT_EQ(TextRow(1, 1, 41), c.message ? "DOS 2.10 oder h\x94here Version erforderlich"
                                           : std::string(41, ' '));
    EXPECT_EQ(m.bios().cursor(0).row, c.message ? 1 : 0) << "the message ends its line";
    // A refused start must also leave the vectors and the Ctrl-Break flag as DOS had them.
    EXPECT_TRUE(m.dos().vectors_as_at_start());
    EXPECT_TRUE(m.dos().get_ctrl_break());
  }
}

TEST_F(Program, StartUpTakesOverItsVectorsAndCtrlBreakButNotTheKeyboardMask) {
  Boot();
  pc::Dos& dos = machine().dos();
  for (std::uint8_t v : std::initializer_list<std::uint8_t>{0x00, 0x04, 0x24}) {
    // The program's code begins 10h paragraphs, or 256 bytes, above its segment, behind the
    // program segment prefix, so this segment shows that the handler is the program's own.
    EXPECT_EQ(dos.get_vector(v).segment, pc::Dos::kProgramSegment + 0x10) << int{v};
  }
  EXPECT_NE(dos.get_vector(0x00), dos.get_vector(0x04));
  EXPECT_EQ(dos.get_vector(0x08), kDosTimer);
  EXPECT_EQ(dos.get_vector(0x09), kDosKeyboard);
  EXPECT_FALSE(dos.get_ctrl_break());
  // A set bit masks its IRQ. B8h is 1011 1000 in binary, so IRQ0 and IRQ1, timer and keyboard,
  // stay enabled.
  EXPECT_EQ(machine().pic().mask(), 0xb8);
  EXPECT_TRUE(rt().console_output());
}

TEST_F(Program, EndProgramGivesEverythingBackAndKeepsAMatchingScreen) {
  for (bool irq0_masked : {false, true}) {
    SCOPED_TRACE(irq0_masked);
    // PowerOn and Start are called apart here so that the prompt's cursor shape is set before the
    // start-up runs.
    pc::Machine& m = PowerOn();
    m.bios().set_cursor_shape(0x06, 0x07);  // the prompt's cursor
    Start();
    dir().write("doc.txt", "x");
    rt().OpenForInput("doc.txt", 1);
    rt().SetScreenMode(12);
    // Back in text mode the screen matches the one at the start, so the end must not set the mode
    // again and wipe the text.
    rt().SetScreenMode(0);
    rt().ClearScreen();
    rt().SetTextColour(11);
    rt().PrintTextLine("FAREWELL");
    // What the program did to the mask register is its own; only IRQ0 is borrowed, and put back.
    const auto mask = static_cast<std::uint8_t>(0xba | (irq0_masked ? 0x01 : 0x00));
    // The mask is BAh or BBh. The two runs differ in bit 0 alone, which shows that IRQ0 is put
    // back as found and not simply enabled.
    m.out8(pc::Pic::kMaskPort, mask);
    EXPECT_THROW(rt().EndProgram(), pc::ProcessExit);
    EXPECT_EQ(m.dos().exit_code(), 0);
    EXPECT_TRUE(m.dos().vectors_as_at_start());
    EXPECT_TRUE(m.dos().get_ctrl_break());
    EXPECT_EQ(m.pic().mask(), mask);
    EXPECT_EQ(TextRow(1, 1, 8), "FAREWELL") << "the screen is left as it is";
    EXPECT_EQ(TextAttribute(1, 1), 0x0b);
    const pc::CursorState cursor = m.bios().cursor(0);
    EXPECT_EQ(cursor.start_line, 0x06);
    EXPECT_EQ(cursor.end_line, 0x07);
  }
}

TEST_F(Program, EndProgramSetsTheStartUpModeAgainWhenTheScreenDiffers) {
  Boot();
  // The program ends while still in mode 12h, so the start-up mode has to be set again, which also
  // clears the text.
  rt().SetScreenMode(12);
  rt().PrintText("GONE");
  EndProgram();
  EXPECT_EQ(machine().bios().current_mode(), 0x03);
  EXPECT_EQ(machine().bios().text_rows(), 25);
  EXPECT_EQ(TextRow(1, 1, 4), "    ");
}

TEST_F(Program, TheTrapTakesTheFirstErrorOnly) {
  Boot();
  const rt::RuntimeError first(53, "OpenForInput"), second(62, "ReadItem");
  EXPECT_FALSE(rt().TakeError(first)) << "no trap installed";
  EXPECT_FALSE(rt().trapped().has_value());

  rt().InstallErrorTrap("LeaveViewer");
  dir().write("doc.txt", "a,b");
  rt().OpenForInput("doc.txt", 1);
  // Starts a read statement and leaves it open, so that TakeError has one to drop.
  rt().SelectChannel(1);
  EXPECT_TRUE(rt().TakeError(first));
  EXPECT_TRUE(rt().inside_trap());
  EXPECT_EQ(rt().trapped(), 53);
  rt::RtString item;
  EXPECT_EQ(ErrorOf([&] { rt().ReadItem(item); }), 52) << "the pending read was dropped";
  rt().SelectChannel(1);
  rt().ReadItem(item);
  EXPECT_EQ(item.view(), "a") << "the channel keeps its position";

  // Inside the trap a further error is refused and the recorded number stays 53, which leaves the
  // caller to let it end the program.
  EXPECT_FALSE(rt().TakeError(second));
  EXPECT_EQ(rt().trapped(), 53);
}

TEST_F(Program, AnErrorInsideTheTrapIsReportedAndEndsTheProgram) {
  pc::Machine& m = PowerOn();
  bool reached_target = false, after_second = false;
  const rt::ProgramOutcome outcome = rt::RunProgram(m, [&](rt::Runtime& r) {
    r.InstallErrorTrap("LeaveViewer");
    try {
      r.OpenForInput("missing.txt", 1);
    } catch (const rt::RuntimeError& e) {
      // TakeError gives true for the first error, so the body goes on below as the trap's target
      // would.
      if (!r.TakeError(e)) throw;
    }
    reached_target = true;
    r.MoveCursor(3, 1);
    r.PrintText("IN TARGET");
    // Raises an error with the trap already entered. Nothing in the body catches it, so it reaches
    // RunProgram, which prints the message and ends the program.
    r.Blanks(-1);
    after_second = true;
  });
  EXPECT_TRUE(reached_target);
  EXPECT_FALSE(after_second);
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.trapped, 53);
  EXPECT_EQ(TextRow(3, 1, 9), "IN TARGET");
  // The text on row 3 is not ended, so the message starts on a new line, row 4. Byte 84h is the a
  // umlaut; the message has 38 characters and two blanks fill the 40 compared.
  EXPECT_EQ(TextRow(4, 1, 40), "Unzul\x84ssiger Funktionsaufruf in Blanks" + std::string(2, ' '));
  EXPECT_TRUE(m.dos().vectors_as_at_start());
}

TEST_F(Program, AnUncaughtErrorGoesToRedirectedOutputToo) {
  pc::MachineConfig config;
  // The sink must exist before the machine, whose configuration keeps a pointer to it.
  config.stdout_sink = &StdoutFile("out.txt");
  pc::Machine& m = PowerOn(config);
  const rt::ProgramOutcome outcome =
      rt::RunProgram(m, [](rt::Runtime& r) { r.OpenForInput("none.txt", 1); });
  EXPECT_TRUE(outcome.ended);
  // No trap was installed, so the error ends the program without being recorded as trapped.
  EXPECT_FALSE(outcome.trapped.has_value());
  PublishStdout();
  // Binary mode keeps the CR LF pairs as they were written.
  std::ifstream in(dir().path() / "out.txt", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "\r\nDatei nicht gefunden in OpenForInput\r\n");
}

TEST_F(Program, ABodyThatReturnsEndsTheProgramAndPowerOffStopsQuietly) {
  pc::Machine& m = PowerOn();
  rt::ProgramOutcome outcome = rt::RunProgram(m, [](rt::Runtime& r) { r.SetScreenMode(12); });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(m.bios().current_mode(), 0x03);

  // PowerOn destroys the machine before it, so m must not be used from here on.
  pc::Machine& off = PowerOn();
  outcome = rt::RunProgram(off, [](rt::Runtime&) { throw pc::PowerOff{}; });
  // Switching off is not a program end: the outcome stays not ended and DOS sees no termination.
  EXPECT_FALSE(outcome.ended);
  EXPECT_FALSE(off.dos().terminated());
}

}  // namespace
}  // namespace runtime_testing
