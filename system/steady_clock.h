#pragma once

#include "platform/clock.h"

// The machine's monotonic clock.
class SteadyClock final : public Clock {
 public:
  TimePoint Now() override;
  void SleepUntil(TimePoint when) override;
};
