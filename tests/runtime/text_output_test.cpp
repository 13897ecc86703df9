// Text at the cursor: fit rule, pending wrap, tabs, control bytes, the line end and its scroll,
// numbers in a field, text mode attributes and standard output redirected to a file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pc/font.h"
#include "runtime/runtime_fixture.h"

namespace runtime_testing {
namespace {

using TextOutput = RuntimeTest;

// Rows and columns count from 1. Column 81 is the pending wrap: column 80 has been written, but
// the cursor has not yet gone to the next row.
struct Position {
  int row, column;
  friend bool operator==(Position, Position) = default;
};

// GoogleTest finds this through argument-dependent lookup and uses it in failure messages, so it
// has to stay in the namespace of Position.
void PrintTo(Position p, std::ostream* os) { *os << "(" << p.row << ", " << p.column << ")"; }

TEST_F(TextOutput, FitRuleMovesAStringThatWouldNotEndOnItsRow) {
  struct Case {
    int column;       // cursor column before; 81 = after 80 characters on row 5
    int length;       // of the string of 'x' printed then
    Position first;   // where its first character stands
    Position after;   // cursor afterwards
  };
  // The room left on a row is 81 - column. From column 60 that is 21, so 22 characters start on
  // row 6 and leave the cursor in column 23. From column 1 the string stays put whatever its
  // length: 100 characters put 80 on row 5 and 20 on row 6.
  const Case cases[] = {
      {1, 80, {5, 1}, {5, 81}},    // a whole row fits from column 1
      {1, 100, {5, 1}, {6, 21}},   // from column 1 nothing moves, it wraps instead
      {2, 79, {5, 2}, {5, 81}},    // exactly the room left
      {2, 80, {6, 1}, {6, 81}},    // one more: a line end first
      {60, 22, {6, 1}, {6, 23}},
      {81, 1, {6, 1}, {6, 2}},     // a pending wrap leaves no room at all
      {40, 0, {5, 40}, {5, 40}},   // nothing printed, nothing moved
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << ", length " << c.length);
    // A new boot for each case keeps the characters of the previous case out of the cells checked
    // below.
    BootGraphics();
    // The pending wrap is a state left by printing, so it is reached with 80 characters and not
    // with a cursor move.
    if (c.column == 81) {
      rt().MoveCursor(5, 1);
      rt().PrintText(std::string(80, 'a'));
    } else {
      rt().MoveCursor(5, c.column);
    }
    rt().PrintText(std::string(static_cast<std::size_t>(c.length), 'x'));
    EXPECT_EQ((Position{rt().row(), rt().column()}), c.after);
    if (c.length > 0) {
      EXPECT_EQ(CellChar(c.first.row, c.first.column), 'x');
      // No 'x' to the left proves that the string begins at this cell and not earlier. Column 1
      // has no left neighbour to look at.
      if (c.first.column > 1) { EXPECT_NE(CellChar(c.first.row, c.first.column - 1), 'x'); }
    }
  }
}

TEST_F(TextOutput, EightyCharactersAndALineEndMoveDownOneRow) {
  BootGraphics();
  rt().MoveCursor(3, 1);
  // The 80 characters leave a wrap pending and the line end uses it up. If both counted, the
  // cursor would be on row 5 and a blank row would follow.
  rt().PrintTextLine(std::string(80, 'A'));
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{4, 1}));
  rt().PrintText(std::string(80, 'B') + "C");  // the 81st character goes to the next row
  EXPECT_EQ(GraphicsRow(3), std::string(80, 'A'));
  EXPECT_EQ(GraphicsRow(4), std::string(80, 'B'));
  EXPECT_EQ(GraphicsRow(5, 1, 2), "C ");
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{5, 2}));
}

TEST_F(TextOutput, TabsRunToTheNextStopAndCanWrap) {
  struct Case {
    int before;       // characters printed in the same string before the tab, from column 1
    Position after;
  };
  // Stops are at columns 1, 9, 17 and so on. After 72 characters the tab starts in column 73 and
  // runs to 81, a pending wrap. After 80 the wrap comes first, and the tab covers columns 1 to 8
  // of row 6.
  const Case cases[] = {
      {0, {5, 9}}, {7, {5, 9}}, {8, {5, 17}}, {72, {5, 81}}, {79, {5, 81}}, {80, {6, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    BootGraphics();
    // Without this paint the check for blanks would also pass if the tab only moved the cursor.
    Paint(5, 15);
    Paint(6, 15);
    rt().MoveCursor(5, 1);
    rt().PrintText(std::string(static_cast<std::size_t>(c.before), 'x') + "\t");
    EXPECT_EQ((Position{rt().row(), rt().column()}), c.after);
    // The tab's columns are blanks that replace what stood there.
    const int tab_from = c.before % 80 + 1, tab_row = c.before < 80 ? 5 : 6;
    // With 7 characters before it the tab starts in column 8 and ends before column 9, so one
    // blank is compared. With 80 it starts in column 1 of row 6 and eight are compared.
    EXPECT_EQ(GraphicsRow(tab_row, tab_from, c.after.column - 1),
              std::string(static_cast<std::size_t>(c.after.column - tab_from), ' '));
  }
}

TEST_F(TextOutput, AStringOf79BytesWithATabRunsIntoTheNextRow) {
  BootGraphics();
  // Length and columns differ here: 79 bytes take 8 + 78 = 86 columns, so the last six characters
  // land on row 6.
  const std::string s = "\t" + std::string(78, 'y');
  ASSERT_EQ(rt().Length(s), 79);
  rt().MoveCursor(5, 1);
  rt().PrintText(s);
  EXPECT_EQ(GraphicsRow(5), std::string(8, ' ') + std::string(72, 'y'));
  EXPECT_EQ(GraphicsRow(6, 1, 7), "yyyyyy ");
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{6, 7}));
}

TEST_F(TextOutput, ControlBytesMoveTheCursorAsTheirTableSays) {
  struct Case {
    Position from;
    char byte;
    Position to;
  };
  // Carriage return and line feed each make a complete line end. 1Ch to 1Fh move right, left, up
  // and down. Right stops at the last column of row 29 and of row 30, while left from column 1
  // goes to the end of the row above, even from row 30. Up and down do nothing on row 30, and down
  // does not lead from row 29 into it.
  const Case cases[] = {
      {{5, 10}, '\r', {6, 1}},   {{5, 10}, '\n', {6, 1}},   {{5, 10}, '\x0b', {1, 1}},
      {{5, 10}, '\x1c', {5, 11}}, {{5, 80}, '\x1c', {6, 1}}, {{29, 80}, '\x1c', {29, 80}},
      {{30, 5}, '\x1c', {30, 6}}, {{30, 80}, '\x1c', {30, 80}}, {{5, 10}, '\x1d', {5, 9}},
      {{5, 1}, '\x1d', {4, 80}},  {{1, 1}, '\x1d', {1, 1}},    {{30, 1}, '\x1d', {29, 80}},
      {{5, 10}, '\x1e', {4, 10}}, {{1, 10}, '\x1e', {1, 10}},  {{30, 10}, '\x1e', {30, 10}},
      {{5, 10}, '\x1f', {6, 10}}, {{29, 10}, '\x1f', {29, 10}}, {{30, 10}, '\x1f', {30, 10}},
      {{5, 10}, '\x07', {5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(c.byte) << " at row "
                                    << c.from.row << ", column " << c.from.column);
    BootGraphics();
    rt().MoveCursor(c.from.row, c.from.column);
    // Only the difference is checked, so a beep from before the print cannot disturb the count.
    const auto beeps = machine().beeps();
    rt().PrintText(std::string(1, c.byte));
    EXPECT_EQ((Position{rt().row(), rt().column()}), c.to);
    EXPECT_EQ(machine().beeps() - beeps, c.byte == '\x07' ? 1u : 0u);
    EXPECT_EQ(GraphicsRow(c.from.row), std::string(80, ' ')) << "nothing is painted";
  }
}

TEST_F(TextOutput, LowControlBytesWithoutAnActionAreGlyphs) {
  BootGraphics();
  const pc::Font& font = testing_support::ConsoleFont();
  for (std::uint8_t b : std::initializer_list<std::uint8_t>{0x00, 0x01, 0x06, 0x08, 0x0e, 0x1b}) {
    SCOPED_TRACE(static_cast<int>(b));
    // Each byte is printed over the one before it, so its glyph must replace the old one
    // completely to match below.
    rt().MoveCursor(5, 10);
    rt().PrintText(std::string(1, static_cast<char>(b)));
    EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{5, 11}));
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(Plane(0, static_cast<std::uint32_t>((64 + k) * 80 + 9)),
                font.glyph(b)[static_cast<std::size_t>(k)]);
    }
  }
}

TEST_F(TextOutput, GlyphReplacesTheWholeCellInTheForegroundColour) {
  BootGraphics();
  EXPECT_EQ(rt().foreground(), 15);
  // The cell is filled before the letter is printed; reading back 'A' therefore requires the
  // pixels around the glyph to be cleared as well.
  Paint(5, 15);
  rt().SetTextColour(12);
  rt().MoveCursor(5, 3);
  rt().PrintText("A");
  EXPECT_EQ(CellChar(5, 3), 'A');
  EXPECT_EQ(CellColour(5, 3), 12);
  EXPECT_EQ(CellColour(5, 4), 15) << "the next cell is untouched";
}

TEST_F(TextOutput, FormFeedClearsTheTextWindowOnly) {
  BootGraphics();
  // The samples are the first, a middle and the last row of the text window, and row 30, which
  // lies outside it.
  for (int row : {1, 15, 29, 30}) Paint(row, 9);
  // The cursor starts away from the top left corner, so its final position must come from the form
  // feed.
  rt().MoveCursor(12, 12);
  rt().PrintText("\x0c");
  for (int row : {1, 15, 29}) EXPECT_EQ(CellColour(row, 40), 0) << row;
  EXPECT_EQ(CellColour(30, 40), 9);
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{1, 1}));
}

TEST_F(TextOutput, LineEndOnRow29ScrollsRows1To29AndKeepsRow30) {
  BootGraphics();
  rt().MoveCursor(1, 1);
  rt().PrintText("TOP");
  rt().MoveCursor(2, 1);
  rt().PrintText("SECOND");
  rt().MoveCursor(30, 1);
  rt().PrintText("BOTTOM");
  // The line is at y = 453 and one text row is 16 scan lines, so after the scroll it is expected
  // at y = 437. The pixel checked, x = 300, lies in column 38, clear of the text in columns 1 to
  // 4.
  rt().DrawLine(0, 28 * 16 + 5, 639, 28 * 16 + 5, 4);  // a line in row 29 moves with the text
  rt().MoveCursor(29, 1);
  rt().PrintTextLine("LAST");
  EXPECT_EQ(GraphicsRow(1, 1, 7), "SECOND ");
  EXPECT_EQ(GraphicsRow(28, 1, 4), "LAST");
  EXPECT_EQ(CellColour(29, 1), 0);
  EXPECT_EQ(Pixel(300, 27 * 16 + 5), 4);
  EXPECT_EQ(Pixel(300, 28 * 16 + 5), 0);
  EXPECT_EQ(GraphicsRow(30, 1, 7), "BOTTOM ");
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{29, 1}));
}

TEST_F(TextOutput, LineEndOnRow30GoesToRow29AndScrolls) {
  BootGraphics();
  rt().MoveCursor(29, 1);
  rt().PrintText("ABOVE");
  rt().MoveCursor(30, 1);
  // The text stays on row 30, but the line end scrolls the rows above it: "ABOVE" goes from row 29
  // to row 28 and the cursor takes the emptied row 29.
  rt().PrintTextLine("KEPT");
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{29, 1}));
  EXPECT_EQ(GraphicsRow(28, 1, 6), "ABOVE ");
  EXPECT_EQ(GraphicsRow(30, 1, 5), "KEPT ");
}

TEST_F(TextOutput, PrintNumberUsingRightAlignsInItsField) {
  struct Case {
    const char* format;
    std::int32_t value;
    std::string shown;
  };
  // The field is as wide as its number signs, and a minus sign takes one place. A number that is
  // too long is shown in full behind a percent sign: -10 needs three places, so "##" gives "%-10".
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {"###", 7, "  7"},         {"###", -12, "-12"},       {"###", 1234, "%1234"},
      {"###", 0, "  0"},         {"#", 2, "2"},             {"##", -5, "-5"},
      {"##", -10, "%-10"},       {"######", 11563, " 11563"}, {"######", 1234567, "%1234567"},
      {"###", -2147483647 - 1, "%-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    BootGraphics();
    rt().MoveCursor(5, 1);
    rt().PrintNumberUsing(c.format, c.value);
    const int width = static_cast<int>(c.shown.size());
    // One more column than the expected text is read, so a stray character after the number would
    // show.
    EXPECT_EQ(GraphicsRow(5, 1, width + 1), c.shown + " ");
    EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{5, width + 1}));
  }
}

TEST_F(TextOutput, PrintNumberUsingWrapsButKeepsNoFitRule) {
  BootGraphics();
  rt().MoveCursor(5, 79);
  // Two columns are left for three digits. A string would move to row 6 as a whole, but the number
  // is split between the rows.
  rt().PrintNumberUsing("###", 123);
  EXPECT_EQ(GraphicsRow(5, 79, 80), "12");
  EXPECT_EQ(CellChar(6, 1), '3');
  // The last argument asks for a line end after the number: the 4 goes to row 6, column 2, and the
  // cursor to row 7.
  rt().PrintNumberUsing("#", 4, true);
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{7, 1}));
}

TEST_F(TextOutput, TextModeUsesTheAttributeAndKeepsItsBackground) {
  BootGraphics();
  rt().SetScreenMode(0);
  rt().ClearScreen();
  rt().SetTextColour(11);
  rt().PrintTextLine("BRAXEL");
  rt().SetTextColour(20);  // 16 and up: blinking
  rt().PrintText("X");
  EXPECT_EQ(TextRow(1, 1, 7), "BRAXEL ");
  EXPECT_EQ(TextAttribute(1, 1), 0x0b);
  // Colour 20 is 16 + 4: the 16 becomes the blink bit 80h and the 4 stays as the foreground, which
  // gives 84h.
  EXPECT_EQ(TextAttribute(2, 1), 0x84);
  EXPECT_EQ(TextAttribute(2, 2), 0x07) << "the fill of the cleared screen";
  // The first clear ran before a colour was set and filled with 07h; this one takes over the
  // colour now in force, blink bit included.
  rt().ClearScreen();
  EXPECT_EQ(TextAttribute(25, 80), 0x84) << "the colour becomes the fill";
}

TEST_F(TextOutput, TextModeLineEndScrollsRows1To24) {
  BootGraphics();
  rt().SetScreenMode(0);
  rt().MoveCursor(2, 1);
  rt().PrintText("UP");
  // Row 25 plays the part that row 30 has in graphics mode: a line end on row 24 scrolls only what
  // is above it.
  rt().MoveCursor(25, 1);
  rt().PrintText("STAYS");
  rt().MoveCursor(24, 1);
  rt().PrintTextLine("END");
  EXPECT_EQ(TextRow(1, 1, 2), "UP");
  EXPECT_EQ(TextRow(23, 1, 3), "END");
  EXPECT_EQ(TextRow(24, 1, 3), "   ");
  EXPECT_EQ(TextRow(25, 1, 5), "STAYS");
  EXPECT_EQ((Position{rt().row(), rt().column()}), (Position{24, 1}));
}

TEST_F(TextOutput, RedirectedStandardOutputGetsTheBytesAndTheScreenNothing) {
  pc::MachineConfig config;
  config.stdout_sink = &StdoutFile("out.txt");
  Boot(config);
  EXPECT_FALSE(rt().console_output());
  rt().SetScreenMode(12);
  // The tab is written as blanks up to the next stop: two characters and six blanks reach column
  // 9, where the 'c' goes.
  rt().PrintText("ab\tc");
  rt().PrintTextLine("");
  rt().PrintText(std::string(79, 'x'));
  // The column is still counted while output is redirected, so the fit rule writes a CR LF pair
  // into the file.
  rt().PrintText("yz");  // does not fit in the one column left: a line end first
  // The bell byte goes into the file as it is and does not sound.
  rt().PrintText("\x07");
  EXPECT_EQ(GraphicsRow(1), std::string(80, ' '));
  EXPECT_EQ(machine().beeps(), 0u);
  EndProgram();
  PublishStdout();
  // Binary mode keeps the CR LF pairs as they were written, so they can be compared byte for byte.
  std::ifstream in(dir().path() / "out.txt", std::ios::binary);
  std::ostringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "ab      c\r\n" + std::string(79, 'x') + "\r\nyz\x07");
}

}  // namespace
}  // namespace runtime_testing
