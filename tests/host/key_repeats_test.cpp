#include "host/window/key_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

using E = KeyRepeats::Event;

struct Step {
  E event;
  unsigned keycode;
  bool repeat;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// A repeat taken for a press would lose a key the program must see; a press taken for a repeat
// is dropped and never reaches it.
TEST(KeyRepeats, TellsRepeatsFromPresses) {
  const Case cases[] = {
      {"held", {{E::kPress, 116, false}, {E::kPress, 116, true}, {E::kPress, 116, true}}},
      {"released and pressed again", {{E::kPress, 116, false}, {E::kPress, 116, true}, {E::kRelease, 116, false},
                                      {E::kPress, 116, false}, {E::kPress, 116, true}}},
      {"another key while one is held", {{E::kPress, 116, false}, {E::kPress, 86, false}, {E::kPress, 116, true},
                                         {E::kPress, 86, true}, {E::kRelease, 86, false}, {E::kPress, 116, true}}},
      {"focus lost with the key down", {{E::kPress, 116, false}, {E::kForget, 0, false}, {E::kPress, 116, false}}},
      {"a release never pressed", {{E::kRelease, 9, false}, {E::kPress, 9, false}}},
      {"key codes past a byte wrap", {{E::kPress, 116 + 256, false}, {E::kPress, 116, true}}},
  };
  for (const Case& c : cases) {
    KeyRepeats keys;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(keys.take(c.steps[i].event, c.steps[i].keycode), c.steps[i].repeat) << c.name << ", step " << i;
    }
  }
}

// The queue is looked through with a copy of what SDL has read: the copy moves on through the
// queue, the keys SDL knows stay as SDL left them until it reads the events itself.
TEST(KeyRepeats, ACopyLooksAheadWithoutMovingTheOriginal) {
  KeyRepeats read;
  read.take(E::kPress, 116);
  KeyRepeats scan = read;
  EXPECT_FALSE(scan.take(E::kRelease, 116));
  EXPECT_FALSE(scan.take(E::kPress, 116));
  EXPECT_TRUE(read.any_down());
  EXPECT_TRUE(read.take(E::kPress, 116));
  read.take(E::kRelease, 116);
  EXPECT_FALSE(read.any_down());
}

}  // namespace
}  // namespace host
