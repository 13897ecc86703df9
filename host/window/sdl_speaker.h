// The PC speaker through SDL audio. The device is opened at the first beep, so a program that
// never beeps never touches the sound system; without an audio device the speaker is silent and
// nothing else changes.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

class SdlSpeaker {
 public:
  SdlSpeaker() = default;
  ~SdlSpeaker();
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  // Starts one beep; returns at once. A beep while two are still queued is dropped rather than
  // piling up behind them.
  void beep();

 private:
  bool open();

  bool tried_ = false;
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID; 0: none
  std::vector<std::int16_t> tone_;
};

}  // namespace host
