#include "host/key_script.h"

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
