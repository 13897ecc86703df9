// The Machine: its clock, the frames it hands to the sink, and how it recognises a program that
// polls the retrace status or the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pc/crt.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/vga.h"
#include "tests/pc/vga_fixture.h"

namespace {

using pc::Machine;
using pc::Nanos;

struct Shown {
  std::uint64_t number;
  Nanos time;
  std::uint32_t start_address;
  std::uint64_t generation;
  bool graphics;
  int width, height;
  std::uint8_t bios_mode;
};

class RecordingSink : public pc::FrameSink {
 public:
  void on_frame(const pc::Frame& f) override {
    frames.push_back({f.number, f.time_ns, f.start_address, f.generation, f.graphics, f.width, f.height,
                      f.bios_mode});
    if (stall_every != 0 && f.number % stall_every == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::vector<Shown> frames;
  std::uint64_t stall_every = 0;
};

// Sends the bytes of its script at frame starts and keeps the waits it was handed, waiting out
// their deadlines.
class ScriptedKeys : public pc::KeySource {
 public:
  struct Seen {
    pc::Wait wait;
    bool until_next_frame = false;  // the deadline is the host time of the next frame's start
    std::uint64_t frames = 0;       // shown before the wait
  };
  void on_frame(std::uint64_t number, pc::Kbc& kbc) override {
    auto it = script.find(number);
    if (it != script.end()) kbc.receive(it->second);
  }
  void wait(const pc::Wait& wait, pc::Kbc&) override {
    if (machine) {
      waits.push_back({wait, wait.deadline == machine->host_time(machine->crt().next_frame_start()),
                       machine->frames_shown()});
    }
    if (wait.deadline) std::this_thread::sleep_until(*wait.deadline);
  }
  std::map<std::uint64_t, std::uint8_t> script;
  Machine* machine = nullptr;
  std::vector<Seen> waits;
};

bool InRetrace(Machine& m) { return (m.in8(0x3da) & 0x08) != 0; }

// The program's retrace wait: until a retrace has begun, then until it has ended.
void WaitVerticalRetrace(Machine& m) {
  while (!InRetrace(m)) {
  }
  while (InRetrace(m)) {
  }
}

class MachineTest : public ::testing::Test {
 protected:
  explicit MachineTest(bool real_time = false) : machine_(Config(real_time), &sink_, &keys_) {
    pc_test::ProgramMode12(machine_);
    keys_.machine = &machine_;
  }
  static pc::MachineConfig Config(bool real_time) {
    pc::MachineConfig c;
    c.real_time = real_time;
    return c;
  }
  // Runs until the sink has seen one more frame, touching only a harmless port meanwhile.
  void UntilNextFrame() {
    const std::size_t seen = sink_.frames.size();
    while (sink_.frames.size() == seen) machine_.in8(0x3cc);
  }

  RecordingSink sink_;
  ScriptedKeys keys_;
  Machine machine_;
};

TEST_F(MachineTest, RetraceWaitsReturnAtEachRetraceEndOneFrameApart) {
  WaitVerticalRetrace(machine_);
  pc::Crt& crt = machine_.crt();
  for (int i = 0; i < 50; ++i) {
    const std::uint64_t before = machine_.frames_shown();
    WaitVerticalRetrace(machine_);
    EXPECT_EQ(machine_.frames_shown(), before + 1);
    EXPECT_FALSE(crt.in_vertical_retrace(machine_.now()));
    EXPECT_TRUE(crt.in_vertical_retrace(machine_.now() - 5'000)) << "returned late";
    EXPECT_GT(crt.next_frame_start(), machine_.now());  // still in the back porch
  }
  // Entered during a retrace, the wait ends with that retrace.
  while (!InRetrace(machine_)) {
  }
  const std::uint64_t before = machine_.frames_shown();
  WaitVerticalRetrace(machine_);
  EXPECT_EQ(machine_.frames_shown(), before);
}

TEST_F(MachineTest, FrameIsLatchedAtTheStartOfItsActiveDisplay) {
  WaitVerticalRetrace(machine_);
  const std::size_t k = sink_.frames.size();
  pc_test::SetStartAddress(machine_, 0x1950);  // in the back porch: shows in the next frame
  UntilNextFrame();
  pc_test::SetStartAddress(machine_, 0x0a28);  // during active display: the frame after
  WaitVerticalRetrace(machine_);
  UntilNextFrame();
  ASSERT_EQ(sink_.frames.size(), k + 2);
  EXPECT_EQ(sink_.frames[k].start_address, 0x1950u);
  EXPECT_EQ(sink_.frames[k + 1].start_address, 0x0a28u);
  for (std::size_t i = 1; i < sink_.frames.size(); ++i) {
    EXPECT_EQ(sink_.frames[i].number, sink_.frames[i - 1].number + 1);
  }
  const Shown& f = sink_.frames.back();
  EXPECT_TRUE(f.graphics);
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  EXPECT_NEAR(static_cast<double>(f.time - sink_.frames[k].time), 16'683'217, 2);
}

// Nine reads of the data port per pass, as the viewer's key loop makes them.
void KeyLoopPass(Machine& m) {
  for (int i = 0; i < 9; ++i) m.in8(0x60);
}

TEST_F(MachineTest, IdleKeyLoopJumpsFrameByFrame) {
  KeyLoopPass(machine_);
  KeyLoopPass(machine_);
  const std::uint64_t start = machine_.frames_shown();
  for (int pass = 0; pass < 200'000; ++pass) KeyLoopPass(machine_);
  EXPECT_EQ(machine_.frames_shown(), start + 100'000);
  EXPECT_EQ(sink_.frames.back().number, sink_.frames.front().number + sink_.frames.size() - 1);
}

TEST_F(MachineTest, IdleNeedsEighteenUninterruptedReads) {
  KeyLoopPass(machine_);
  KeyLoopPass(machine_);  // now at a frame start
  const std::uint64_t frames = machine_.frames_shown();
  const Nanos t = machine_.now();
  for (int i = 0; i < 17; ++i) machine_.in8(0x60);
  machine_.read8(0x400);
  for (int i = 0; i < 17; ++i) machine_.in8(0x60);
  machine_.in8(0x3da);
  for (int i = 0; i < 17; ++i) machine_.in8(0x60);
  EXPECT_EQ(machine_.frames_shown(), frames);
  EXPECT_EQ(machine_.now(), t + 53 * Machine::kPortCost);
}

// Where time jumps, each wait still reaches the key source, with nothing to wait for.
TEST_F(MachineTest, WaitsReachTheKeySourceWithoutADeadline) {
  KeyLoopPass(machine_);
  KeyLoopPass(machine_);
  keys_.waits.clear();
  const std::uint64_t frames = machine_.frames_shown();
  for (int pass = 0; pass < 20; ++pass) KeyLoopPass(machine_);
  EXPECT_EQ(keys_.waits.size(), machine_.frames_shown() - frames);  // one a frame
  const std::size_t idle_waits = keys_.waits.size();
  WaitVerticalRetrace(machine_);
  EXPECT_GT(keys_.waits.size(), idle_waits);
  for (const ScriptedKeys::Seen& seen : keys_.waits) {
    EXPECT_FALSE(seen.wait.deadline.has_value());
    EXPECT_FALSE(seen.wait.idle);
  }
}

TEST_F(MachineTest, KeysArriveAtFrameStarts) {
  const std::uint64_t due = machine_.frames_shown() + 10;
  keys_.script[due] = 0x50;
  while (machine_.in8(0x60) != 0x50) {
  }
  EXPECT_EQ(machine_.frames_shown(), due);
  EXPECT_LT(machine_.now() - sink_.frames.back().time, 20 * Machine::kPortCost);
}

TEST_F(MachineTest, GenerationChangesOnlyWithThePicture) {
  for (int i = 0; i < 4; ++i) UntilNextFrame();
  const std::size_t n = sink_.frames.size();
  EXPECT_EQ(sink_.frames[n - 1].generation, sink_.frames[n - 2].generation);
  machine_.write8(0xa0000, 0x55);
  UntilNextFrame();
  UntilNextFrame();
  EXPECT_NE(sink_.frames[n].generation, sink_.frames[n - 1].generation);
  EXPECT_EQ(sink_.frames[n + 1].generation, sink_.frames[n].generation);
}

TEST_F(MachineTest, TextModeFramesAndBlinkPhase) {
  pc_test::ProgramMode(machine_, pc::kMode03);
  machine_.bus_write8(0x449, 0x03);
  for (int i = 0; i < 20; ++i) UntilNextFrame();
  const Shown& last = sink_.frames.back();
  EXPECT_FALSE(last.graphics);
  EXPECT_EQ(last.width, 720);
  EXPECT_EQ(last.height, 400);
  EXPECT_EQ(last.bios_mode, 0x03);
  // Nothing is written, yet the picture changes with the blink phase, every eight frames.
  int changes = 0;
  for (std::size_t i = sink_.frames.size() - 16; i < sink_.frames.size(); ++i) {
    if (sink_.frames[i].generation != sink_.frames[i - 1].generation) {
      ++changes;
      EXPECT_EQ(sink_.frames[i].number % 8, 0u);
    }
  }
  EXPECT_EQ(changes, 2);
}

TEST_F(MachineTest, PortsAndMemoryReachTheirDevices) {
  struct Case {
    std::uint16_t port;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {0x21, 0xb8}, {0x64, 0x1c}, {0x60, 0x9c}, {0x3cc, 0xe3}, {0x3c4, 0x04} /* the last index the mode set selected */,
      {0x378, 0xff}, {0x3b4, 0xff},
  };
  for (const Case& c : cases) EXPECT_EQ(machine_.in8(c.port), c.expected) << std::hex << c.port;
  machine_.out8(0x21, 0xba);
  EXPECT_TRUE(machine_.pic().irq_masked(1));

  machine_.write8(0x12345, 0x77);
  EXPECT_EQ(machine_.read8(0x12345), 0x77);
  machine_.bus_write16(0x450, 0x1234);
  EXPECT_EQ(machine_.bus_read8(0x451), 0x12);
  EXPECT_EQ(machine_.bus_read16(0x450), 0x1234);
  machine_.write8(0xa0000 + 79, 0x81);  // map mask 0Fh: all planes
  for (int p = 0; p < 4; ++p) EXPECT_EQ(machine_.vga().plane(p)[79], 0x81);
  EXPECT_EQ(machine_.read8(0xb8000), 0x00);  // plain RAM while the planar window is A0000h
}

TEST_F(MachineTest, RunToNextFrameShowsExactlyOneFrame) {
  const std::uint64_t before = machine_.frames_shown();
  machine_.run_to_next_frame();
  EXPECT_EQ(machine_.frames_shown(), before + 1);
  EXPECT_EQ(machine_.now(), sink_.frames.back().time);
  machine_.sync();
  EXPECT_EQ(machine_.frames_shown(), before + 1);
}

TEST_F(MachineTest, BeepsAreCounted) {
  machine_.beep();
  machine_.beep();
  EXPECT_EQ(machine_.beeps(), 2u);
}

// ---- Probes of Input Status 1: waits for bit 0 and bit 3, on both clocks -------------------------

// kNextHorizontalBlank: the current blank waited out first, then the next one. kRetraceThenDisplay:
// until a retrace has begun, then at once until the display is enabled again (the top of the next
// frame), one run of reads of 3DAh across both loops.
enum class Wait { kDisplayEnable, kHorizontalBlank, kNextHorizontalBlank, kVerticalRetrace, kRetraceThenDisplay };

// Waits the way a program polls: only reads of 3DAh, `extra` other port reads between them.
// Returns the reads it took, or -1 (a failure) for a wait that did not end in six frames' time;
// `first` gets where the beam was at the first read.
int PollStatus(Machine& m, Wait wait, int extra = 0, pc::Crt::Beam* first = nullptr) {
  struct Hangs {};
  const Nanos give_up = m.now() + 100'000'000;
  int reads = 0;
  auto status = [&]() -> std::uint8_t {
    for (int i = 0; i < extra; ++i) m.in8(0x3cc);
    if (m.now() > give_up) throw Hangs{};
    const std::uint8_t value = m.in8(0x3da);
    if (reads++ == 0 && first) *first = m.crt().beam(m.now());
    return value;
  };
  try {
    switch (wait) {
      case Wait::kDisplayEnable:
        while (status() & 0x01) {
        }
        break;
      case Wait::kHorizontalBlank:
        while (!(status() & 0x01)) {
        }
        break;
      case Wait::kNextHorizontalBlank:
        while (status() & 0x01) {
        }
        while (!(status() & 0x01)) {
        }
        break;
      case Wait::kVerticalRetrace:
        while (!(status() & 0x08)) {
        }
        while (status() & 0x08) {
        }
        break;
      case Wait::kRetraceThenDisplay:
        while (!(status() & 0x08)) {
        }
        while (status() & 0x01) {
        }
        break;
    }
  } catch (Hangs) {
    ADD_FAILURE() << "the wait does not end";
    return -1;
  }
  return reads;
}

// Lets time pass with harmless accesses until the beam is on `line`, at a dot in [from, to) (a
// late host may pass the spot between two accesses: then the next frame serves).
void MoveBeamTo(Machine& m, int line, int from_dot, int to_dot) {
  for (;;) {
    const pc::Crt::Beam b = m.crt().beam(m.now());
    if (b.line == line && b.dot >= from_dot && b.dot < to_dot) return;
    m.in8(0x3cc);
  }
}

// kUnpaced: the real clock while the program leaves (stop_pacing), when waits jump as on the
// virtual clock instead of sleeping.
enum class Timing { kVirtual, kReal, kUnpaced };

struct ProbeCase {
  const char* what;
  Timing timing;
  Wait wait;
  int start_line, start_from_dot, start_to_dot;  // where the wait begins
  int end_line, end_from_dot;        // the edge where it must end, within that scan line
  int max_reads;                     // unless paced by the host: what the wait may cost
};

TEST(StatusProbes, WaitsEndWithinAScanLineOfTheirEdge) {
  const ProbeCase cases[] = {
      {"hblank wait, virtual clock", Timing::kVirtual, Wait::kHorizontalBlank, 100, 0, 200, 100, 640, 3},
      {"hblank wait, real clock", Timing::kReal, Wait::kHorizontalBlank, 100, 0, 200, 100, 640, 0},
      {"display-enable wait in a hblank, virtual", Timing::kVirtual, Wait::kDisplayEnable, 100, 650, 700, 101, 0, 3},
      {"display-enable wait in a hblank, real", Timing::kReal, Wait::kDisplayEnable, 100, 650, 700, 101, 0, 0},
      {"display-enable wait in the back porch, virtual", Timing::kVirtual, Wait::kDisplayEnable, 500, 0, 800, 0, 0,
       3},
      {"display-enable wait in the back porch, real", Timing::kReal, Wait::kDisplayEnable, 500, 0, 800, 0, 0, 0},
      {"hblank wait on the last line, virtual", Timing::kVirtual, Wait::kHorizontalBlank, 479, 0, 200, 479, 640, 3},
      {"next hblank from a hblank, virtual", Timing::kVirtual, Wait::kNextHorizontalBlank, 100, 650, 700, 101, 640, 5},
      {"next hblank from a hblank, real", Timing::kReal, Wait::kNextHorizontalBlank, 100, 650, 700, 101, 640, 0},
      {"next hblank from the back porch, virtual", Timing::kVirtual, Wait::kNextHorizontalBlank, 500, 0, 800, 0, 640,
       5},
      {"retrace wait from mid-frame, virtual", Timing::kVirtual, Wait::kVerticalRetrace, 200, 0, 800, 492, 0, 9},
      {"retrace wait from mid-frame, real", Timing::kReal, Wait::kVerticalRetrace, 200, 0, 800, 492, 0, 9},
      // The first loop's run of reads has given up on bit 0 by the time the retrace begins; the
      // second loop waits for bit 0 alone, and must see it again at the top of the next frame.
      {"retrace then display, mid-frame, virtual", Timing::kVirtual, Wait::kRetraceThenDisplay, 200, 0, 800, 0, 0, 11},
      {"retrace then display, mid-frame, real", Timing::kReal, Wait::kRetraceThenDisplay, 200, 0, 800, 0, 0, 0},
      {"retrace then display, a hblank, virtual", Timing::kVirtual, Wait::kRetraceThenDisplay, 300, 650, 700, 0, 0, 11},
      {"retrace then display, a hblank, real", Timing::kReal, Wait::kRetraceThenDisplay, 300, 650, 700, 0, 0, 0},
      {"retrace then display, retrace, virtual", Timing::kVirtual, Wait::kRetraceThenDisplay, 490, 0, 800, 0, 0, 5},
      {"retrace then display, retrace, real", Timing::kReal, Wait::kRetraceThenDisplay, 490, 0, 800, 0, 0, 0},
      {"retrace then display, back porch, virtual", Timing::kVirtual, Wait::kRetraceThenDisplay, 500, 0, 800, 0, 0, 11},
      {"retrace then display, back porch, real", Timing::kReal, Wait::kRetraceThenDisplay, 500, 0, 800, 0, 0, 0},
      // Leaving, the real clock's waits jump: there the next retrace edge lies a frame beyond the
      // top of the frame, and only the re-judging stops the second loop at the top.
      {"retrace then display, mid-frame, leaving", Timing::kUnpaced, Wait::kRetraceThenDisplay, 200, 0, 800, 0, 0, 11},
      {"retrace then display, back porch, leaving", Timing::kUnpaced, Wait::kRetraceThenDisplay, 500, 0, 800, 0, 0, 11},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    pc::MachineConfig config;
    config.real_time = c.timing != Timing::kVirtual;
    Machine m(config);
    if (c.timing == Timing::kUnpaced) m.stop_pacing();
    const bool paced = c.timing == Timing::kReal;
    pc_test::ProgramMode12(m);
    MoveBeamTo(m, c.start_line, c.start_from_dot, c.start_to_dot);
    const std::uint64_t frames = m.frames_shown();
    // Several waits in a row, a harmless access between them as a program's own work would be.
    // On the real clock a busy host may carry the first read past the spot the beam was moved
    // to; such a round did not test what it meant to and is tried again.
    int retries = 0;
    for (int round = 0; round < 3; ++round) {
      pc::Crt::Beam first;
      const int reads = PollStatus(m, c.wait, 0, &first);
      const pc::Crt::Beam b = m.crt().beam(m.now());
      const bool held = first.line == c.start_line && (first.dot >= 640) == (c.start_from_dot >= 640);
      if (paced && !held && retries++ < 50) {
        --round;
      } else {
        EXPECT_EQ(b.line, c.end_line) << "round " << round << " dot " << b.dot << ", began on line "
                                      << first.line << " dot " << first.dot;
        EXPECT_GE(b.dot, c.end_from_dot) << "round " << round;
        if (!paced) { EXPECT_LE(reads, c.max_reads) << "round " << round; }
        if (c.wait == Wait::kVerticalRetrace || c.wait == Wait::kRetraceThenDisplay) break;
      }
      m.in8(0x3cc);
      MoveBeamTo(m, c.start_line, c.start_from_dot, c.start_to_dot);
    }
    // What the waits cost in frames is the virtual clock's to keep low; on the real clock a busy
    // host decides how many frames pass while the beam is moved to its spot.
    if (!paced) { EXPECT_LE(m.frames_shown() - frames, 4u); }
  }
}

// A frame scanned line by line: a hblank wait and a display-enable wait after each other, with
// the program's own work between the pairs, see every line of the frame in turn.
TEST(StatusProbes, LineByLineWithWorkBetweenTheWaits) {
  Machine m(pc::MachineConfig{});
  pc_test::ProgramMode12(m);
  PollStatus(m, Wait::kVerticalRetrace);
  m.read8(0x400);
  PollStatus(m, Wait::kDisplayEnable);
  m.read8(0x400);
  for (int line = 0; line < 479; ++line) {
    PollStatus(m, Wait::kHorizontalBlank);
    PollStatus(m, Wait::kDisplayEnable);
    ASSERT_EQ(m.crt().beam(m.now()).line, line + 1);
    m.read8(0x400);  // the work of one line
  }
}

class RealClockTest : public MachineTest {
 protected:
  RealClockTest() : MachineTest(true) {}
};

// The host falls 50 ms behind every tenth frame; the retrace waits must still see every retrace,
// one frame per wait, while emulated time catches up.
TEST_F(RealClockTest, HostStallsMissNoRetrace) {
  sink_.stall_every = 10;
  WaitVerticalRetrace(machine_);
  std::vector<std::uint64_t> per_wait;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t before = machine_.frames_shown();
    WaitVerticalRetrace(machine_);
    per_wait.push_back(machine_.frames_shown() - before);
  }
  EXPECT_EQ(per_wait, std::vector<std::uint64_t>(40, 1));
  EXPECT_LE(machine_.host_time(machine_.now()), std::chrono::steady_clock::now());
}

// The key loop is idle once it has waited for the next frame three times in a row with the picture
// on screen what the VGA holds and no byte received; text mode never is (its cursor blinks).
TEST_F(RealClockTest, IdleInTheKeyLoopFromTheThirdQuietWaitForAFrame) {
  struct Case {
    const char* what;
    void (*before)(Machine& m);
    std::vector<bool> idle;  // of the waits that follow
  };
  const Case cases[] = {
      {"polling", [](Machine&) {}, {false, false, true, true, true}},
      {"a byte received", [](Machine& m) { m.kbc().receive(0x1f); }, {false, false, true}},
      {"the picture changed",
       [](Machine& m) { m.write8(0xa0000, static_cast<std::uint8_t>(~m.read8(0xa0000))); },
       {false, false, false, true}},
      {"text mode", [](Machine& m) { pc_test::ProgramMode(m, pc::kMode03); }, {false, false, false, false, false}},
  };
  for (int i = 0; i < 3; ++i) UntilNextFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A host that falls a frame behind shows it without a wait; such a try is made again.
    for (int attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 10) << "the host never kept up with the frames";
      c.before(machine_);
      const std::uint64_t frames = machine_.frames_shown();
      const std::size_t first = keys_.waits.size();
      while (keys_.waits.size() < first + c.idle.size()) KeyLoopPass(machine_);
      bool kept_up = true;
      std::vector<bool> idle;
      for (std::size_t i = first; i < keys_.waits.size(); ++i) {
        const ScriptedKeys::Seen& seen = keys_.waits[i];
        kept_up = kept_up && seen.frames == frames + (i - first);
        idle.push_back(seen.wait.idle);
        EXPECT_TRUE(seen.until_next_frame);
      }
      if (!kept_up) continue;
      EXPECT_EQ(idle, c.idle);
      break;
    }
  }
}

// After a long host stall the clock catches up; a retrace wait that makes other accesses between
// its reads of 3DAh still sees every retrace pulse, one frame per wait, and a hblank wait after
// the stall ends in its own scan line.
TEST(RealClockCatchUp, NoRetraceMissedWhateverTheLoopDoesBetweenReads) {
  for (const int extra : {0, 2, 4}) {
    SCOPED_TRACE(std::to_string(extra) + " other accesses between reads");
    pc::MachineConfig config;
    config.real_time = true;
    Machine m(config);
    pc_test::ProgramMode12(m);
    PollStatus(m, Wait::kVerticalRetrace, extra);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::uint64_t> per_wait;
    for (int i = 0; i < 45; ++i) {
      const std::uint64_t before = m.frames_shown();
      PollStatus(m, Wait::kVerticalRetrace, extra);
      per_wait.push_back(m.frames_shown() - before);
    }
    EXPECT_EQ(per_wait, std::vector<std::uint64_t>(45, 1));

    // The host stalls while the program polls for a horizontal blank.
    // (A busy host may already have carried that read into the next line: its line is the one.)
    int line = -1;
    while (line < 0) {
      MoveBeamTo(m, 100, 0, 100);
      if ((m.in8(0x3da) & 0x01) == 0) line = m.crt().beam(m.now()).line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PollStatus(m, Wait::kHorizontalBlank, extra);
    const pc::Crt::Beam b = m.crt().beam(m.now());
    EXPECT_EQ(b.line, line);
    EXPECT_GE(b.dot, 640);
  }
}

}  // namespace
