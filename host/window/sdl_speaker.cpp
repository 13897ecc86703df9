#include "host/window/sdl_speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/common/speaker_tone.h"

namespace host {

namespace {

constexpr int kSampleRate = 44100;
// Closing the device cuts a beep short; wait this long at most for the last one to finish.
constexpr Uint32 kDrainMs = 200;

// While it lives, standard error goes nowhere. The sound libraries under SDL report a machine
// without a sound card on standard error, line after line; for us that machine simply does not
// beep.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

SdlSpeaker::~SdlSpeaker() {
  if (!device_) return;
  const Uint32 until = SDL_GetTicks() + kDrainMs;
  while (SDL_GetQueuedAudioSize(device_) > 0 && SDL_GetTicks() < until) SDL_Delay(10);
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSpeaker::open() {
  tried_ = true;
  const QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  SDL_AudioSpec have{};
  // SDL converts our format to the device's, so what we asked for is what we feed.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!device_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  tone_ = SpeakerTone(kSampleRate);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSpeaker::beep() {
  if (!tried_) open();
  if (!device_ || tone_.empty()) return;
  const auto bytes = static_cast<Uint32>(tone_.size() * sizeof(std::int16_t));
  if (SDL_GetQueuedAudioSize(device_) >= 2 * bytes) return;
  SDL_QueueAudio(device_, tone_.data(), bytes);
}

}  // namespace host
