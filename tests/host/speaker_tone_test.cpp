#include "host/common/speaker_tone.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A square wave of the bell's pitch and length: every sample at one of two levels, and as many
// level changes as the pitch makes half periods.
TEST(SpeakerTone, BellPitchAndLength) {
  struct Case {
    int rate;
    double hz;
    int ms;
  } cases[] = {{44100, host::kSpeakerHz, host::kSpeakerMs}, {48000, host::kSpeakerHz, 100}, {8000, 440.0, 250}};
  for (const Case& c : cases) {
    const auto samples = host::SpeakerTone(c.rate, c.hz, c.ms);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.rate * c.ms / 1000)) << c.rate;
    int changes = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(std::abs(samples[i]), std::abs(samples[0])) << i;
      if (i > 0 && samples[i] != samples[i - 1]) ++changes;
    }
    EXPECT_GT(samples[0], 0);
    const double half_periods = 2.0 * c.hz * c.ms / 1000.0;
    EXPECT_NEAR(changes, half_periods, 1.0) << c.rate << " Hz sampling";
  }
  EXPECT_NEAR(host::kSpeakerHz, 896.5, 0.1);
  EXPECT_TRUE(host::SpeakerTone(0).empty());
}

}  // namespace
