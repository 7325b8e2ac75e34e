#pragma once

#include <chrono>

// Time as the tone queue sees it; tests replace it with a fake that only
// moves when told to.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // May come back early when a signal arrives, so that it is seen at once.
  virtual void SleepUntil(TimePoint when) = 0;
};
