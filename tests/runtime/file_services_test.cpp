// Channels: the byte-level rules of the item and line reads, the end test, the length, and the
// errors of opening, reading and closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos.h"
#include "runtime/runtime_fixture.h"

namespace runtime_testing {
namespace {

// The helpers boot a new machine and run-time for the bytes they are given, so one test can call
// them repeatedly without closing channels: no open file or half-finished statement is carried
// over.
class FileServices : public RuntimeTest {
 protected:
  void Open(const std::string& bytes, int channel = 1) {
    Boot();
    dir().write("data.txt", bytes);
    rt().OpenForInput("data.txt", channel);
  }

  // Every item the file gives, one read statement each, until a read begins at the end.
  std::vector<std::string> Items(const std::string& bytes) {
    Open(bytes);
    std::vector<std::string> items;
    // SelectChannel starts a statement and EndRead ends it, while the read position stays with the
    // channel. The read that finds nothing left raises 62, which is the regular way out of the
    // loop.
    for (;;) {
      rt::RtString item;
      rt().SelectChannel(1);
      if (auto e = ErrorOf([&] { rt().ReadItem(item); })) {
        EXPECT_EQ(*e, 62);
        return items;
      }
      rt().EndRead();
      items.emplace_back(item.view());
      // Stops a reader that never reports the end: the 1001 items then fail the comparison instead
      // of hanging the run.
      if (items.size() > 1000) return items;
    }
  }

  // The lines the way the viewer loads them: an end test before each read.
  std::vector<std::string> Lines(const std::string& bytes) {
    Open(bytes);
    std::vector<std::string> lines;
    // No EndRead is needed, since ReadLine ends its own statement. If the end were reported too
    // late, ReadLine would raise 62 uncaught and the test would fail.
    while (rt().AtEndOfFile(1) == 0 && lines.size() <= 1000) {
      rt::RtString line;
      rt().SelectChannel(1);
      rt().ReadLine(line);
      lines.emplace_back(line.view());
    }
    return lines;
  }
};

using Strings = std::vector<std::string>;

TEST_F(FileServices, ItemsSplitAtCommasAndLineEndsAndAreTrimmed) {
  struct Case {
    const char* what;
    std::string bytes;
    Strings items;
  };
  // In the first case the blanks around ab go, and the comma before the CR LF leaves an empty
  // third item; the line end closes that item and starts no fourth. With only blanks left after a
  // comma, the read meets the end and raises 62 instead of giving an empty item. The NUL case
  // passes the length 5 because the literal alone would stop at the NUL.
  const Case cases[] = {
      {"blanks, commas and CR LF", "\x20\x61\x62\x20\x2c\x63\x2c\x0d\x0a", {"ab", "c", ""}},
      {"an empty line", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"LF-only lines run together", "one\ntwo\nthree\n", {"onetwothree"}},
      {"a CR straight after an LF is dropped", "a\n\rb,c", {"ab", "c"}},
      {"a lone CR ends the item", "a\rb", {"a", "b"}},
      {"quoted item holding a comma", "\"x, y\",z\r\n", {"x, y", "z"}},
      {"text after the closing quote", "\"ab\"cd,e", {"ab", "cd", "e"}},
      {"blanks then CR LF after a quote", "\"q\"  \r\nnext", {"q", "next"}},
      {"quote runs to the end", "\"open, all", {"open, all"}},
      {"leading tabs go, trailing tabs stay", "\t a\t ,b", {"a\t", "b"}},
      {"a quote after leading tabs", "\t\"in\" out,x", {"in", "x"}},
      {"NUL bytes are not stored", std::string("a\0b,c", 5), {"ab", "c"}},
      {"Ctrl-Z ends the text", "a,b\x1a,c,d", {"a", "b"}},
      {"last item without a line end", "a,b", {"a", "b"}},
      {"only blanks left", "a,   ", {"a"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Items(c.bytes), c.items) << c.what;
}

TEST_F(FileServices, LinesEndAtCrWithAnOptionalLf) {
  struct Case {
    const char* what;
    std::string bytes;
    Strings lines;
  };
  // An LF is plain text unless it directly follows the CR that ends a line. The Ctrl-Z literal is
  // in two pieces because c and d are hex digits and would otherwise be taken into the escape.
  const Case cases[] = {
      {"the item example as a line", "\x20\x61\x62\x20\x2c\x63\x2c\x0d\x0a", {" ab ,c,"}},
      {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF-only lines are one line", "ONE\nTWO\nTHREE\n", {"ONE\nTWO\nTHREE\n"}},
      {"a CR after an LF stays in the line", "a\n\rb\rc", {"a\n\rb", "c"}},
      {"CR without LF", "a\rb\r", {"a", "b"}},
      {"an empty line", "x\r\n\r\ny", {"x", "", "y"}},
      {"last line without CR LF", "A\r\nB", {"A", "B"}},
      {"Ctrl-Z ends the text", "SHOWN\r\nALSO\r\n\x1aHIDDEN\r\n", {"SHOWN", "ALSO"}},
      {"Ctrl-Z inside a line", "ab\x1a" "cd\r\n", {"ab"}},
      {"commas stay", "a, b, c\r\n", {"a, b, c"}},
      {"NUL bytes are not stored", std::string("a\0b\r\n", 5), {"ab"}},
      {"an empty file", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.what;
}

TEST_F(FileServices, ReadsCarryOnAcrossTheBufferBoundary) {
  std::string bytes;
  Strings expected;
  for (int i = 0; bytes.size() < 3000; ++i) {
    // The zero to six dots vary the line length, so that line ends do not keep one fixed distance
    // from the buffer's edges.
    expected.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), '.'));
    bytes += expected.back() + "\r\n";
  }
  const Strings lines = Lines(bytes);
  // A wrong count must stop the test here, because the loop below indexes expected by the number
  // of lines read.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i]) << i;

  // The CR of a line end as the last byte of the buffer, its LF the first of the next fill.
  std::string split(511, 'a');
  split += "\r\nsecond";
  ASSERT_EQ(split[511], '\r');
  EXPECT_EQ(Lines(split), (Strings{std::string(511, 'a'), "second"}));
  // Here the letters alone fill the 512 bytes, and the CR is the first byte of the next fill.
  EXPECT_EQ(Lines(std::string(512, 'b') + "\r\nz"), (Strings{std::string(512, 'b'), "z"}));
  EXPECT_EQ(Items(std::string(511, 'c') + "\r\nd"), (Strings{std::string(511, 'c'), "d"}));
}

TEST_F(FileServices, ALineLongerThan32767BytesIsOutOfStringSpace) {
  Open(std::string(40000, 'L') + "\r\n");
  rt::RtString line;
  rt().SelectChannel(1);
  // An empty optional does not equal 14, so a read that raises nothing fails here too.
  EXPECT_EQ(ErrorOf([&] { rt().ReadLine(line); }), 14);
  Open(std::string(300, 'L'));
  rt().SelectChannel(1);
  rt().ReadLine(line);
  EXPECT_EQ(line.size(), 300u) << "long lines are read whole";
}

TEST_F(FileServices, EndOfFileAndLengthSeeTheCtrlZDifferently) {
  const std::string bytes = "SHOWN\r\n\x1aHIDDEN\r\n";
  Open(bytes);
  // The length counts all 16 bytes, Ctrl-Z and hidden text included, while the end test stops at
  // offset 7, right after the first CR LF.
  EXPECT_EQ(rt().FileLength(1), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(rt().AtEndOfFile(1), 0);
  rt::RtString line;
  rt().SelectChannel(1);
  rt().ReadLine(line);
  EXPECT_EQ(line.view(), "SHOWN");
  EXPECT_EQ(rt().AtEndOfFile(1), -1);
  // The second call shows that the end test does not consume the Ctrl-Z; otherwise HIDDEN would
  // become readable.
  EXPECT_EQ(rt().AtEndOfFile(1), -1);
  EXPECT_EQ(rt().FileLength(1), static_cast<std::int32_t>(bytes.size()));
  rt().SelectChannel(1);
  EXPECT_EQ(ErrorOf([&] { rt().ReadLine(line); }), 62);
}

TEST_F(FileServices, FileLengthDoesNotMoveTheReadPosition) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += "row " + std::to_string(i) + "\r\n";
  Open(bytes);
  rt::RtString line;
  // The 150 reads take 1240 of the 1690 bytes, well past one buffer. A length call that lost the
  // position would spoil the row read after the loop.
  for (int i = 0; i < 150; ++i) {
    rt().SelectChannel(1);
    rt().ReadLine(line);
    EXPECT_EQ(rt().FileLength(1), static_cast<std::int32_t>(bytes.size()));
  }
  rt().SelectChannel(1);
  rt().ReadLine(line);
  EXPECT_EQ(line.view(), "row 150");
  EXPECT_EQ(rt().FileLength(1), static_cast<std::int32_t>(bytes.size()));
}

TEST_F(FileServices, TheNextStatementGoesOnWhereTheLastStopped) {
  Open("a,b,c\r\nline two\r\n");
  rt::RtString first, second, rest;
  rt().SelectChannel(1);
  rt().ReadItem(first);
  rt().ReadItem(second);  // two items in one statement
  rt().EndRead();
  // The position is still behind the second comma, so ReadLine gets the c left on the first line.
  rt().SelectChannel(1);
  rt().ReadLine(rest);
  EXPECT_EQ(first.view(), "a");
  EXPECT_EQ(second.view(), "b");
  EXPECT_EQ(rest.view(), "c");
  EXPECT_EQ(ErrorOf([&] { rt().ReadLine(rest); }), 52) << "ReadLine ended the statement";
}

TEST_F(FileServices, OpeningAndClosingErrors) {
  Boot();
  dir().write("nolt.txt", "text\r\n");
  std::filesystem::create_directory(dir().path() / "sub");
  struct Case {
    const char* what;
    std::string name;
    int channel;
    std::optional<int> error;
  };
  // The cases share one run-time, so their order counts: the failing ones come first and must
  // leave nothing open, the last two succeed and leave channels 255 and 2 open on the same file.
  const Case cases[] = {
      {"missing file", "missing.txt", 1, 53},
      {"channel 0", "nolt.txt", 0, 52},
      {"channel 256", "nolt.txt", 256, 52},
      {"empty name", "", 1, 52},
      {"a path", "sub\\nolt.txt", 1, 76},
      {"a directory", "sub", 1, 75},
      {"channel 255", "nolt.txt", 255, std::nullopt},
      {"case and trailing blanks do not count", "NOLT.TXT    ", 2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { rt().OpenForInput(c.name, c.channel); }), c.error) << c.what;
  }
  // It is the channel that is taken, not the file: the same file was opened on 2 while 255 had it.
  EXPECT_EQ(ErrorOf([&] { rt().OpenForInput("nolt.txt", 2); }), 55) << "open twice";
  EXPECT_EQ(machine().dos().open_files(), 2u);

  EXPECT_EQ(ErrorOf([&] { rt().CloseChannel(7); }), std::nullopt) << "never opened";
  rt().CloseChannel(2);
  // Closing again must not raise an error or touch channel 255, the one still open.
  rt().CloseChannel(2);
  EXPECT_EQ(machine().dos().open_files(), 1u);
  rt::RtString s;
  EXPECT_EQ(ErrorOf([&] { rt().SelectChannel(2); }), 52) << "read on a closed channel";
  EXPECT_EQ(ErrorOf([&] { rt().AtEndOfFile(2); }), 52);
  EXPECT_EQ(ErrorOf([&] { rt().FileLength(3); }), 52);
  EXPECT_EQ(ErrorOf([&] { rt().ReadItem(s); }), 52) << "no statement selected a channel";
  EXPECT_EQ(ErrorOf([&] { rt().OpenForInput("nolt.txt", 2); }), std::nullopt) << "free again";
}

}  // namespace
}  // namespace runtime_testing
