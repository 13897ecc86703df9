#include "host/common/speaker_tone.h"

#include <cmath>

namespace host {

std::vector<std::int16_t> SpeakerTone(int sample_rate, double hz, int ms) {
  constexpr std::int16_t kLevel = 8192;
  if (sample_rate <= 0 || ms <= 0) return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(static_cast<std::int64_t>(sample_rate) * ms / 1000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Half periods counted from the start: even ones high, odd ones low.
    const auto half = static_cast<std::int64_t>(std::floor(2.0 * hz * static_cast<double>(i) / sample_rate));
    samples[i] = half % 2 == 0 ? kLevel : static_cast<std::int16_t>(-kLevel);
  }
  return samples;
}

}  // namespace host
