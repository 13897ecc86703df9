/*
 * Checks the rules for finding user folders and naming captures without reading the real
 * environment, home folder or disk. The variable's value, the text of the folder file, the time
 * and the test for a taken name are all passed in as arguments. Each test runs through a table of
 * cases, so a new rule usually means a new row.
 */
#include "host/common/user_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// An unset and an empty variable both fall back to .config in the given home folder, and so does a
// relative path, with or without a leading dot.
TEST(UserFolders, ConfigHomeIsAnAbsoluteXdgConfigHomeOrDotConfig) {
  struct Case {
    const char* xdg_config_home;
    fs::path expected;
  } cases[] = {
      {nullptr, "/home/ann/.config"},  {"", "/home/ann/.config"}, {"/srv/conf", "/srv/conf"},
      {"conf", "/home/ann/.config"},  // relative: ignored, as the base directory rules say
      {"./conf", "/home/ann/.config"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ConfigHome(c.xdg_config_home, "/home/ann"), c.expected)
        << (c.xdg_config_home ? c.xdg_config_home : "(unset)");
  }
}

// What xdg-user-dirs-update writes, and what a person may have made of it by hand.
TEST(UserFolders, UserDirsFileAsXdgUserDirsWritesIt) {
  // The pictures folder has a German name here, which shows that the result comes from the value
  // on the line and not from the key.
  const std::string written =
      "# This file is written by xdg-user-dirs-update\n"
      "# If you want to change or add directories, just edit the line you're\n"
      "# interested in. All local changes will be retained on the next run.\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  // An expected nullopt means that the text names no usable folder for the key. The caller then
  // gets no path at all, not a default one.
  struct Case {
    std::string text;
    const char* key;
    std::optional<fs::path> expected;
  } cases[] = {
      {written, "XDG_PICTURES_DIR", fs::path("/home/ann/Bilder")},
      {written, "XDG_VIDEOS_DIR", fs::path("/home/ann/Videos")},
      {written, "XDG_MUSIC_DIR", std::nullopt},
      {"XDG_PICTURES_DIR=\"/srv/photos\"\n", "XDG_PICTURES_DIR", fs::path("/srv/photos")},
      // $HOME alone is the home folder (xdg-user-dirs' way of switching a folder off).
      {"XDG_PICTURES_DIR=\"$HOME\"\n", "XDG_PICTURES_DIR", fs::path("/home/ann")},
      {"XDG_PICTURES_DIR=\"$HOME/\"\n", "XDG_PICTURES_DIR", fs::path("/home/ann")},
      {"XDG_PICTURES_DIR=\"$HOME/a/b c\"", "XDG_PICTURES_DIR",
       fs::path("/home/ann/a/b c")},  // no line end
      {"  XDG_PICTURES_DIR =\t\"$HOME/P\"\n", "XDG_PICTURES_DIR", fs::path("/home/ann/P")},
      {"XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" \\\\ Pics\"\n", "XDG_PICTURES_DIR",
       fs::path("/home/ann/My \"Best\" \\ Pics")},
      // The last line that names the folder wins.
      {"XDG_PICTURES_DIR=\"$HOME/One\"\nXDG_PICTURES_DIR=\"$HOME/Two\"\n", "XDG_PICTURES_DIR",
       fs::path("/home/ann/Two")},
      // Lines that give no folder are passed over, and an earlier good one stays.
      {"XDG_PICTURES_DIR=\"$HOME/One\"\nXDG_PICTURES_DIR=\"Pictures\"\n", "XDG_PICTURES_DIR",
       fs::path("/home/ann/One")},
      {"XDG_PICTURES_DIR=\"Pictures\"\n", "XDG_PICTURES_DIR", std::nullopt},
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", "XDG_PICTURES_DIR", std::nullopt},
      {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "XDG_PICTURES_DIR", std::nullopt},
      {"XDG_PICTURES_DIR \"$HOME/x\"\n", "XDG_PICTURES_DIR", std::nullopt},
      {"# XDG_PICTURES_DIR=\"$HOME/x\"\n", "XDG_PICTURES_DIR", std::nullopt},
      {"XDG_PICTURES_DIRS=\"$HOME/x\"\n", "XDG_PICTURES_DIR", std::nullopt},
      {"", "XDG_PICTURES_DIR", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::UserDirFromText(c.text, c.key, "/home/ann"), c.expected) << c.key << " in:\n"
                                                                             << c.text;
  }
}

TEST(UserFolders, CaptureNamesCarryTheTimeAndANumberWhenTaken) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024. The
  // name must show them as 2024 and 01, and pad 5 minutes and 9 seconds to 05 and 09.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 5;
  when.tm_sec = 9;
  // Number 1 is the plain name. The suffix starts with 2.
  EXPECT_EQ(host::CaptureName(when, 1, "png"), "lystran-20240131-230509.png");
  EXPECT_EQ(host::CaptureName(when, 2, "png"), "lystran-20240131-230509-2.png");
  EXPECT_EQ(host::CaptureName(when, 12, "gif"), "lystran-20240131-230509-12.gif");

  // The set plays the part of the files already in the folder.
  struct Case {
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {{}, "lystran-20240131-230509.png"},
      {{"lystran-20240131-230509.png"}, "lystran-20240131-230509-2.png"},
      {{"lystran-20240131-230509.png", "lystran-20240131-230509-2.png"},
       "lystran-20240131-230509-3.png"},
      // Only the name of that second counts, and another format's is no clash.
      {{"lystran-20240131-230508.png", "lystran-20240131-230509.gif"},
       "lystran-20240131-230509.png"},
  };
  for (const Case& c : cases) {
    // Returns the first name the callback does not report as taken. With the plain name and -2 in
    // the set, the answer is -3.
    const fs::path got = host::FreeCapturePath("/pics", when, "png", [&](const fs::path& p) {
      // The set holds bare file names, so the folder is checked here. Otherwise a question about a
      // path somewhere else would go unnoticed.
      EXPECT_EQ(p.parent_path(), fs::path("/pics"));
      return c.taken.count(p.filename().string()) > 0;
    });
    EXPECT_EQ(got, fs::path("/pics") / c.expected);
  }
}

}  // namespace
