// A person's own file shown by the recorder (--document FILE): what the page rows show, what the
// report and standard error say, that the file is left exactly as it was with nothing beside it,
// and the one line every front end gives for a path that names no readable file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/document/document_prep.h"
#include "json_reader.h"
#include "support/test_support.h"
#include "viewer/screen_reader.h"

namespace {

namespace fs = std::filesystem;
using json_reader::Value;
using testing_support::ScratchDir;
using viewer_testing::ScreenReader;

std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What could change about a file and the folder it is in.
struct FileState {
  std::string bytes;
  std::int64_t mtime_ns = 0;
  std::set<std::string> folder;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& file) {
  FileState state;
  state.bytes = testing_support::ReadFile(file);
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0) {
    state.mtime_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  }
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    state.folder.insert(entry.path().filename().string());
  }
  return state;
}

std::optional<host::Picture> ReadPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  host::Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(static_cast<std::size_t>(picture.width) *
                      static_cast<std::size_t>(picture.height));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return std::nullopt;
  return picture;
}

// Screen lines of the first page's rows, 1 to 19: text rows 8 to 26, seen from video line 80.
int PageRowTop(int row) { return (row + 6) * 16 - 80; }
// The status panel's first row, below the split.
constexpr int kPanelTop = 16 + 367;

std::string Printable(const std::string& cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Whether the cells from column `first` on show the glyphs of `expected` (code page 437): their lit
// pixels are the glyph's, whatever byte the glyph is drawn for (a blank is 20h, 00h and FFh alike).
bool ShowsGlyphsOf(const host::Picture& picture, int top, int first, const std::string& expected) {
  constexpr std::uint32_t kBlack = 0xff000000u;
  const pc::Font& font = testing_support::ConsoleFont();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto glyph = font.glyph(static_cast<std::uint8_t>(expected[i]));
    const int x0 = (first - 1 + static_cast<int>(i)) * 8;
    for (int k = 0; k < 16; ++k) {
      for (int bit = 0; bit < 8; ++bit) {
        const bool lit = picture.at(x0 + bit, top + k) != kBlack;
        if (lit != ((glyph[static_cast<std::size_t>(k)] & (0x80 >> bit)) != 0)) return false;
      }
    }
  }
  return true;
}

struct Shown {
  testing_support::CommandResult run;
  std::optional<Value> report;
  std::optional<host::Picture> page;  // frame 30, in the key loop
};

// The recorder on `file`: the first page at frame 30, then Esc.
Shown ShowWithRecorder(const fs::path& file, const fs::path& out_dir) {
  const fs::path shot = out_dir / "page.png";
  fs::remove(shot);
  Shown shown;
  shown.run = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " --document " +
                                          Quote(file.string()) +
                                          " --keys 40:esc --shot 30:" + Quote(shot.string()));
  shown.report = json_reader::Parse(shown.run.out);
  shown.page = ReadPng(shot);
  return shown;
}

std::string Numbered(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

std::vector<std::string> Rows(const std::string& document) {
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = document.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    rows.push_back(document.substr(at, end - at));
  }
  return rows;
}

TEST(RecorderDocument, ShowsThePersonsFileAndLeavesItAsItWas) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  // A line of 319 characters in words of nine letters: a blank falls on column 80 each time.
  std::string long_line;
  for (int i = 0; i < 32; ++i) long_line += std::string(9, static_cast<char>('a' + i % 26)) + " ";
  long_line.pop_back();
  std::vector<std::string> long_rows;
  for (std::size_t r = 0; r < 4; ++r) long_rows.push_back(long_line.substr(r * 80, 79));
  std::vector<std::string> numbered_rows;
  for (int i = 1; i <= 19; ++i) numbered_rows.push_back("line " + std::to_string(i));
  std::string controls;  // every control byte but the line ends and the tab, on one line
  for (int b = 0; b < 0x20; ++b) {
    if (b != '\t' && b != '\n' && b != '\r') controls += static_cast<char>(b);
  }
  std::mt19937 random(1989);
  std::string binary(6000, '\0');
  for (char& c : binary) c = static_cast<char>(random());
  const auto prepared_binary = document_prep::PrepareText(
      {reinterpret_cast<const std::uint8_t*>(binary.data()), binary.size()});
  std::vector<std::string> binary_rows = Rows(prepared_binary.bytes);
  binary_rows.resize(std::min<std::size_t>(binary_rows.size(), 19));

  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;  // the first page, code page 437; the rows after them blank
    std::size_t lines;              // as the report counts the file's lines
    std::string note;               // on standard error after "lystran-record: FILE: "
  };
  const Case cases[] = {
      {"ASCII, LF", "one\ntwo\n\nfour\n", {"one", "two", "", "four"}, 4, ""},
      {"ASCII, CR", "one\rtwo\r\rfour", {"one", "two", "", "four"}, 4, ""},
      {"ASCII, CR LF", "one\r\ntwo\r\n\r\nfour\r\n", {"one", "two", "", "four"}, 4, ""},
      {"UTF-8 accents",
       "caf\xc3\xa9 na\xc3\xafve Gr\xc3\xbc\xc3\x9f"
       "e \xc3\x86on \xc3\x91 \xc3\xa5\n",
       {"caf\x82 na\x8bve Gr\x81\xe1"
        "e \x92on \xa5 \x86"},
       1,
       ""},
      {"UTF-8 box drawing",
       "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n\xe2\x94\x82 "
       "\xe2\x94\x82\n\xe2\x94\x94\xe2\x94\x80\xe2\x94\x98\n",
       {"\xc9\xcd\xbb", "\xb3 \xb3", "\xc0\xc4\xd9"},
       3,
       ""},
      {"UTF-8 with a byte-order mark",
       "\xef\xbb\xbf"
       "first line\nna\xc3\xafve\n",
       {"first line", "na\x8bve"},
       2,
       ""},
      {"code page 437 bytes",
       "\x82t\x82 \xc9\xcd\xbb \xb0\xb1\xb2 \xe0\xe1\r\n\x9b\x9c\x9d\r\n",
       {"\x82t\x82 \xc9\xcd\xbb \xb0\xb1\xb2 \xe0\xe1", "\x9b\x9c\x9d"},
       2,
       ""},
      {"tabs", "a\tb\n\tc\n1234567\t8\n", {"a       b", "        c", "1234567 8"}, 3, ""},
      {"a line of 319 characters", long_line + "\n", long_rows, 4, ""},
      {"1200 lines", Numbered(1200), numbered_rows, 1200, "showing the first 501 of 1200 lines"},
      // Those the program would act on become blanks or look-alikes; the rest are drawn.
      {"every control byte",
       controls + "\n",
       {std::string(" \x01\x02\x03\x04\x05\x06\xf9\x08  "
                    "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x10\x1b\xc0-^v",
                    29)},
       1,
       ""},
      {"empty", "", {}, 0, ""},
      // Shown as its bytes, as the preparation has them (the lines it makes are its business).
      {"binary", binary, binary_rows, prepared_binary.file_lines,
       document_prep::ShownLinesNote(prepared_binary)},
  };
  ScratchDir dir;
  fs::create_directory(dir.path() / "docs");
  fs::create_directory(dir.path() / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir.write("docs/notes.txt", c.bytes);
    // An mtime in the past, so that a write during the run could not leave it the same.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(30));
    const FileState before = StateOf(file);

    const Shown shown = ShowWithRecorder(file, dir.path() / "out");
    ASSERT_EQ(shown.run.status, 0) << shown.run.err;
    EXPECT_EQ(shown.run.err,
              c.note.empty() ? "" : "lystran-record: " + file.string() + ": " + c.note + "\n");
    ASSERT_TRUE(shown.report && shown.report->is_object()) << shown.run.out;
    const Value& report = *shown.report;
    EXPECT_TRUE(report["trapped"].is_null()) << shown.run.out;
    EXPECT_EQ(report["exit_code"].integer(), 0);
    ASSERT_TRUE(report.has("document")) << shown.run.out;
    EXPECT_EQ(report["document"]["file"].string(), file.string());
    EXPECT_EQ(report["document"]["lines"].integer(), static_cast<long long>(c.lines));
    EXPECT_EQ(report["document"]["shown"].integer(),
              static_cast<long long>(std::min<std::size_t>(c.lines, 501)));
    EXPECT_TRUE(report["document"]["whole_file"].boolean());

    ASSERT_TRUE(shown.page.has_value()) << "no picture of frame 30";
    const ScreenReader screen(*shown.page);
    for (int row = 1; row <= 19; ++row) {
      const std::string expected =
          row <= static_cast<int>(c.rows.size()) ? c.rows[static_cast<std::size_t>(row - 1)] : "";
      EXPECT_TRUE(ShowsGlyphsOf(*shown.page, PageRowTop(row), 1,
                                expected + std::string(80 - expected.size(), ' ')))
          << "row " << row << " shows \"" << Printable(screen.Text(PageRowTop(row), 1, 80))
          << "\", not \"" << Printable(expected) << "\"";
    }
    // The program itself has not changed: it opened its own document.
    EXPECT_EQ(screen.Text(kPanelTop, 42, 49), "NOLT.TXT");

    EXPECT_TRUE(StateOf(file) == before) << "the file or its folder changed";
  }
}

TEST(RecorderDocument, ThePagesStopAfter501Lines) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "console font not installed";
  ScratchDir dir;
  const fs::path file = dir.write("many.txt", Numbered(1200));
  // 501 lines make 27 pages of 19; the panel counts them.
  const auto run = testing_support::RunCommand(
      std::string(LYSTRAN_RECORDER) + " --document " + Quote(file.string()) +
      " --keys 40:esc --shot 30:" + Quote((dir.path() / "page.png").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto page = ReadPng(dir.path() / "page.png");
  ASSERT_TRUE(page);
  EXPECT_EQ(ScreenReader(*page).Text(kPanelTop, 7, 21), "PAGE:  1 OF  27");
}

TEST(RecorderDocument, WithoutItTheReportHasNoDocumentField) {
  ScratchDir dir;
  dir.write("nolt.txt", "one\ntwo\n");
  const auto run = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " --dir " +
                                               Quote(dir.path().string()) + " --keys 40:esc");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = json_reader::Parse(run.out);
  ASSERT_TRUE(report && report->is_object());
  EXPECT_FALSE(report->has("document"));
}

TEST(RecorderDocument, AnOutputOnTheFileShownIsRefused) {
  ScratchDir dir;
  const fs::path file = dir.write("notes.png", "not a picture\n");
  fs::create_symlink(file, dir.path() / "link.png");
  const FileState before = StateOf(file);
  for (const std::string& output : {file.string(), (dir.path() / "link.png").string()}) {
    SCOPED_TRACE(output);
    const auto run = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " --document " +
                                                 Quote(file.string()) +
                                                 " --keys 40:esc --shot 30:" + Quote(output));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("is the file shown (--document " + file.string() + ")"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(StateOf(file) == before);
}

// A path that names no readable file: status 1 and one line naming it and saying why, before
// anything else happens (the window's front end is run without a display: had it tried to open
// one first, it would say that instead).
TEST(PersonsFileArgument, ABadPathIsOneLineAndStatus1) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
  const fs::path unreadable = dir.write("secret.txt", "secret\n");
  fs::permissions(unreadable, fs::perms::none);
  // As root everything is readable: the unreadable case runs as nobody.
  std::string as_reader;
  if (::geteuid() == 0) {
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    as_reader = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  struct Case {
    fs::path path;
    std::string reason;
    bool as_other = false;
  };
  const Case cases[] = {
      {dir.path() / "missing.txt", "No such file or directory"},
      {dir.path() / "folder", "it is a folder, not a file"},
      {dir.path() / "pipe", "it is a named pipe, not a file"},
      {"/dev/null", "it is a device, not a file"},
      {unreadable, "Permission denied", true},
  };
  struct Program {
    std::string name, command;
  };
  std::vector<Program> programs = {
      {"lystran-record", std::string(LYSTRAN_RECORDER) + " --keys 40:esc --document "}};
#ifdef LYSTRAN_WINDOW
  programs.push_back(
      // No settings file: run as nobody, the test's own would be behind a folder closed to them.
      {"lystran", std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=/nonexistent ") + LYSTRAN_WINDOW + " "});
#endif
  // Whoever that is must be able to run the programs where they were built.
  const bool have_setpriv =
      testing_support::RunCommand(as_reader + LYSTRAN_RECORDER + " --version").status == 0;
  for (const Program& program : programs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(program.name + " " + c.path.string());
      if (c.as_other && !as_reader.empty() && !have_setpriv) continue;
      const auto run = testing_support::RunCommand("timeout 30 " + (c.as_other ? as_reader : "") +
                                                   program.command + Quote(c.path.string()));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                program.name + ": cannot read " + c.path.string() + ": " + c.reason + "\n");
    }
  }
}

}  // namespace
