// A person's text made into a document: the bytes it becomes, the lines it keeps, and the
// integrity pair, read as the build reads it and accepted by the program itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/document/cp437_conversion.h"
#include "host/document/document_prep.h"
#include "pc/kbc.h"
#include "reliability/viewer_watch.h"
#include "support/test_support.h"
#include "viewer/document_check.h"

namespace {

using document_prep::PreparedDocument;
using document_prep::PreparedText;
using document_prep::SourceEncoding;

// The span only points into the string, so it must not outlive it. A temporary argument lasts to
// the end of the full expression, long enough for a call that returns its own copy.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

PreparedText Text(const std::string& input) { return document_prep::PrepareText(Bytes(input)); }

// Splits at each CR LF and demands one after the last line too. "a\r\n\r\nb\r\n" gives three
// lines, the middle one empty; an empty document gives none. An unfinished tail is reported as a
// failure and left out of the result.
std::vector<std::string> LinesOf(const std::string& document) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < document.size();) {
    const std::size_t end = document.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the document's last line has no CR LF";
      break;
    }
    lines.push_back(document.substr(start, end - start));
    // Steps over both bytes of the line end.
    start = end + 2;
  }
  return lines;
}

// The line end is a parameter so that a count can be tested with CR as well as LF.
std::string Numbered(int count, char end = '\n') {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

// Every line is short enough for a page row and holds nothing the program would act on.
void ExpectShowable(const PreparedText& text) {
  for (const std::string& line : LinesOf(text.bytes)) {
    // The width is checked in bytes, which is right because each byte of a prepared document takes
    // one column.
    EXPECT_LE(line.size(), document_prep::kLineWidth) << line;
    for (char c : line) {
      EXPECT_FALSE(document_prep::IsActedOn(static_cast<std::uint8_t>(c)))
          << "byte " << static_cast<int>(static_cast<std::uint8_t>(c)) << " in " << line;
    }
  }
}

// Each row of the table checks three things: the exact bytes, the encoding that was recognised,
// and that the result can be shown. The last check runs on the output itself, so a wrong
// expectation containing an acted-on byte would fail as well.
TEST(PrepareText, GivesTheBytesThePageShows) {
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
    // Rows that leave this out assert plain ASCII, which includes input holding control bytes
    // below 0x80.
    SourceEncoding encoding = SourceEncoding::kAscii;
  };
  // Exactly one full row. The wrapping cases add a letter, a blank with more text, or only blanks
  // to it, to test both sides of the limit.
  const std::string x79(79, 'x');
  // Literals are split after an escape when a hex digit follows: "\x9f" "e" is two characters,
  // while "\x9fe" would be one escape too large for a char. Strings with a zero byte pass their
  // length, 19 or 5, because the constructor would otherwise stop at the zero. Tab stops lie every
  // eight columns of output, not of input: a one-character ellipsis becomes three dots, so the tab
  // after it adds five blanks.
  const Case cases[] = {
      // Line ends.
      {"LF", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"lone CR", "one\rtwo", "one\r\ntwo\r\n"},
      {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"mixed, empty lines kept", "a\r\n\nb\r\rc", "a\r\n\r\nb\r\n\r\nc\r\n"},
      {"LF then CR is two ends", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"only a line end", "\n", "\r\n"},
      {"empty", "", ""},
      // UTF-8.
      {"accents", "Gr\xc3\xbc\xc3\x9f" "e, caf\xc3\xa9, \xc3\x86r\xc3\xb8, na\xc3\xafve, \xc3\x91",
       "Gr\x81\xe1" "e, caf\x82, \x92ro, na\x8bve, \xa5\r\n", SourceEncoding::kUtf8},
      {"accents code page 437 lacks: the letter", "\xc5\x81\xc3\xb3" "d\xc5\xba \xc5\xa1 \xc3\x81 \xe1\xbb\x9d",
       "L\xa2" "dz s A \x95\r\n", SourceEncoding::kUtf8},
      {"decomposed accents composed", "e\xcc\x81t\xc3\xa9 n\xcc\x83 x\xcc\x81 o\xcc\x81\xcc\x81",
       "\x82t\x82 \xa4 x \xa2\r\n", SourceEncoding::kUtf8},
      {"box drawing",
       "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\n\xe2\x94\x82 "
       "\xe2\x95\x91\n\xe2\x95\x9a\xe2\x95\x90\xe2\x95\x9d",
       "\xda\xc4\xbf\r\n\xb3 \xba\r\n\xc8\xcd\xbc\r\n", SourceEncoding::kUtf8},
      {"heavy and rounded boxes", "\xe2\x95\xad\xe2\x94\x81\xe2\x94\xb3\xe2\x95\xae \xe2\x94\x84",
       "\xda\xcd\xcb\xbf \xc4\r\n", SourceEncoding::kUtf8},
      {"shades and blocks", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88\xe2\x96\x80",
       "\xb0\xb1\xb2\xdb\xdf\r\n", SourceEncoding::kUtf8},
      {"Greek and mathematics",
       "\xce\xb1\xc2\xb1\xce\xb2\xe2\x89\xa4\xe2\x88\x9e\xce\xa3\xc2\xb2\xe2\x88\x9a\xe2\x89\xa0",
       "\xe0\xf1\xe1\xf3\xec\xe4\xfd\xfb!=\r\n", SourceEncoding::kUtf8},
      {"byte-order mark dropped", "\xef\xbb\xbfhi\n", "hi\r\n", SourceEncoding::kUtf8},
      {"typographic punctuation",
       "\xe2\x80\x9cso\xe2\x80\x9d \xe2\x80\x93 \xe2\x80\x98it\xe2\x80\x99s\xe2\x80\x99 \xe2\x80\x94 "
       "wait\xe2\x80\xa6 x\xe2\x88\x92y \xe2\x82\xac" "5",
       "\"so\" - 'it's' -- wait... x-y EUR5\r\n", SourceEncoding::kUtf8},
      {"spaces: no-break kept as code page 437 has it, others blank, zero-width gone",
       "a\xc2\xa0" "b\xe2\x80\x89" "c\xe2\x80\x8b" "d\xc2\xad" "e", "a\xff" "b cde\r\n",
       SourceEncoding::kUtf8},
      {"glyphs of bytes the program acts on",
       "\xe2\x80\xa2 \xe2\x86\x92 \xe2\x99\xaa \xe2\x96\xb2\xe2\x96\xbc \xe2\x99\x82 \xe2\x88\x9f "
       "\xe2\x97\x99",
       "\xf9 -> \x0e ^v ? \xc0 \x08\r\n", SourceEncoding::kUtf8},
      {"glyphs of bytes the program draws", "\xe2\x98\xba\xe2\x99\xa5\xe2\x86\x90\xe2\x8c\x82",
       "\x01\x03\x1b\x7f\r\n", SourceEncoding::kUtf8},
      {"no stand-in: one ? per character",
       "\xe6\x97\xa5\xe6\x9c\xac \xe2\x9d\xa4\xef\xb8\x8f \xd0\x96", "?? ? ?\r\n",
       SourceEncoding::kUtf8},
      {"line separators", "a\xe2\x80\xa8" "b\xc2\x85" "c", "a\r\nb\r\nc\r\n", SourceEncoding::kUtf8},
      // Anything else is code page 437 already.
      {"code page 437 bytes", "\x82t\x82 \xc9\xcd\xbb \xb0\xb1\xb2 \xe0\xe1",
       "\x82t\x82 \xc9\xcd\xbb \xb0\xb1\xb2 \xe0\xe1\r\n", SourceEncoding::kCp437},
      {"one invalid sequence makes it code page 437", "caf\xc3\xa9 \x82", "caf\xc3\xa9 \x82\r\n",
       SourceEncoding::kCp437},
      {"a cut-off sequence in a whole file", "caf\xc3", "caf\xc3\r\n", SourceEncoding::kCp437},
      {"overlong form", "\xc0\xaf", "\xc0\xaf\r\n", SourceEncoding::kCp437},
      {"surrogate", "\xed\xa0\x80", "\xed\xa0\x80\r\n", SourceEncoding::kCp437},
      // Bytes the program acts on.
      {"control bytes",
       std::string("a\x07" "b\x0b" "c\x0c" "d\x1a" "e\x1c" "f\x1d" "g\x1e" "h\x1f" "i\0j", 19),
       "a\xf9" "b c d\x10" "e\xc0" "f-g^hvi j\r\n"},
      {"control characters in UTF-8 alike", std::string("\xc3\xa9\x07\x1a\0", 5),
       "\x82\xf9\x10 \r\n", SourceEncoding::kUtf8},
      {"control bytes the program draws", "\x01\x08\x0e\x1b\x7f", "\x01\x08\x0e\x1b\x7f\r\n"},
      {"Ctrl-Z ending the file dropped", "end\r\n\x1a\x1a", "end\r\n"},
      {"Ctrl-Z inside", "a\x1a" "b\r\n\x1a", "a\x10" "b\r\n"},
      // Tabs.
      {"tab", "a\tb", "a       b\r\n"},
      {"tab at a stop", "12345678\tx", "12345678        x\r\n"},
      {"tabs in a row", "\t\tx", std::string(16, ' ') + "x\r\n"},
      {"tab after a converted character", "\xc3\xa9\tx", "\x82       x\r\n", SourceEncoding::kUtf8},
      {"tab after a stand-in of three", "\xe2\x80\xa6\tx", "...     x\r\n", SourceEncoding::kUtf8},
      // Wrapping.
      {"79 characters stay", x79, x79 + "\r\n"},
      {"80 without a blank", x79 + "y", x79 + "\r\ny\r\n"},
      {"at the last blank", std::string(75, 'a') + " " + std::string(10, 'b'),
       std::string(75, 'a') + "\r\n" + std::string(10, 'b') + "\r\n"},
      {"a blank right after column 79", x79 + " yz", x79 + "\r\nyz\r\n"},
      {"the blanks at the wrap go", std::string(75, 'a') + std::string(10, ' ') + "b",
       std::string(75, 'a') + "\r\nb\r\n"},
      {"trailing blanks past column 79 go", x79 + "     ", x79 + "\r\n"},
      {"indent before a long word: not a place to wrap", "    " + std::string(100, 'x'),
       "    " + std::string(75, 'x') + "\r\n" + std::string(25, 'x') + "\r\n"},
      {"a stand-in split by the wrap", std::string(78, 'a') + "\xe2\x80\xa6",
       std::string(78, 'a') + ".\r\n..\r\n", SourceEncoding::kUtf8},
      {"tabs past column 79", std::string(10, '\t') + "x",
       std::string(79, ' ') + "\r\n" + std::string(1, ' ') + "x\r\n"},
  };
  for (const Case& c : cases) {
    // Names the row in every failure below, including those raised inside ExpectShowable.
    SCOPED_TRACE(c.what);
    const PreparedText text = Text(c.input);
    EXPECT_EQ(text.bytes, c.expected);
    EXPECT_EQ(text.encoding, c.encoding);
    ExpectShowable(text);
  }
}

TEST(PrepareText, WrapsA319CharacterLineIntoWholeWords) {
  // Words of nine letters: a blank falls on column 80 each time, so every row is eight words.
  std::string line, row;
  for (int i = 0; i < 32; ++i) line += std::string(9, static_cast<char>('a' + i % 26)) + " ";
  // 32 words of nine letters, each with a blank, make 320 characters; without the last blank 319
  // remain.
  line.pop_back();
  ASSERT_EQ(line.size(), 319u);
  const PreparedText text = Text(line + "\n");
  const std::vector<std::string> rows = LinesOf(text.bytes);
  ASSERT_EQ(rows.size(), 4u);
  // Each row takes 79 characters and the blank after them is dropped, so row r starts at r * 80:
  // 0, 80, 160 and 240, the last one ending at 318.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(rows[r], line.substr(static_cast<std::size_t>(r) * 80, 79));
  // Lines are counted after wrapping: one line of input counts as four.
  EXPECT_EQ(text.file_lines, 4u);

  // Without a blank it is cut after every 79th character.
  const std::string q79(79, 'q');
  // No blank is dropped here, so the cuts fall at multiples of 79: 4 * 79 = 316, which leaves
  // three characters for a fifth row.
  EXPECT_EQ(Text(std::string(319, 'q')).bytes,
            q79 + "\r\n" + q79 + "\r\n" + q79 + "\r\n" + q79 + "\r\nqqq\r\n");
}

// A property check over 300 random lines: whatever the wrap does, the non-blank characters must
// come out complete and in order, each row must be showable, and no row may consist of blanks
// only.
TEST(PrepareText, LosesNoCharacterButTheBlanksAtAWrap) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(20240601);
  // Gives 0 to n - 1; n must be at least 1, since the remainder by zero is undefined.
  const auto below = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
  };
  for (int round = 0; round < 300; ++round) {
    // Up to three blanks of indent, so that wrapping is also tried on lines that do not start with
    // a word.
    std::string line(static_cast<std::size_t>(below(4)), ' ');
    // At 400 characters or more the line needs several rows, so each round passes through the wrap
    // repeatedly.
    while (line.size() < 400) {
      // Words are usually 1 to 12 letters, but one in ten is drawn from 1 to 120. Those over 79
      // cannot fit a row and force a cut inside the word.
      line += std::string(static_cast<std::size_t>(1 + below(below(10) == 0 ? 120 : 12)),
                          static_cast<char>('a' + below(26)));
      // below(1) is always 0, so seven gaps in eight are a single blank; the rest are 1 to 6,
      // giving the wrap runs of blanks to drop. The line therefore also ends in blanks.
      line += std::string(static_cast<std::size_t>(1 + below(below(8) == 0 ? 6 : 1)), ' ');
    }
    const PreparedText text = Text(line + "\n");
    SCOPED_TRACE(line);
    ExpectShowable(text);
    // Blanks are left out on both sides because the wrap may drop them. Comparing the rest as one
    // string still catches a lost, doubled or reordered letter.
    std::string kept, given;
    for (const std::string& row : LinesOf(text.bytes)) {
      EXPECT_NE(row.find_first_not_of(' '), std::string::npos) << "a row of blanks only";
      std::copy_if(row.begin(), row.end(), std::back_inserter(kept),
                   [](char c) { return c != ' '; });
    }
    std::copy_if(line.begin(), line.end(), std::back_inserter(given),
                 [](char c) { return c != ' '; });
    EXPECT_EQ(kept, given);
    // 501 rows would be the limit for the shown part, but a line of this size stays far below it,
    // so both counts must agree.
    EXPECT_EQ(text.file_lines, LinesOf(text.bytes).size());
  }
}

// The limit applies to rows after wrapping, while file_lines goes on counting past it. The cases
// lie at the limit, one above it and far above it, and the note has to be empty when nothing was
// left out.
TEST(PrepareText, KeepsTheFirst501LinesAndCountsThemAll) {
  struct Case {
    const char* what;
    std::string input;
    bool whole_file;
    std::size_t file_lines;
    std::string note;
  };
  std::string wide;  // 300 lines that wrap into three rows each
  for (int i = 0; i < 300; ++i) {
    // Two words need 60 + 1 + 60 = 121 columns, so each word gets its own row, and 300 lines
    // become 900 rows.
    wide += std::string(60, 'w') + " " + std::string(60, 'v') + " " + std::string(60, 'u') + "\n";
  }
  const Case cases[] = {
      {"1200 lines", Numbered(1200), true, 1200, "showing the first 501 of 1200 lines"},
      {"501 lines", Numbered(501), true, 501, ""},
      {"502 lines", Numbered(502, '\r'), true, 502, "showing the first 501 of 502 lines"},
      {"counted once wrapped", wide, true, 900, "showing the first 501 of 900 lines"},
      {"the start of a longer file", Numbered(600), false, 600,
       "showing the first 501 lines of a longer file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PreparedText text = document_prep::PrepareText(Bytes(c.input), c.whole_file);
    EXPECT_EQ(text.file_lines, c.file_lines);
    // Written as a number rather than taken from the code under test, so a changed limit shows up
    // here.
    EXPECT_EQ(text.shown_lines, std::min<std::size_t>(c.file_lines, 501));
    EXPECT_EQ(text.whole_file, c.whole_file);
    // When only the start of a file was read its total is unknown, so the note speaks of a longer
    // file instead of giving a count.
    EXPECT_EQ(document_prep::ShownLinesNote(text), c.note);
    const std::vector<std::string> rows = LinesOf(text.bytes);
    // Stops the test here on a mismatch, because front() and back() below need at least one row.
    ASSERT_EQ(rows.size(), text.shown_lines);
    if (c.input.starts_with("line")) {
      EXPECT_EQ(rows.front(), "line 1");
      EXPECT_EQ(rows.back(), "line " + std::to_string(text.shown_lines));
    }
  }
}

TEST(PrepareText, TheStartOfAFileIsNotItsEnd) {
  // A UTF-8 sequence cut by the end of what was read does not make the file code page 437, and
  // a Ctrl-Z there is not the file's last byte.
  const std::string start = "caf\xc3\xa9 x\xe2\x94";
  // The input ends in the first two bytes of a three-byte sequence. They are dropped, and the
  // complete sequence before them still becomes 0x82.
  const PreparedText cut = document_prep::PrepareText(Bytes(start), false);
  EXPECT_EQ(cut.encoding, SourceEncoding::kUtf8);
  EXPECT_EQ(cut.bytes, "caf\x82 x\r\n");
  // In a whole file this Ctrl-Z would be dropped as the end mark; here it is drawn as 0x10.
  EXPECT_EQ(document_prep::PrepareText(Bytes("a\x1a"), false).bytes, "a\x10\r\n");
}

TEST(PrepareText, ABinaryFileIsShownAsItsBytes) {
  std::mt19937 random(7);
  std::string binary(64 * 1024, '\0');
  // Random bytes soon contain sequences that UTF-8 forbids, which is why the file must be taken as
  // code page 437.
  for (char& c : binary) c = static_cast<char>(random());
  const PreparedText text = Text(binary);
  EXPECT_EQ(text.encoding, SourceEncoding::kCp437);
  EXPECT_EQ(text.shown_lines, 501u);
  ExpectShowable(text);
  // The bytes the program draws stay where they were: the first line is the file's first bytes
  // up to the first line end, tab or byte it acts on.
  const std::string first = LinesOf(text.bytes).front();
  // Counts the leading bytes that have to come through unchanged, at most one row of 79.
  std::size_t same = 0;
  while (same < 79 && !document_prep::IsActedOn(static_cast<std::uint8_t>(binary[same]))) ++same;
  EXPECT_EQ(first.substr(0, same), binary.substr(0, same));
}

// The build's tool, run on the document written to a file: the total of its first `items` items.
struct ToolAnswer {
  // -1 until the command's own status replaces it.
  int status = -1;
  // Kept as the text found in the header; empty when the header does not define a total, so it can
  // never equal an expected number.
  std::string total;
  std::string err;
};

// Writes the document to a scratch folder, lets the tool generate its header there, and reads the
// total out of that header. A failing tool is not a test failure at this point: some callers
// expect it to refuse, so they judge status and err themselves.
ToolAnswer ItemTotalOf(const std::string& document, int items) {
  testing_support::ScratchDir dir;
  const auto file = dir.write("document.txt", document);
  const auto header = dir.path() / "check.h";
  const auto run =
      testing_support::RunCommand(std::string(LYSTRAN_ITEM_TOTAL) + " '" + file.string() + "' " +
                                  std::to_string(items) + " '" + header.string() + "'");
  ToolAnswer answer{run.status, "", run.err};
  std::smatch m;
  const std::string text = testing_support::ReadFile(header);
  if (std::regex_search(text, m, std::regex("#define LYSTRAN_CHECK_TOTAL (-?[0-9]+)"))) {
    answer.total = m[1];
  }
  return answer;
}

// The same size and seed give the same bytes each time, so a failing case can be repeated.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

PreparedDocument Prepare(const std::string& input) {
  return document_prep::PrepareDocument(Bytes(input));
}

// The pair is computed twice, by the preparation and by the build's tool reading the prepared
// bytes from a file, and the two must agree. A difference would mean that the two read items
// differently.
TEST(IntegrityPair, IsWhatTheBuildToolComputesForThePreparedDocument) {
  const std::string shipped = testing_support::ReadFile(LYSTRAN_DOCUMENT_FILE);
  ASSERT_FALSE(shipped.empty());
  std::string utf8;
  for (int i = 0; i < 60; ++i) {
    // Quotes and commas decide where an item ends, so these lines mix typographic and plain ones.
    // The dashes grow by three a line, up to 177, which makes the later lines wrap.
    utf8 += "\xe2\x80\x9c" "Caf\xc3\xa9 " + std::to_string(i) + ",\xe2\x80\x9d she said, \"to go\", and\tleft " +
            std::string(static_cast<std::size_t>(i * 3), '-') + "\n";
  }
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {
      {"the shipped document", shipped},
      {"UTF-8 with quotes, commas, tabs and long lines", utf8},
      {"1200 lines", Numbered(1200)},
      {"random bytes", RandomBytes(20000, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PreparedDocument prepared = Prepare(c.input);
    // Each input here has at least the usual number of items, so the count must not be lowered.
    EXPECT_EQ(prepared.check.items, LYSTRAN_CHECK_ITEMS);
    const ToolAnswer tool = ItemTotalOf(prepared.bytes, prepared.check.items);
    // Checked first, with the tool's own message, since the total of a failed run says nothing.
    ASSERT_EQ(tool.status, 0) << tool.err;
    EXPECT_EQ(tool.total, std::to_string(prepared.check.total));
  }
  // Prepared, the shipped document keeps the pair built in (only a line past row width, far
  // after the items the test reads, wraps).
  EXPECT_EQ(Prepare(shipped).check.total, LYSTRAN_CHECK_TOTAL);
}

TEST(IntegrityPair, ADocumentOfFewerItemsIsReadToItsLastItem) {
  const PreparedDocument few = Prepare("one\ntwo, three\n\"four, five\"\n");
  EXPECT_EQ(few.check.items, 4);
  // The total is the sum of the item lengths: "one", "two", "three" without its leading blank, and
  // "four, five" as one item, its comma included and its quotes not.
  EXPECT_EQ(few.check.total, 3 + 3 + 5 + 10);
  // A build for it asking for the usual count stops; one asking for what it has bakes in this.
  const ToolAnswer usual = ItemTotalOf(few.bytes, LYSTRAN_CHECK_ITEMS);
  EXPECT_NE(usual.status, 0);
  // The tool must fail for the expected reason, not because of a bad path or argument.
  EXPECT_NE(usual.err.find("fewer than"), std::string::npos) << usual.err;
  EXPECT_EQ(ItemTotalOf(few.bytes, 4).total, std::to_string(few.check.total));

  // The lower limit: no text gives no items and a total of 0, not an error.
  const PreparedDocument empty = Prepare("");
  EXPECT_EQ(empty.bytes, "");
  EXPECT_EQ(empty.check.items, 0);
  EXPECT_EQ(empty.check.total, 0);

  const PreparedDocument fewer =
      document_prep::PrepareDocument(Bytes(Numbered(30)), {.check_items = 12});
  // Thirty items are there, so the count comes from the option and not from the document's end.
  EXPECT_EQ(fewer.check.items, 12);
  EXPECT_EQ(ItemTotalOf(fewer.bytes, 12).total, std::to_string(fewer.check.total));
}

// 501 full rows; row `quote_row` opens a quote that row `close_row` closes (never, past the end).
std::string QuotedDocument(int quote_row, int close_row) {
  std::string document;
  for (int row = 0; row < 501; ++row) {
    std::string line = "row " + std::to_string(row) + " ";
    // Pads or cuts to exactly 79 characters, so preparation wraps nothing and row numbers stay
    // valid. There are no commas, so outside quotes each row is one item.
    line.resize(79, 'x');
    if (row == quote_row) line.front() = '"';
    // Closes the quote in the middle of a row. A close_row of 501 or more is never reached, which
    // leaves the quote open to the end of the document.
    if (row == close_row) line[40] = '"';
    document += line + "\r\n";
  }
  return document;
}

TEST(IntegrityPair, StopsBeforeAnItemTooLongForAString) {
  // The quote opened on row 10 runs to the end, past the longest string.
  const PreparedDocument prepared = Prepare(QuotedDocument(10, 1000));
  // Rows 0 to 9 are ten items. The eleventh would run over the 491 rows left, at least 491 * 79 =
  // 38789 characters, above the 32767 a string can hold.
  EXPECT_EQ(prepared.check.items, 10);
  EXPECT_EQ(ItemTotalOf(prepared.bytes, 10).total, std::to_string(prepared.check.total));
  // The tool has to refuse the eleventh item too; otherwise a build could bake in a pair the
  // program cannot read.
  EXPECT_NE(ItemTotalOf(prepared.bytes, 11).status, 0);
}

// The viewer run on a document: page down, F (centred rows, whose joins take the most string
// space), page up, then Esc.
reliability::WatchResult Show(const std::string& document, viewer::DocumentCheck check) {
  reliability::RunFolder folder;
  folder.put_document("nolt.txt", document);
  reliability::WatchOptions options;
  options.dir = folder.path();
  options.check = check;
  options.keys = [](std::uint64_t frame, pc::Kbc& kbc) {
    // Keyboard scan codes; a release is the key's code with the top bit set, so F goes down as
    // 0x21 and up as 0xa1.
    constexpr std::uint8_t kF = 0x21, kDown = 0x50, kUp = 0x48, kEsc = 0x01, kRelease = 0x80;
    constexpr std::pair<std::uint64_t, std::uint8_t> kKeys[] = {
        {40, kDown}, {41, kDown | kRelease}, {300, kF},  {301, kF | kRelease},
        {320, kUp},  {321, kUp | kRelease},  {600, kEsc}};
    // Called with the frame number, it sends a key only on the exact frame listed. The gaps give
    // the viewer time to load and to draw before the next key.
    for (const auto& [at, key] : kKeys) {
      if (frame == at) kbc.receive(key);
    }
  };
  return reliability::WatchViewer(options);
}

TEST(IntegrityPair, LeavesOutALongLastItemTheLinesWouldHaveNoRoomBeside) {
  // Item 40 is the quote from row 39 to row 270: the item reader reads it, but it stays in the
  // program's string space while the 501 rows load, and they no longer fit beside it.
  const std::string document = QuotedDocument(39, 270);
  // Asks for forty items directly, going round the choice PrepareDocument would make, to show what
  // that choice prevents.
  const viewer::DocumentCheck forty = document_tools::DocumentCheckOf(document, 40);
  const reliability::WatchResult with_forty = Show(document, forty);
  // This must trap first. If forty items fitted, the run with 39 below would pass without proving
  // anything. Item 40 has at least 231 * 79 + 39 = 18288 characters, and 501 rows as separate
  // strings cost 501 * (79 + 4) = 41583; together they exceed the store's 59392.
  ASSERT_TRUE(with_forty.outcome.trapped.has_value())
      << "the fixture no longer overfills the string space";
  // 14 is the out-of-string-space error; another trap would mean the run failed for a different
  // reason.
  EXPECT_EQ(*with_forty.outcome.trapped, 14);

  const PreparedDocument prepared = Prepare(document);
  // The rows are already 79 wide, so the bytes must not change and the only difference between the
  // two runs is the pair.
  EXPECT_EQ(prepared.bytes, document);
  // Rows 0 to 38, the items before the quote.
  EXPECT_EQ(prepared.check.items, 39);
  const reliability::WatchResult shown = Show(prepared.bytes, prepared.check);
  // The message is evaluated only when the check fails, and then there is a value to dereference.
  EXPECT_FALSE(shown.outcome.trapped.has_value()) << *shown.outcome.trapped;
  EXPECT_TRUE(shown.composed);
}

// The whole path in one test: text is prepared, the viewer runs on the result with its pair, and
// the lines it loaded are compared with the prepared ones.
TEST(PreparedDocument, TheProgramShowsEveryLineOfIt) {
  std::string box;
  for (int i = 0; i < 30; ++i) {
    box += "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xe2\x94\x82 caf\xc3\xa9 \xe2\x80\x94 \xe2\x80\xa2 item\n";
  }
  std::string controls;
  // Goes from 0 to 0x1f. The byte is appended as a char, so the zero is kept; LF and CR are among
  // them and split their lines in two.
  for (int b = 0; b < 0x20; ++b)
    controls += std::string("byte ") + static_cast<char>(b) + " here\n";
  std::string full;  // 501 rows of 79: the most string space the lines can take
  // 600 are given so that the limit, not the input, ends the document. The rows kept cost 501 * 83
  // = 41583 of the store's 59392, leaving room for the check items and the joins.
  for (int i = 0; i < 600; ++i) full += std::string(79, static_cast<char>('A' + i % 26)) + "\n";
  struct Case {
    const char* what;
    std::string input;
  };
  const Case cases[] = {
      {"empty", ""},
      {"UTF-8 boxes, accents, dashes and bullets", box},
      {"every control byte", controls},
      {"the most lines of the longest rows", full},
      {"1200 lines", Numbered(1200)},
      {"random bytes", RandomBytes(30000, 5)},
      {"a quote never closed", QuotedDocument(10, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PreparedDocument prepared = Prepare(c.input);
    const reliability::WatchResult r = Show(prepared.bytes, prepared.check);
    EXPECT_TRUE(r.ok()) << r.faults_text();
    EXPECT_FALSE(r.outcome.trapped.has_value()) << "error " << r.outcome.trapped.value_or(0);
    ASSERT_TRUE(r.composed);
    // Both assertions guard the lines below, which read through r.loaded.
    ASSERT_TRUE(r.loaded.has_value());
    EXPECT_EQ(static_cast<std::size_t>(r.loaded->lineCount), prepared.shown_lines);
    // Compares content as well as number, so a line cut, merged or altered while loading is
    // caught.
    EXPECT_EQ(r.loaded->lines, LinesOf(prepared.bytes));
    // Page down and page up make two turns when there is a second page; a shorter document has
    // nowhere to turn to.
    EXPECT_EQ(r.turns, prepared.shown_lines >= 18 ? 2u : 0u);  // 18 lines make a second page
  }
}

}  // namespace
