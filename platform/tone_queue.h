#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "platform/clock.h"

// The queued beep: tones play one after another, each sounded as the
// terminal bell when its turn comes. Nothing runs in the background; the
// console calls Service whenever it is awake and wakes up for NextDue.
class ToneQueue {
 public:
  // 144 timer periods of 2048 ticks at 1,193,182 Hz.
  static constexpr std::chrono::microseconds kToneLength{247'186};
  static constexpr std::size_t kCapacity = 32;

  // after_wait runs after every sleep, which a signal may cut short: it may
  // end the run there.
  ToneQueue(
      Clock& clock, std::function<void()> ring_bell, std::function<void()> after_wait = [] {});

  // Queues one tone; on a full queue waits for room first.
  void Beep();
  // Whether a Beep now would wait for room.
  bool Full();
  // Rings the bell for every tone whose start has come.
  void Service();
  // When the next tone must start, if one is waiting to.
  std::optional<Clock::TimePoint> NextDue() const;
  // Plays out every queued tone, then returns.
  void Drain();
  // Tones queued and not yet finished.
  std::size_t Pending() const;

 private:
  struct Tone {
    Clock::TimePoint start;
    bool rung = false;
  };
  void DropFinished(Clock::TimePoint now);
  void SleepUntil(Clock::TimePoint when);

  Clock& clock_;
  std::function<void()> ring_bell_;
  std::function<void()> after_wait_;
  std::deque<Tone> tones_;
};
