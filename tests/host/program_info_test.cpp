/*
 * Checks how command lines are sorted before a program starts its work: either it runs on, or it
 * stops with a status and a text in out or err. The viewer and recorder cases are tables of
 * argument lists given to host::AnswerViewerArguments and host::AnswerRecorderArguments, and the
 * expected run value of a row decides which other fields are compared. The last test covers the
 * note about a document that was not found.
 */
#include "host/common/program_info.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "host/recorder/recorder.h"

namespace {

using Args = std::vector<std::string>;

// Counts newline characters, so text after the last one is not counted: a line that is not ended
// gives 0.
std::size_t Lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(ViewerArguments, HelpVersionOneFileOrNothing) {
  struct Case {
    Args args;
    bool run;
    int status;
    std::string out_begins;  // "" for no output at all; with `run`, the file to show
    std::string err_begins;
  } cases[] = {
      {{}, true, 0, "", ""},
      {{"--"}, true, 0, "", ""},
      {{"notes.txt"}, true, 0, "notes.txt", ""},
      {{"/home/ann/My notes.txt"}, true, 0, "/home/ann/My notes.txt", ""},
      {{"-"}, true, 0, "-", ""},  // a file name, as to most programs
      {{"--", "--help"}, true, 0, "--help", ""},
      {{"--", "-notes.txt"}, true, 0, "-notes.txt", ""},
      {{""}, true, 0, "", ""},  // a file without a name: reading it says so
      {{"--help"}, false, 0, "usage: lystran [--fill] [--crt] [--scale N] [FILE]\n", ""},
      {{"-h"}, false, 0, "usage: lystran ", ""},
      {{"--version"}, false, 0, "lystran 0.9\n", ""},
      {{"notes.txt", "more.txt"}, false, 2, "", "lystran: unexpected argument \"more.txt\": "},
      {{"--", "notes.txt", "more.txt"}, false, 2, "", "lystran: unexpected argument \"more.txt\": "},
      {{"--fullscreen"}, false, 2, "", "lystran: unknown option \"--fullscreen\": "},
      {{"--fullscreen", "notes.txt"}, false, 2, "", "lystran: unknown option \"--fullscreen\": "},
      {{"notes.txt", "--fullscreen"}, false, 2, "", "lystran: unknown option \"--fullscreen\": "},
      {{"--help", "--version"}, false, 2, "", "lystran: unexpected argument \"--version\": "},
      {{"--version", "x"}, false, 2, "", "lystran: unexpected argument \"x\": "},
      {{"--help", "--bogus"}, false, 2, "", "lystran: unknown option \"--bogus\": "},
  };
  for (const Case& c : cases) {
    // The empty list is tested first because args[0] does not exist there; the trace shows at most
    // two arguments.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const host::ArgumentsAnswer a = host::AnswerViewerArguments(c.args);
    EXPECT_EQ(a.run, c.run);
    // A row that runs is judged by its file alone; status, out and err are not compared for it.
    if (c.run) {
      // An absent file and a file with an empty name both come out of value_or as "", so presence
      // is checked apart: {} and {"--"} give no file, while {""} gives one.
      EXPECT_EQ(a.file.has_value(), !c.args.empty() && c.args != Args{"--"});
      EXPECT_EQ(a.file.value_or(""), c.out_begins);
      continue;
    }
    EXPECT_EQ(a.status, c.status);
    // Compares beginnings: substr from 0 stops at the end of a shorter output instead of throwing.
    // An empty expectation matches anything here, which is why the next line compares emptiness as
    // well.
    EXPECT_EQ(a.out.substr(0, c.out_begins.size()), c.out_begins);
    EXPECT_EQ(a.out.empty(), c.out_begins.empty());
    EXPECT_EQ(a.err.substr(0, c.err_begins.size()), c.err_begins);
    if (!c.err_begins.empty()) { EXPECT_EQ(Lines(a.err), 1u) << a.err; }  // one line, ended
  }
}

TEST(ViewerArguments, HelpNamesTheInstalledDocumentAndTheManPage) {
  const std::string help = host::AnswerViewerArguments(Args{"--help"}).out;
  EXPECT_NE(help.find(host::InstalledDocumentFolder().string()), std::string::npos) << help;
  EXPECT_NE(help.find("man 6 lystran"), std::string::npos);
  for (const char* key : {"keypad +", "main row", "Esc", "Alt+Enter", "Ctrl+F5", "Ctrl+Alt+F5", "--fill", "--crt",
                          "--scale N", "lystran.conf"}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
}

// --help and --version wherever an option may stand; the value of an option is never one.
TEST(RecorderArguments, HelpAndVersionWhereAnOptionStands) {
  // kRun means only that neither text was asked for; the arguments may still be refused later, as
  // --bogus is.
  enum Answer { kRun, kHelp, kVersion };
  struct Case {
    Args args;
    Answer answer;
  } cases[] = {
      {{}, kRun},
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--version"}, kVersion},
      {{"--keys", "60:esc", "--version"}, kVersion},
      {{"--realtime", "--help"}, kHelp},
      {{"--stdout-file", "--help"}, kRun},  // a file named --help
      {{"--shot", "30:a.png", "--dir", "--version"}, kRun},
      {{"--frames", "10", "--bogus"}, kRun},  // left to the option parser, which refuses it
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const host::ArgumentsAnswer a = host::AnswerRecorderArguments(c.args);
    EXPECT_EQ(a.run, c.answer == kRun);
    if (c.answer == kRun) continue;
    EXPECT_EQ(a.status, 0);
    EXPECT_TRUE(a.err.empty());
    // The whole text is compared here, not just its beginning as for the viewer.
    EXPECT_EQ(a.out, c.answer == kHelp ? std::string(host::kRecorderUsage) : "lystran-record 0.9\n");
  }
}

TEST(MissingDocumentNote, OnlyWhenTheDocumentWasNotFound) {
  // An empty optional is unequal to any string, so this checks that there is a note as well as
  // what it says.
  EXPECT_EQ(host::MissingDocumentNote(53, "/home/ann", "/usr/local/share/lystran"),
            "lystran: no nolt.txt in /home/ann; the installed document is in /usr/local/share/lystran");
  // An empty value, 5 and 62 give no note; of the values tried, only 53 does.
  for (const std::optional<int> trapped : {std::optional<int>{}, std::optional<int>{5}, std::optional<int>{62}}) {
    EXPECT_FALSE(host::MissingDocumentNote(trapped, "/home/ann", "/usr/share/lystran").has_value());
  }
}

}  // namespace
