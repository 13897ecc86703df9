// What the README's key table says about the keys beyond the program's own, checked on the
// recorder's pictures: the keys a reader of text files tries first do nothing, and the bytes the
// window sends for the main-row - and =/+ change the speed as the keypad keys do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::HaveConsoleFont()) GTEST_SKIP() << "no console font installed";
  }
  // The picture of frame 120 after `keys` (frame 120 is long after any status update they cause).
  std::string Picture(const std::string& keys, const std::string& name) {
    const fs::path shot = scratch_.path() / (name + ".png");
    const auto run = testing_support::RunCommand(std::string("'") + LYSTRAN_RECORDER + "' --dir '" +
                                                 fs::path(LYSTRAN_DOCUMENT_FILE).parent_path().string() +
                                                 "' --frames 120 --shot 120:'" + shot.string() + "'" +
                                                 (keys.empty() ? "" : " --keys '" + keys + "'"));
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(shot);
  }
  testing_support::ScratchDir scratch_;
};

TEST_F(Keys, KeysTheProgramIgnoresLeaveTheScreenAsItWas) {
  const std::string untouched = Picture("", "untouched");
  ASSERT_FALSE(untouched.empty());
  // Keys by name send what the PC sends; 0C and 0D are the main-row - and = alone.
  for (const char* keys : {"60:pgdn", "60:pgup", "60:space", "60:q", "60:enter", "60:home", "60:end", "60:tab",
                           "60:0C 61:8C", "60:0D 61:8D"}) {
    EXPECT_EQ(Picture(keys, "ignored"), untouched) << keys << " changed the screen";
  }
}

TEST_F(Keys, MainRowMinusAndPlusAsTheWindowSendsThemSetTheSpeed) {
  struct Case {
    const char* window_bytes;  // host::KeyboardMake / KeyboardBreak of the main-row key
    const char* keypad_key;
  } cases[] = {
      {"60:0C,4A 61:8C,CA", "60:kp-"},
      {"60:0D,4E 61:8D,CE", "60:kp+"},
  };
  const std::string untouched = Picture("", "untouched");
  for (const Case& c : cases) {
    const std::string keypad = Picture(c.keypad_key, "keypad");
    EXPECT_NE(keypad, untouched) << c.keypad_key << " did not change the speed shown";
    EXPECT_EQ(Picture(c.window_bytes, "main-row"), keypad) << c.window_bytes;
  }
}

}  // namespace
