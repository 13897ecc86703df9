// Which key presses are the X server's repeats of a key held down. A press of a key that is down
// is one (with detectable auto-repeat, which SDL asks for, a repeat comes without a release
// before it); a release lets the key go; a change of focus or a keymap notice forgets them all,
// since keys may have gone up where this window did not see it, and the next press counts.
#pragma once

#include <bitset>

namespace host {

class KeyRepeats {
 public:
  enum class Event { kPress, kRelease, kForget };

  // Takes in one event in order; for a press, whether it was a repeat.
  bool take(Event event, unsigned keycode = 0) {
    const unsigned code = keycode & 0xff;
    switch (event) {
      case Event::kPress:
        if (down_[code]) return true;
        down_[code] = true;
        return false;
      case Event::kRelease:
        down_[code] = false;
        return false;
      case Event::kForget:
        down_.reset();
        return false;
    }
    return false;
  }
  bool any_down() const { return down_.any(); }

 private:
  std::bitset<256> down_;
};

}  // namespace host
