// The scripted session's waits: each reaches the observer, the one place a front end waits, and a
// leave request ends them the way Esc ends the viewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/session/scripted_session.h"
#include "pc/kbc.h"
#include "pc/machine.h"
#include "runtime/runtime.h"

namespace {

class WaitLog final : public host::SessionObserver {
 public:
  void on_start(pc::Machine& machine) override { machine_ = &machine; }
  void wait(const pc::Wait& wait, pc::Kbc& kbc) override {
    waits.push_back(wait);
    paced.push_back(machine_->paced());
    SessionObserver::wait(wait, kbc);
  }
  void on_end(pc::Machine& machine, const rt::ProgramOutcome&) override { paced_at_end = machine.paced(); }
  std::vector<pc::Wait> waits;
  std::vector<bool> paced;
  bool paced_at_end = true;

 private:
  pc::Machine* machine_ = nullptr;
};

// A key loop of nine reads a pass, until Esc or `passes` passes.
host::SessionOptions Polling(bool realtime, int passes, std::uint8_t* last = nullptr) {
  host::SessionOptions options;
  options.realtime = realtime;
  options.program = [passes, last](rt::Runtime& runtime) {
    std::uint8_t key = 0;
    for (int pass = 0; pass < passes && key != 0x01; ++pass) {
      for (int i = 0; i < 9; ++i) key = runtime.machine().in8(pc::Kbc::kDataPort);
    }
    if (last) *last = key;
  };
  return options;
}

TEST(SessionWaits, EachReachesTheObserverWithADeadlineOnTheRealClockOnly) {
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "real clock" : "virtual clock");
    WaitLog log;
    const host::SessionResult result = host::RunSession(Polling(realtime, 20), &log);
    EXPECT_TRUE(result.outcome.ended);
    ASSERT_GE(log.waits.size(), 5u);  // one a frame while polling (a late host makes fewer)
    for (const pc::Wait& wait : log.waits) EXPECT_EQ(wait.deadline.has_value(), realtime);
  }
}

TEST(SessionWaits, ALeaveRequestHoldsEscAndEndsThePacedWaits) {
  WaitLog log;
  std::uint8_t last = 0;
  host::SessionOptions options = Polling(true, 100000, &last);
  options.leave_requested = [&log] { return log.waits.size() >= 3; };
  const host::SessionResult result = host::RunSession(options, &log);
  EXPECT_TRUE(result.outcome.ended);
  EXPECT_EQ(last, 0x01);
  EXPECT_EQ(log.waits.size(), 3u);
  for (const bool paced : log.paced) EXPECT_TRUE(paced);
  EXPECT_FALSE(log.paced_at_end);
}

}  // namespace
