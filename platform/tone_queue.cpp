/*
 * Spaces bell tones along the clock without a thread. Beep gives each tone a start no earlier than
 * the previous one's end; Service rings those that are due and drops finished ones. Beep on a full
 * queue and Drain sleep, then call Service again.
 */
#include "platform/tone_queue.h"

#include <algorithm>
#include <utility>

ToneQueue::ToneQueue(Clock& clock, std::function<void()> ring_bell,
                     std::function<void()> after_wait)
    : clock_(clock), ring_bell_(std::move(ring_bell)), after_wait_(std::move(after_wait)) {}

void ToneQueue::SleepUntil(Clock::TimePoint when) {
  clock_.SleepUntil(when);
  after_wait_();
}

void ToneQueue::DropFinished(Clock::TimePoint now) {
  while (!tones_.empty() && tones_.front().rung && tones_.front().start + kToneLength <= now) {
    tones_.pop_front();
  }
}

void ToneQueue::Service() {
  const auto now = clock_.Now();
  for (Tone& tone : tones_) {
    // Starts ascend, so no later tone can be due.
    if (tone.start > now) break;
    if (!tone.rung) {
      ring_bell_();
      tone.rung = true;
    }
  }
  DropFinished(now);
}

std::size_t ToneQueue::Pending() const {
  const auto now = clock_.Now();
  return static_cast<std::size_t>(std::count_if(
      tones_.begin(), tones_.end(),
      [now](const Tone& tone) { return !tone.rung || tone.start + kToneLength > now; }));
}

bool ToneQueue::Full() {
  Service();
  return Pending() >= kCapacity;
}

void ToneQueue::Beep() {
  Service();
  while (Pending() >= kCapacity) {
    // The oldest tone's end frees a place; a sleep cut short just goes round again.
    SleepUntil(tones_.front().start + kToneLength);
    Service();
  }
  const auto now = clock_.Now();
  // With the last tone starting at 0, a Beep at 100,000 µs starts at 247,186 µs.
  const auto start = tones_.empty() ? now : std::max(now, tones_.back().start + kToneLength);
  tones_.push_back({start});
  Service();
}

std::optional<Clock::TimePoint> ToneQueue::NextDue() const {
  for (const Tone& tone : tones_) {
    if (!tone.rung) return tone.start;
  }
  return std::nullopt;
}

void ToneQueue::Drain() {
  Service();
  while (!tones_.empty()) {
    const auto next = NextDue();
    // With all rung, only the last tone's end is left to wait for.
    SleepUntil(next ? *next : tones_.back().start + kToneLength);
    Service();
  }
}
