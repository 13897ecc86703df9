// A million random key bytes, one per frame, over one long run on the shipped document: every
// frame keeps the key loop's invariants and the shape of the page turns, and the run still ends
// through the farewell when Esc finally comes.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "reliability/viewer_watch.h"
#include "pc/kbc.h"
#include "viewer/document_check.h"

namespace reliability {
namespace {

constexpr std::uint64_t kFirstKey = 40;
constexpr std::uint64_t kStormBytes = 1000000;

TEST(KeyStorm, AMillionRandomBytesKeepEveryInvariant) {
  RunFolder folder;
  {
    std::ifstream in(LYSTRAN_DOCUMENT_FILE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    folder.put_document("nolt.txt", bytes.str());
  }

  // Half the bytes are the keys the loop knows (make and break codes, the E0h prefix), so that
  // they act often; the other half are any byte but Esc.
  static constexpr std::uint8_t kKnown[] = {0x48, 0x50, 0x4e, 0x4a, 0x21, 0x13, 0x22, 0x30,
                                            0xc8, 0xd0, 0xce, 0xca, 0xa1, 0x93, 0xa2, 0xb0, 0xe0};
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> any(0, 255), known(0, sizeof kKnown - 1), coin(0, 1);
  std::uint64_t sent = 0;
  std::uint64_t last_storm_frame = 0;

  WatchOptions options;
  options.dir = folder.path();
  options.check = {LYSTRAN_CHECK_ITEMS, LYSTRAN_CHECK_TOTAL};
  options.keys = [&](std::uint64_t frame, pc::Kbc& kbc) {
    if (frame < kFirstKey) return;
    if (sent == kStormBytes) {
      if (frame == last_storm_frame + 1) kbc.receive(0x01);
      return;
    }
    std::uint8_t byte = coin(random) ? kKnown[known(random)] : static_cast<std::uint8_t>(any(random));
    if (byte == 0x01) byte = 0x81;  // Esc only at the end
    kbc.receive(byte);
    ++sent;
    last_storm_frame = frame;
  };
  options.max_frames = kFirstKey + kStormBytes + 2000;

  const WatchResult run = WatchViewer(options);
  EXPECT_TRUE(run.ok()) << run.faults_text();
  EXPECT_EQ(sent, kStormBytes);
  EXPECT_TRUE(run.composed);
  EXPECT_FALSE(run.outcome.trapped.has_value());
  // The storm did reach the routines it is meant to shake.
  EXPECT_GT(run.turns, 100u);
  EXPECT_GT(run.colour_steps, 1000u);
  std::cout << "key storm: " << run.frames << " frames, " << run.turns << " page turns, "
            << run.colour_steps << " colour changes\n";
}

}  // namespace
}  // namespace reliability
