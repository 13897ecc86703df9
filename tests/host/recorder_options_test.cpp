/*
 * Checks how the recorder's command line becomes a RecorderOptions, first through
 * host::ParseRecorderOptions and then by running the executable. The parser tests cover the
 * defaults, one long command line that combines many options, DOS version numbers, and a table of
 * refusals that must throw host::UsageError. The last two tests start the real program through
 * testing_support::RunCommand and look at its exit status and both output streams, telling a usage
 * error (2) from a font file that does not exist (1).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/recorder/recorder.h"
#include "support/test_support.h"

namespace {

using Args = std::vector<std::string>;

TEST(RecorderOptions, Defaults) {
  const host::RecorderOptions o = host::ParseRecorderOptions({});
  EXPECT_EQ(o.dir, ".");
  EXPECT_EQ(o.frames, 100000u);
  EXPECT_TRUE(o.keys.empty());
  EXPECT_FALSE(o.trace || o.integrity || o.dos_version || o.stdout_file || o.realtime || o.gif ||
               o.document);
  EXPECT_EQ(o.gif_every, 1u);
  EXPECT_TRUE(o.shots.empty());
}

TEST(RecorderOptions, EveryOption) {
  testing_support::ScratchDir dir;
  const host::RecorderOptions o = host::ParseRecorderOptions(
      {"--dir", dir.path().string(), "--keys", "60:50 62:d0", "--keys", "60:01", "--frames", "500",
       "--trace", "t.jsonl", "--shot", "59:a.png", "--shot", "last:b:c.png", "--integrity", "40:-1234",
       "--dos-version", "3.3", "--stdout-file", "out.txt", "--realtime", "--gif", "run.gif", "--gif-every",
       "3", "--keys", "70:down/2", "--gif-start", "121"});
  EXPECT_EQ(o.dir, dir.path());
  // Repeated --keys options add to one another: 60 gets 50 from the first and 01 from the second,
  // in command line order.
  EXPECT_EQ(o.keys.at(60), (std::vector<std::uint8_t>{0x50, 0x01}));
  EXPECT_EQ(o.keys.at(62), (std::vector<std::uint8_t>{0xd0}));
  // down/2 expands to a press at 70 and a release 2 later, at 72. The release is the same
  // e0-prefixed code with bit 7 set: 0x50 | 0x80 = 0xd0.
  EXPECT_EQ(o.keys.at(70), (std::vector<std::uint8_t>{0xe0, 0x50}));
  EXPECT_EQ(o.keys.at(72), (std::vector<std::uint8_t>{0xe0, 0xd0}));
  EXPECT_EQ(o.gif, "run.gif");
  EXPECT_EQ(o.gif_every, 3u);
  EXPECT_EQ(o.gif_start, 121u);
  EXPECT_EQ(o.frames, 500u);
  EXPECT_EQ(o.trace, "t.jsonl");
  // Ends the test on a wrong count, because indexing past the end below would be undefined.
  ASSERT_EQ(o.shots.size(), 2u);
  EXPECT_EQ(o.shots[0].frame, 59u);
  EXPECT_EQ(o.shots[0].file, "a.png");
  // "last" leaves the frame empty. Only the first colon splits the value, so b:c.png stays whole
  // as the file name.
  EXPECT_FALSE(o.shots[1].frame);
  EXPECT_EQ(o.shots[1].file, "b:c.png");
  ASSERT_TRUE(o.integrity);
  EXPECT_EQ(o.integrity->items, 40);
  EXPECT_EQ(o.integrity->total, -1234);
  EXPECT_EQ(o.dos_version, (std::pair<std::uint8_t, std::uint8_t>{3, 30}));
  EXPECT_EQ(o.stdout_file, "out.txt");
  EXPECT_TRUE(o.realtime);
}

// DOS counts minor versions in hundredths: 2.1 is 2.10, 2.01 is not.
TEST(RecorderOptions, DosVersions) {
  struct Case {
    const char* text;
    std::uint8_t major, minor;
  } cases[] = {{"5.0", 5, 0}, {"2.1", 2, 10}, {"2.10", 2, 10}, {"2.01", 2, 1}, {"1.25", 1, 25},
               {"6.22", 6, 22}, {"0.0", 0, 0}};
  for (const Case& c : cases) {
    const auto o = host::ParseRecorderOptions({"--dos-version", c.text});
    EXPECT_EQ(o.dos_version, (std::pair<std::uint8_t, std::uint8_t>{c.major, c.minor})) << c.text;
  }
}

TEST(RecorderOptions, BadArguments) {
  // The rows mark the edges of what is accepted: --frames, --gif-every, --gif-start and the
  // position in --keys refuse 0, an integrity total of 70000 is refused, and a DOS major version
  // has to fit a byte, so 256 fails. --dir and --document exclude each other in either order.
  struct Case {
    Args args;
    const char* message;  // part of the message
  } cases[] = {
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames", "12x"}, "--frames"},
      {{"--frames", "-5"}, "--frames"},
      {{"--keys", "60:5g"}, "--keys"},
      {{"--keys", "0:01"}, "--keys"},
      {{"--shot", "a.png"}, "--shot"},
      {{"--shot", "10:"}, "--shot"},
      {{"--shot", "first:a.png"}, "--shot"},
      {{"--integrity", "40"}, "--integrity"},
      {{"--integrity", "40:70000"}, "--integrity"},
      {{"--integrity", "-1:0"}, "--integrity"},
      {{"--dos-version", "5"}, "--dos-version"},
      {{"--dos-version", "5.123"}, "--dos-version"},
      {{"--dos-version", "256.0"}, "--dos-version"},
      {{"--dos-version", "x.y"}, "--dos-version"},
      {{"--dir", "/nonexistent/lystran"}, "not a folder"},
      {{"--realtime", "--gifs", "a.gif"}, "unknown option --gifs"},
      {{"--gif"}, "--gif needs a value"},
      {{"--gif-every", "3"}, "--gif-every needs --gif"},
      {{"--gif", "a.gif", "--gif-every", "0"}, "--gif-every"},
      {{"--gif", "a.gif", "--gif-every", "2x"}, "--gif-every"},
      {{"--gif-start", "30"}, "--gif-start needs --gif"},
      {{"--gif", "a.gif", "--gif-start", "0"}, "--gif-start"},
      {{"--gif", "a.gif", "--gif-start", "last"}, "--gif-start"},
      {{"--keys", "60:dwn/2"}, "--keys"},
      {{"extra"}, "unexpected argument"},
      {{"--document"}, "--document needs a value"},
      {{"--dir", ".", "--document", "notes.txt"}, "--dir and --document"},
      {{"--document", "notes.txt", "--dir", "."}, "--dir and --document"},
  };
  for (const Case& c : cases) {
    try {
      host::ParseRecorderOptions(c.args);
      // Reached only if nothing was thrown; args[0] exists because no row has an empty list.
      ADD_FAILURE() << c.args[0] << " was accepted";
    } catch (const host::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The executable itself: exit status 2, the reason and the usage on standard error, nothing on
// standard output (which callers parse as JSON).
TEST(RecorderOptions, ExecutableRejectsBadArguments) {
  for (const char* args : {"--frames 0", "--keys '60:zz'", "--bogus", "--shot", "--dir . --document x"}) {
    const auto r = testing_support::RunCommand(std::string(LYSTRAN_RECORDER) + " " + args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("lystran-record: "), std::string::npos) << args;
    EXPECT_NE(r.err.find("usage: lystran-record"), std::string::npos) << args;
  }
}

TEST(RecorderOptions, ExecutableWithoutFontSaysWhereItLooked) {
  // The assignment before the command sets LYSTRAN_FONT for that one run and leaves the test's own
  // environment alone.
  const auto r = testing_support::RunCommand("LYSTRAN_FONT=/nonexistent/font.psf " +
                                             std::string(LYSTRAN_RECORDER));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("/nonexistent/font.psf"), std::string::npos) << r.err;
}

}  // namespace
