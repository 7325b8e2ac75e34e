#include "platform/tone_queue.h"

#include <utility>

ToneQueue::ToneQueue(Clock& clock, std::function<void()> ring_bell)
    : clock_(clock), ring_bell_(std::move(ring_bell)) {}

void ToneQueue::DropFinished(Clock::TimePoint now) {
  while (!tones_.empty() && tones_.front().rung && tones_.front().start + kToneLength <= now) {
    tones_.pop_front();
  }
}

void ToneQueue::Service() {
  const auto now = clock_.Now();
  for (Tone& tone : tones_) {
    if (tone.start > now) break;
    if (!tone.rung) {
      ring_bell_();
      tone.rung = true;
    }
  }
  DropFinished(now);
}

std::size_t ToneQueue::Pending() {
  Service();
  return tones_.size();
}

void ToneQueue::Beep() {
  while (Pending() >= kCapacity) clock_.SleepUntil(tones_.front().start + kToneLength);
  const auto now = clock_.Now();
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
  while (Pending() > 0) {
    const auto next = NextDue();
    clock_.SleepUntil(next ? *next : tones_.back().start + kToneLength);
  }
}
