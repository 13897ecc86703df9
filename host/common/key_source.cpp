#include "host/common/key_source.h"

#include <time.h>

#include <cstdint>

#include "pc/kbc.h"
#include "pc/machine.h"

namespace host {

namespace {
constexpr std::uint8_t kEscMake = 0x01;
}  // namespace

// The steady clock is CLOCK_MONOTONIC; an absolute deadline is not stretched by the time it takes
// to get there.
void SleepUntil(std::chrono::steady_clock::time_point deadline) {
  const auto since_epoch = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

void LeaveAsEsc(pc::Machine& machine) {
  machine.kbc().receive(kEscMake);
  machine.stop_pacing();
}

}  // namespace host
