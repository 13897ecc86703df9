// The recorder end to end, as its callers use it: the executable, its JSON report, trace and
// pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "support/test_support.h"

namespace {

using json_reader::Value;
using testing_support::ScratchDir;

// ExpectFarewell compares these with the first three screen rows as whole strings, so they carry
// no trailing blanks, just as the report's rows must not.
const char* const kFarewell[3] = {"BRAXEL WISHES YOU...", "MUCH FUN WITH THE C00L DOS-PROMPT!!",
                                  "Lystran 0.9 - pre-release"};

// Single quotes make the shell pass spaces and special characters through unchanged. The string
// itself must hold no single quote, which would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

using testing_support::ReadFile;

struct RecorderRun {
  int status = -1;
  std::string err;
  Value report;
};

// Runs the recorder with the given arguments and parses its whole standard output as one JSON
// value. If that fails, the test is marked as failed and the report keeps its default value, so
// callers put it through ExpectReportShape before they read any field.
RecorderRun Record(const std::string& args) {
  const auto r = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " " + args);
  RecorderRun run{r.status, r.err, {}};
  auto parsed = json_reader::Parse(r.out);
  if (!parsed) {
    // ASSERT macros return nothing and so cannot be used in a function that returns a value.
    // ADD_FAILURE records the failure and lets the function go on to its own return.
    ADD_FAILURE() << "report is not one JSON value: \"" << r.out << "\"\nstderr: " << r.err;
    return run;
  }
  run.report = *parsed;
  return run;
}

// The report has every field, of the right kind.
void ExpectReportShape(const Value& report) {
  // A fatal assertion leaves this helper but not the test that called it, which is why callers
  // check HasFatalFailure() before they use the report.
  ASSERT_TRUE(report.is_object());
  for (const char* key : {"ended", "irq1_masked", "ctrl_break", "vectors_restored"}) {
    ASSERT_TRUE(report.has(key) && report[key].is_bool()) << key;
  }
  for (const char* key : {"exit_code", "frames", "beeps"}) {
    ASSERT_TRUE(report.has(key) && report[key].is_number()) << key;
  }
  // Null means that no error was trapped. A run without the document gives a number here, a run
  // left with Esc gives null.
  ASSERT_TRUE(report.has("trapped") && (report["trapped"].is_null() || report["trapped"].is_number()));
  ASSERT_TRUE(report.has("text") && report["text"].is_array());
  ASSERT_EQ(report["text"].array().size(), 25u);
  for (const Value& row : report["text"].array()) {
    ASSERT_TRUE(row.is_string());
    // Rows come without trailing blanks, so a blank row is the empty string, and the comparisons
    // with "" elsewhere depend on that. The empty() test has to come first, because back() on an
    // empty string is undefined.
    EXPECT_TRUE(row.string().empty() || row.string().back() != ' ') << '"' << row.string() << '"';
  }
  ASSERT_TRUE(report.has("attrs") && report["attrs"].is_array());
  ASSERT_EQ(report["attrs"].array().size(), 25u);
  // Four booleans, three numbers, and trapped, text and attrs make 10. A field added to the report
  // fails here until it gets a check above and this count is raised.
  EXPECT_EQ(report.object().size(), 10u);
}

// Indexes 25 text rows and three attributes without checking the sizes, so it must run after
// ExpectReportShape has passed.
void ExpectFarewell(const Value& report) {
  const auto& text = report["text"].array();
  const auto& attrs = report["attrs"].array();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(text[static_cast<std::size_t>(i)].string(), kFarewell[i]);
  // The other 22 rows must be blank, so anything the viewer left on the screen fails the test.
  for (std::size_t i = 3; i < 25; ++i) EXPECT_EQ(text[i].string(), "") << "row " << i;
  // The report has one attribute per row: 11 (0x0b) is light cyan on black and 3 is cyan on black.
  EXPECT_EQ(attrs[0].integer(), 11);
  EXPECT_EQ(attrs[1].integer(), 11);
  EXPECT_EQ(attrs[2].integer(), 3);
}

// Parses the file line by line, one JSON value each. A line that does not parse fails the test and
// is left out, so the entries after it move up by one and no longer sit at frame number minus 1.
std::vector<Value> ReadTrace(const std::filesystem::path& file) {
  std::vector<Value> lines;
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    auto v = json_reader::Parse(line);
    if (!v) {
      ADD_FAILURE() << "trace line is not JSON: " << line;
      continue;
    }
    lines.push_back(*v);
  }
  return lines;
}

struct PngSize {
  std::uint32_t width = 0, height = 0;
};

// Reads just the first 24 bytes: the signature in 0 to 7, the length of the first chunk in 8 to
// 11, its type in 12 to 15, then width and height with four bytes each. A shorter file, or one
// that starts differently, gives nullopt.
std::optional<PngSize> ReadPngSize(const std::filesystem::path& file) {
  const std::string b = ReadFile(file);
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  auto be32 = [&](std::size_t at) {
    // PNG stores the high byte first: 00 00 02 80 is 2 * 256 + 128 = 640. The cast to unsigned
    // char matters where char is signed, since 0x80 would otherwise count as -128 and spoil the
    // upper bits.
    return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 |
           std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
           std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 |
           std::uint32_t{static_cast<unsigned char>(b[at + 3])};
  };
  return PngSize{be32(16), be32(20)};
}

// A folder holding the document the viewer was built for.
class WithDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // font check of their own.
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
    std::filesystem::copy_file(LYSTRAN_DOCUMENT_FILE, dir_.path() / "nolt.txt");
  }
  std::string in_dir() const { return "--dir " + Quote(dir_.path().string()); }
  std::filesystem::path file(const char* name) const { return dir_.path() / name; }

  // GoogleTest builds a new fixture object for each test, so no test can pick up a trace or
  // picture written by another.
  ScratchDir dir_;
};

TEST(Recorder, MissingDocumentEndsInTheFarewell) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  // Nothing is written into this folder, and that is the missing document.
  ScratchDir empty;
  const RecorderRun run = Record("--dir " + Quote(empty.path().string()));
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReportShape(run.report);
  if (HasFatalFailure()) return;
  const Value& r = run.report;
  EXPECT_TRUE(r["ended"].boolean());
  EXPECT_EQ(r["exit_code"].integer(), 0);
  EXPECT_FALSE(r["irq1_masked"].boolean());
  EXPECT_TRUE(r["vectors_restored"].boolean());
  EXPECT_TRUE(r["ctrl_break"].boolean());  // given back as it was before the start
  ASSERT_TRUE(r["trapped"].is_number());
  EXPECT_EQ(r["trapped"].integer(), 53);
  EXPECT_EQ(r["beeps"].integer(), 0);
  EXPECT_GE(r["frames"].integer(), 1);
  ExpectFarewell(r);
}

// Stopped by the frame limit in the key loop: every frame traced, the limit frame is the last.
TEST_F(WithDocument, FrameLimitAndTrace) {
  const RecorderRun run = Record(in_dir() + " --frames 300 --trace " + Quote(file("t.jsonl").string()) +
                         " --shot 150:" + Quote(file("mid.png").string()) +
                         " --shot last:" + Quote(file("end.png").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReportShape(run.report);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(run.report["ended"].boolean());
  EXPECT_EQ(run.report["frames"].integer(), 300);
  EXPECT_TRUE(run.report["irq1_masked"].boolean());

  const std::vector<Value> trace = ReadTrace(file("t.jsonl"));
  ASSERT_EQ(trace.size(), 300u);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const Value& line = trace[i];
    ASSERT_TRUE(line.is_object());
    // The five fields are frame, mode, start, split and dac7. The sixth, t_ns, appears on the real
    // clock, which this run does not use.
    EXPECT_EQ(line.object().size(), 5u);
    // Frames count from 1 and the vector from 0, so frame 150 is trace[149] below.
    EXPECT_EQ(line["frame"].integer(), static_cast<long long>(i + 1));
    const std::string mode = line["mode"].string();
    EXPECT_TRUE(mode == "12h" || mode == "03h") << mode;
    EXPECT_TRUE(line["start"].is_number());
    EXPECT_TRUE(line["split"].is_number());
    ASSERT_EQ(line["dac7"].array().size(), 3u);
    // VGA palette registers hold six bits per colour, hence 63 as the upper limit.
    for (const Value& c : line["dac7"].array()) EXPECT_LE(c.integer(), 63);
  }
  // At rest in the key loop: display start 6400, split line 366, text colour (10, 30, 30).
  const Value& last = trace.back();
  EXPECT_EQ(last["mode"].string(), "12h");
  EXPECT_EQ(last["start"].integer(), 6400);
  EXPECT_EQ(last["split"].integer(), 366);
  EXPECT_EQ(last["dac7"].array()[0].integer(), 10);
  EXPECT_EQ(last["dac7"].array()[1].integer(), 30);
  EXPECT_EQ(last["dac7"].array()[2].integer(), 30);

  const auto mid = ReadPngSize(file("mid.png"));
  ASSERT_TRUE(mid);
  // The test does not fix which mode frame 150 is in. It takes the mode from the trace and expects
  // the matching picture size: 640 x 480 for mode 12h, 720 x 400 for text.
  const bool mid_graphics = trace[149]["mode"].string() == "12h";
  EXPECT_EQ(mid->width, mid_graphics ? 640u : 720u);
  EXPECT_EQ(mid->height, mid_graphics ? 480u : 400u);
  const auto end = ReadPngSize(file("end.png"));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->width, 640u);
  EXPECT_EQ(end->height, 480u);
}

// Esc from the script: the farewell, and the final picture is the text screen that shows it.
TEST_F(WithDocument, EscLeaves) {
  // The key bytes are hexadecimal: 01 is Esc going down and 81, the same code with bit 7 set, is
  // Esc coming up.
  const RecorderRun run = Record(in_dir() + " --keys '200:01 202:81' --trace " + Quote(file("t.jsonl").string()) +
                         " --shot last:" + Quote(file("end.png").string()));
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReportShape(run.report);
  if (HasFatalFailure()) return;
  const Value& r = run.report;
  EXPECT_TRUE(r["ended"].boolean());
  EXPECT_EQ(r["exit_code"].integer(), 0);
  EXPECT_TRUE(r["trapped"].is_null());
  EXPECT_FALSE(r["irq1_masked"].boolean());
  EXPECT_TRUE(r["vectors_restored"].boolean());
  ExpectFarewell(r);

  const std::vector<Value> trace = ReadTrace(file("t.jsonl"));
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(static_cast<long long>(trace.size()), r["frames"].integer());
  // The run must last beyond the point where the script presses Esc. An earlier end would have had
  // some other cause.
  EXPECT_GT(trace.size(), 200u);
  EXPECT_EQ(trace.back()["mode"].string(), "03h");
  const auto end = ReadPngSize(file("end.png"));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->width, 720u);
  EXPECT_EQ(end->height, 400u);
}

// --integrity replaces the built-in pair: a one-line document passes with its own pair (the
// viewer then waits in the key loop) and fails with any other (straight to the farewell).
TEST(Recorder, IntegrityOption) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  ScratchDir dir;
  dir.write("nolt.txt", "ABC\r\n");
  // The frame limit is what stops the run that passes, as no key is ever sent to it. The run that
  // fails ends by itself, and "ended" tells the two apart.
  const std::string in_dir = "--dir " + Quote(dir.path().string()) + " --frames 120";

  const RecorderRun pass = Record(in_dir + " --integrity 1:3");
  EXPECT_EQ(pass.status, 0) << pass.err;
  ExpectReportShape(pass.report);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(pass.report["ended"].boolean());

  // Just the second number differs from the run above, so the different ending comes from the
  // pair.
  const RecorderRun fail = Record(in_dir + " --integrity 1:4");
  EXPECT_EQ(fail.status, 0) << fail.err;
  ExpectReportShape(fail.report);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(fail.report["ended"].boolean());
  // A wrong pair is not a trapped error, unlike the missing document, though both lead to the same
  // farewell.
  EXPECT_TRUE(fail.report["trapped"].is_null());
  ExpectFarewell(fail.report);
}

// A bell character in the document beeps when its line is shown, once per showing.
TEST(Recorder, BellInTheDocumentBeeps) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  ScratchDir dir;
  dir.write("nolt.txt", "A\aB\r\nno bell here\r\n");
  // Esc ends this run, so it needs no frame limit.
  const RecorderRun run = Record("--dir " + Quote(dir.path().string()) + " --integrity 1:3 --keys 100:esc");
  EXPECT_EQ(run.status, 0) << run.err;
  ExpectReportShape(run.report);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(run.report["ended"].boolean());
  EXPECT_EQ(run.report["beeps"].integer(), 1);
}

// An old DOS: below 2.0 the program ends without a word; below 2.10 it says why, on its standard
// output, which --stdout-file sends to a file.
TEST(Recorder, DosVersionAndStandardOutput) {
  if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  ScratchDir dir;
  const std::string in_dir = "--dir " + Quote(dir.path().string());

  const RecorderRun ancient = Record(in_dir + " --dos-version 1.25");
  EXPECT_EQ(ancient.status, 0) << ancient.err;
  ExpectReportShape(ancient.report);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(ancient.report["ended"].boolean());
  // No farewell either: all 25 rows stay blank.
  for (const Value& row : ancient.report["text"].array()) EXPECT_EQ(row.string(), "");

  const auto out = dir.path() / "stdout.txt";
  const RecorderRun old = Record(in_dir + " --dos-version 2.0 --stdout-file " + Quote(out.string()));
  EXPECT_EQ(old.status, 0) << old.err;
  ExpectReportShape(old.report);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(old.report["ended"].boolean());
  // The file holds the raw code page 437 byte, in which 94 is o with umlaut, and not UTF-8. The
  // hex escape ends before the h, which is no hex digit.
  EXPECT_NE(ReadFile(out).find("DOS 2.10 oder h\x94here Version erforderlich"), std::string::npos)
      << ReadFile(out);
  for (const Value& row : old.report["text"].array()) EXPECT_EQ(row.string(), "");
}

// SIGTERM leaves like Esc, on the real clock, once the run is under way (its trace has begun in
// the temporary beside the target, .t.jsonl.XXXXXX: the handlers are in place before the first
// frame).
TEST_F(WithDocument, SigtermLeavesLikeEsc) {
  const std::string trace = file("t.jsonl").string();
  // The script takes the recorder, the folder and the trace file as $1 to $3. It starts the
  // recorder in the background and polls for a temporary trace that is not empty, at most 1200
  // times 0.05 s, about a minute. The wait comes last so that the recorder's exit status becomes
  // the script's.
  const auto script = dir_.write("term.sh",
      "\"$1\" --dir \"$2\" --realtime --trace \"$3\" & pid=$!\n"
      "i=0; while [ -z \"$(find \"$2\" -maxdepth 1 -name '.t.jsonl.*' -size +0c)\" ] && [ $i -lt 1200 ]; do\n"
      "  sleep 0.05; i=$((i+1)); done\n"
      "kill -TERM $pid; wait $pid\n");
  const auto r = testing_support::RunCommand("sh " + Quote(script.string()) + " " + Quote(LYSTRAN_RECORDER) +
                                             " " + Quote(dir_.path().string()) + " " + Quote(trace));
  EXPECT_EQ(r.status, 0) << r.err;
  auto report = json_reader::Parse(r.out);
  ASSERT_TRUE(report) << r.out;
  ExpectReportShape(*report);
  if (HasFatalFailure()) return;
  EXPECT_TRUE((*report)["ended"].boolean());
  EXPECT_EQ((*report)["exit_code"].integer(), 0);
  EXPECT_TRUE((*report)["trapped"].is_null());
  ExpectFarewell(*report);
  // The trace is read under its final name, so it must have been moved there although a signal
  // ended the run.
  for (const Value& line : ReadTrace(file("t.jsonl"))) {
    ASSERT_TRUE(line.has("t_ns"));
    EXPECT_GE(line["t_ns"].integer(), 0);
  }
}

}  // namespace
