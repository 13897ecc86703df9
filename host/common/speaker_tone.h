// The beep of a PC speaker as audio samples: the square wave timer 2 makes with the divisor the
// BIOS uses for the bell (1193182 Hz / 1331, about 896 Hz), for 120 ms.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

inline constexpr double kSpeakerHz = 1193182.0 / 1331.0;
inline constexpr int kSpeakerMs = 120;

// Signed 16-bit mono samples at `sample_rate`, a quarter of full scale (the speaker was not loud).
std::vector<std::int16_t> SpeakerTone(int sample_rate, double hz = kSpeakerHz, int ms = kSpeakerMs);

}  // namespace host
