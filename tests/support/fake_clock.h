#pragma once

#include <vector>

#include "platform/clock.h"

// A clock that moves only when told to, or when the code under test sleeps.
class FakeClock final : public Clock {
 public:
  TimePoint Now() override { return now_; }
  void SleepUntil(TimePoint when) override {
    sleeps.push_back(when);
    if (when > now_) now_ = when;
  }
  void Advance(std::chrono::microseconds by) { now_ += by; }

  std::vector<TimePoint> sleeps;

 private:
  TimePoint now_{};
};
