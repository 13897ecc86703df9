#include "host/session/key_script.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::map<std::uint64_t, std::vector<std::uint8_t>>;

TEST(KeyScript, ParsesValidScripts) {
  struct Case {
    const char* text;
    Bytes expected;
  } cases[] = {
      {"60:50", {{60, {0x50}}}},
      {"1:e0,48 3:E0,C8", {{1, {0xe0, 0x48}}, {3, {0xe0, 0xc8}}}},
      {"  10:1 \t 20:81  ", {{10, {0x01}}, {20, {0x81}}}},
      {"5:4e 5:ce", {{5, {0x4e, 0xce}}}},  // a repeated frame keeps the order given
      {"7:0f,00,ff", {{7, {0x0f, 0x00, 0xff}}}},
      {"18446744073709551615:01", {{18446744073709551615ull, {0x01}}}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    host::KeyScript script;
    script.parse(c.text);
    EXPECT_EQ(script.by_frame(), c.expected) << '"' << c.text << '"';
  }
}

// The shorthand for people gives the same bytes at the same frames as the hex form.
TEST(KeyScript, KeyNamesMeanTheirScanCodes) {
  struct Case {
    const char* names;
    const char* hex;
  } cases[] = {
      {"60:down/2", "60:e0,50 62:e0,d0"},  // grey keys: E0h before make and break
      {"60:down", "60:e0,50 61:e0,d0"},    // no hold time: released in the next frame
      {"60:up/1", "60:e0,48 61:e0,c8"},
      {"5:kp+ 9:kp-", "5:4e 6:ce 9:4a 10:ca"},
      {"5:KP+/3", "5:4e 8:ce"},            // names are matched without regard to case
      {"7:kp8 7:kp2", "7:48,50 8:c8,d0"},
      {"1:f 2:r/40 3:g 4:b", "1:21 2:a1 2:13 42:93 3:22 4:a2 4:30 5:b0"},
      {"300:esc", "300:01 301:81"},
      {"10:enter 20:space 30:pgdn 40:pgup", "10:1c 11:9c 20:39 21:b9 30:e0,51 31:e0,d1 40:e0,49 41:e0,c9"},
      {"10:kpenter", "10:e0,1c 11:e0,9c"},
      {"10:kp/", "10:e0,35 11:e0,b5"},             // the slash of a name is no hold separator
      {"10:kp//3", "10:e0,35 13:e0,b5"},           // the last one is, when a number follows
      {"10:KP//2,kp/", "10:e0,35,e0,35 11:e0,b5 12:e0,b5"},
      {"10:alt/3,enter", "10:38,1c 11:9c 13:b8"},  // a group may hold several keys
      {"60:down/2,01", "60:e0,50,01 62:e0,d0"},    // and mix them with bytes
      {"60:1,e0", "60:01,e0"},                     // one digit is still a byte
      {"60:a 60:0a", "60:1e,0a 61:9e"},            // a letter is a key, 0A the byte
      {"61:esc 60:down", "61:01 61:e0,d0 60:e0,50 62:81"},  // a release counts where its key was named
  };
  for (const Case& c : cases) {
    host::KeyScript names, hex;
    names.parse(c.names);
    hex.parse(c.hex);
    EXPECT_EQ(names.by_frame(), hex.by_frame()) << c.names << " vs " << c.hex;
  }
}

TEST(KeyScript, RejectsMalformedGroups) {
  struct Case {
    const char* text;
    const char* names;  // the faulty group the message must quote
  } cases[] = {
      {"0:01", "0:01"},                // frames start at 1
      {"-1:01", "-1:01"},
      {"x:01", "x:01"},
      {":01", ":01"},
      {"18446744073709551616:01", "18446744073709551616:01"},  // beyond 64 bits
      {"60", "60"},                    // no colon
      {"60:", "60:"},                  // no bytes
      {"60:50,", "60:50,"},
      {"60:,50", "60:,50"},
      {"60:5g", "60:5g"},
      {"60:100", "60:100"},            // more than a byte
      {"60:0x50", "60:0x50"},
      {"60:+5", "60:+5"},
      {"60:50 61:zz", "61:zz"},
      {"60:dwn", "60:dwn"},            // no such key
      {"60:down/0", "60:down/0"},      // released in the frame it was pressed: the make is lost
      {"60:down/", "60:down/"},
      {"60:down/x", "60:down/x"},
      {"60:50/2", "60:50/2"},          // bytes have no hold time
      {"60:down/2/3", "60:down/2/3"},
      {"60:kp//0", "60:kp//0"},
      {"60:kp//x", "60:kp//x"},
      {"60:kp//", "60:kp//"},
      {"60:kp/3", "60:kp/3"},          // kp and a hold time, but kp is no key
      {"18446744073709551615:down", "18446744073709551615:down"},  // released past the last frame
  };
  for (const Case& c : cases) {
    host::KeyScript script;
    try {
      script.parse(c.text);
      ADD_FAILURE() << '"' << c.text << "\" was accepted";
    } catch (const host::KeyScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.names + "\""), std::string::npos)
          << e.what();
    }
  }
}

TEST(KeyScript, FailedParseLeavesEarlierGroupsAlone) {
  host::KeyScript script;
  script.parse("10:01");
  EXPECT_THROW(script.parse("20:02 30:zz"), host::KeyScriptError);
  EXPECT_EQ(script.by_frame(), (Bytes{{10, {0x01}}}));
  script.parse("10:81");  // a second option adds to the first
  EXPECT_EQ(script.at(10), (std::vector<std::uint8_t>{0x01, 0x81}));
  EXPECT_TRUE(script.at(11).empty());
}

}  // namespace
