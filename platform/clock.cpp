/*
 * Both calls use the steady clock, so wall-clock changes move no deadline.
 */
#include "platform/clock.h"

#include <thread>

Clock::TimePoint SteadyClock::Now() {
  return std::chrono::steady_clock::now();
}

void SteadyClock::SleepUntil(TimePoint when) {
  std::this_thread::sleep_until(when);
}
