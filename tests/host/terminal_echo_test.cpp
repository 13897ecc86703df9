/*
 * Builds text screens by hand and compares their terminal output byte for byte. Screen() lays rows
 * over a blank grey-on-black screen, and EchoText() turns that into plain or coloured lines. The
 * farewell screen goes through both forms.
 */
#include "host/common/terminal_echo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each text starts in column 0 and its attribute fills the whole row. Texts must fit in kColumns
// and the rows on the screen, as neither is checked.
host::TextScreen Screen(std::initializer_list<std::pair<std::string, std::uint8_t>> rows) {
  host::TextScreen s;
  s.text_mode = true;
  for (auto& row : s.chars) row.assign(host::TextScreen::kColumns, ' ');
  for (auto& a : s.attrs) a.fill(0x07);
  int r = 0;
  for (const auto& [text, attr] : rows) {
    s.chars[static_cast<std::size_t>(r)].replace(0, text.size(), text);
    s.attrs[static_cast<std::size_t>(r)].fill(attr);
    ++r;
  }
  return s;
}

const std::initializer_list<std::pair<std::string, std::uint8_t>> kFarewell = {
    {"BRAXEL WISHES YOU...", 0x0b},
    {"MUCH FUN WITH THE C00L DOS-PROMPT!!", 0x0b},
    {"Lystran 0.9 - pre-release", 0x03},
};

TEST(TerminalEcho, PlainRowsUpToTheLastNonBlankOne) {
  EXPECT_EQ(host::EchoText(Screen(kFarewell), false),
            "BRAXEL WISHES YOU...\nMUCH FUN WITH THE C00L DOS-PROMPT!!\nLystran 0.9 - pre-release\n");

  // Blank rows between text rows stay; NUL cells count as blank; CP437 becomes UTF-8.
  host::TextScreen s = Screen({{"A", 7}, {std::string("\0\0", 2), 7}, {"\x84\xc9\xcd\xbb \x01", 7}});
  EXPECT_EQ(host::EchoText(s, false), "A\n\n\xc3\xa4\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x98\xba\n");
  EXPECT_EQ(s.row_utf8(2), "\xc3\xa4\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x98\xba");
  EXPECT_EQ(s.row_utf8(1), "");

  EXPECT_EQ(host::EchoText(Screen({}), false), "");
}

TEST(TerminalEcho, ColoursFromTheAttributes) {
  EXPECT_EQ(host::EchoText(Screen(kFarewell), true),
            "\x1b[0;96mBRAXEL WISHES YOU...\x1b[0m\n"
            "\x1b[0;96mMUCH FUN WITH THE C00L DOS-PROMPT!!\x1b[0m\n"
            "\x1b[0;36mLystran 0.9 - pre-release\x1b[0m\n");

  // A colour change within a row; light grey on black is left to the terminal; backgrounds.
  host::TextScreen s = Screen({{"ab cd", 0x07}, {"x", 0x1e}});
  // Columns 3 and 4 are "cd". 0x0c is light red, code 91 on a terminal.
  s.attrs[0][3] = s.attrs[0][4] = 0x0c;
  // 0x1e is yellow (14) on blue (1). Terminals number blue 4, hence 93;44.
  EXPECT_EQ(host::EchoText(s, true),
            "\x1b[0mab \x1b[0;91mcd\x1b[0m\n"
            "\x1b[0;93;44mx\x1b[0m\n");
}

}  // namespace
