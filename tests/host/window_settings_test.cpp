/*
 * Checks how window settings are read from text, from a file and from command-line arguments, and
 * how one set is laid over another. The table rows go through the parser one by one and the result
 * is compared as a whole WindowSettings, in which an empty optional means the source did not
 * mention that setting. Errors in a file arrive as a SettingsError whose exact text is compared,
 * while errors in arguments come back as a string in the result. The tests share no state.
 */
#include "host/common/window_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using host::WindowSettings;

// std::nullopt stands for a setting that was not given, which is different from false and from any
// number.
WindowSettings Settings(std::optional<bool> fill, std::optional<bool> crt,
                        std::optional<int> scale) {
  WindowSettings s;
  s.fill = fill;
  s.crt = crt;
  s.scale = scale;
  return s;
}

// An empty text is valid and leaves all three fields unset. Values are matched without regard to
// case (TRUE, Off), and a byte order mark, the CR before a line end, blanks and anything after #
// are dropped. 25 is the top of the range for scale.
TEST(WindowSettingsFile, NameEqualsValueLines) {
  struct Case {
    std::string text;
    WindowSettings expected;
  } cases[] = {
      {"", {}},
      {"fill = true\ncrt = yes\nscale = 3\n", Settings(true, true, 3)},
      {"fill=false\ncrt=no\nscale=1", Settings(false, false, 1)},  // no last line end
      {"# the look\n\n   fill = on   # as large as the window\n\t\n",
       Settings(true, std::nullopt, std::nullopt)},
      {"crt = 1\r\nfill = 0\r\n",
       Settings(false, true, std::nullopt)},  // written on another system
      {"\xEF\xBB\xBF"
       "scale = 25\n",
       Settings(std::nullopt, std::nullopt, 25)},
      {"fill = TRUE\ncrt = Off\n", Settings(true, false, std::nullopt)},
      {"scale = 2\nscale = 4\n", Settings(std::nullopt, std::nullopt, 4)},  // the last line wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ParseWindowSettings(c.text, "lystran.conf"), c.expected) << c.text;
  }
}

// One line naming the file and the line, and what was wrong there.
TEST(WindowSettingsFile, WhatCannotBeTakenNamesFileAndLine) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"fill = true\nzoom = 2\n",
       "/c/lystran.conf:2: unknown setting \"zoom\" (the settings are fill, crt and scale)"},
      {"Fill = true\n",
       "/c/lystran.conf:1: unknown setting \"Fill\" (the settings are fill, crt and scale)"},
      {"fill = maybe\n",
       "/c/lystran.conf:1: fill = maybe: fill is true or false (also yes/no, on/off, 1/0)"},
      {"\n\ncrt =\n",
       "/c/lystran.conf:3: crt has no value: crt is true or false (also yes/no, on/off, 1/0)"},
      {"scale = 0\n", "/c/lystran.conf:1: scale = 0: scale is a whole number from 1 to 25"},
      {"scale = 26\n", "/c/lystran.conf:1: scale = 26: scale is a whole number from 1 to 25"},
      {"scale = 2.5\n", "/c/lystran.conf:1: scale = 2.5: scale is a whole number from 1 to 25"},
      {"scale = -1\n", "/c/lystran.conf:1: scale = -1: scale is a whole number from 1 to 25"},
      {"scale = 99999999999\n",
       "/c/lystran.conf:1: scale = 99999999999: scale is a whole number from 1 to 25"},
      {"# fine\nfill\n", "/c/lystran.conf:2: \"fill\" is not a setting: write name = value"},
      {" = true\n",
       "/c/lystran.conf:1: unknown setting \"\" (the settings are fill, crt and scale)"},
  };
  for (const Case& c : cases) {
    try {
      host::ParseWindowSettings(c.text, "/c/lystran.conf");
      // Without this a text that is wrongly accepted would pass, as no exception means no
      // comparison.
      ADD_FAILURE() << "taken: " << c.text;
    } catch (const host::SettingsError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(WindowSettingsFile, AMissingFileIsNoSettingsAndAnUnreadableOneAnError) {
  testing_support::ScratchDir dir;
  // Nothing creates none.conf, and its absence gives unset fields, not an exception.
  EXPECT_EQ(host::ReadWindowSettings(dir.path() / "none.conf"), WindowSettings{});
  EXPECT_EQ(host::ReadWindowSettings(dir.write("lystran.conf", "crt = yes\n")),
            Settings(std::nullopt, true, std::nullopt));
  try {
    // The folder exists, so it must not be taken for the missing file above.
    host::ReadWindowSettings(dir.path());
    ADD_FAILURE() << "a folder was read as settings";
  } catch (const host::SettingsError& e) {
    EXPECT_EQ(e.what(), "cannot read " + dir.path().string() + ": it is a folder");
  }
}

// A later option replaces an earlier one, so --fill followed by --no-fill ends as false. From "--"
// on everything goes to rest, the marker included: the --fill behind it sets nothing.
TEST(WindowArguments, TheWindowsOptionsAreTakenOutOfTheCommandLine) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    WindowSettings settings;
    Args rest;
    std::string error;
  } cases[] = {
      {{}, {}, {}, ""},
      {{"--fill", "--crt", "--scale", "2"}, Settings(true, true, 2), {}, ""},
      {{"--scale=3"}, Settings(std::nullopt, std::nullopt, 3), {}, ""},
      {{"--fill", "--no-fill", "--no-crt"}, Settings(false, false, std::nullopt), {}, ""},
      // The rest keeps its order, whatever stands between.
      {{"--help", "--fill", "notes.txt"},
       Settings(true, std::nullopt, std::nullopt),
       {"--help", "notes.txt"},
       ""},
      {{"--crt", "--", "--fill"}, Settings(std::nullopt, true, std::nullopt), {"--", "--fill"}, ""},
      {{"--scale"}, {}, {}, "--scale needs a value, a whole number from 1 to 25"},
      {{"--scale", "big"}, {}, {}, "--scale: \"big\" is not a whole number from 1 to 25"},
      {{"--scale="}, {}, {}, "--scale: \"\" is not a whole number from 1 to 25"},
      {{"--scale", "0"}, {}, {}, "--scale: \"0\" is not a whole number from 1 to 25"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const host::WindowArguments got = host::TakeWindowArguments(c.args);
    EXPECT_EQ(got.error, c.error);
    // The error rows hold empty settings and rest as fillers, so neither is compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(got.settings, c.settings);
    EXPECT_EQ(got.rest, c.rest);
  }
}

// The command line wins, setting by setting; what it leaves unset comes from the file.
TEST(WindowArguments, TheCommandLineWinsOverTheFile) {
  // With all fields set, the results show the side they came from: fill stays true because the
  // override leaves it unset, crt turns false because false counts as given, and scale goes from 3
  // to 2.
  const WindowSettings file = Settings(true, true, 3);
  EXPECT_EQ(file.overridden_by(Settings(std::nullopt, false, 2)), Settings(true, false, 2));
  EXPECT_EQ(file.overridden_by({}), file);
  EXPECT_EQ(WindowSettings{}.overridden_by(Settings(false, std::nullopt, std::nullopt)),
            Settings(false, std::nullopt, std::nullopt));
}

}  // namespace
