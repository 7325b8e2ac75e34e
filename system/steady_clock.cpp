#include "system/steady_clock.h"

#include <ctime>

Clock::TimePoint SteadyClock::Now() {
  return std::chrono::steady_clock::now();
}

// One sleep, not a loop over interruptions: a termination signal must end
// a wait for the tones at once.
void SteadyClock::SleepUntil(TimePoint when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
