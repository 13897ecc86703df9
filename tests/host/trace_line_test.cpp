// The trace line of a frame, byte for byte: the recorder's trace files and the browser's trace are
// compared against each other and against older recordings, so the text itself is the contract.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "host/session/scripted_session.h"

namespace {

host::FrameRecord Record(std::uint64_t number, std::uint8_t mode, std::uint32_t start, std::uint16_t split,
                         std::array<std::uint8_t, 3> dac7, std::optional<std::int64_t> t_ns = std::nullopt) {
  host::FrameRecord r;
  r.number = number;
  r.mode = mode;
  r.start = start;
  r.split = split;
  r.dac7 = dac7;
  r.t_ns = t_ns;
  return r;
}

TEST(TraceLine, EveryFieldAtItsNarrowestAndWidest) {
  constexpr auto kU64 = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kI64 = std::numeric_limits<std::int64_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    host::FrameRecord record;
    std::string line;
  } cases[] = {
      {Record(1, 0x12, 0, 1023, {42, 42, 63}),
       R"({"frame":1,"mode":"12h","start":0,"split":1023,"dac7":[42,42,63]})"},
      {Record(0, 0x03, 0, 0, {0, 0, 0}), R"({"frame":0,"mode":"03h","start":0,"split":0,"dac7":[0,0,0]})"},
      // Hex digits above 9 are lower case; a mode is always two digits.
      {Record(7, 0xff, 1, 9, {255, 1, 10}), R"({"frame":7,"mode":"ffh","start":1,"split":9,"dac7":[255,1,10]})"},
      {Record(8, 0x0d, 0, 0, {0, 0, 0}), R"({"frame":8,"mode":"0dh","start":0,"split":0,"dac7":[0,0,0]})"},
      {Record(kU64, 0x12, 0xffffffffu, 0xffff, {255, 255, 255}, kI64),
       R"({"frame":18446744073709551615,"mode":"12h","start":4294967295,"split":65535,)"
       R"("dac7":[255,255,255],"t_ns":9223372036854775807})"},
      // The real clock's time, zero and (a clock that went back) negative, is written all the same.
      {Record(2, 0x12, 38400, 479, {0, 0, 42}, 0),
       R"({"frame":2,"mode":"12h","start":38400,"split":479,"dac7":[0,0,42],"t_ns":0})"},
      {Record(3, 0x12, 80, 479, {0, 0, 42}, kI64Min),
       R"({"frame":3,"mode":"12h","start":80,"split":479,"dac7":[0,0,42],"t_ns":-9223372036854775808})"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::TraceLine(c.record), c.line);
}

}  // namespace
