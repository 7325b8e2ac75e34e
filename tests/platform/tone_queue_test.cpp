/*
 * Runs ToneQueue on a fake clock and counts its bells, so times can be checked exactly without
 * waiting. Beep starts a tone at once when the queue is silent and otherwise queues it; Service
 * rings what has come due, and Drain sleeps until the last tone is over.
 */
#include "platform/tone_queue.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace {
using std::chrono::microseconds;

class ToneQueueTest : public testing::Test {
 protected:
  FakeClock clock;
  int bells = 0;
  // Declared last because members are built in order and the queue is handed the clock.
  ToneQueue tones{clock, [this] { ++bells; }};
};

TEST_F(ToneQueueTest, EachToneRingsAtItsStartOneAfterAnother) {
  const auto start = clock.Now();
  tones.Beep();
  tones.Beep();
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(tones.NextDue(), start + ToneQueue::kToneLength);
  // One microsecond short of the due time, Service must still ring nothing.
  clock.Advance(ToneQueue::kToneLength - microseconds(1));
  tones.Service();
  EXPECT_EQ(bells, 1);
  clock.Advance(microseconds(1));
  tones.Service();
  EXPECT_EQ(bells, 2);
  EXPECT_FALSE(tones.NextDue().has_value());
}

TEST_F(ToneQueueTest, ABeepOnAFullQueueWaitsForRoom) {
  for (std::size_t i = 0; i < ToneQueue::kCapacity; ++i) tones.Beep();
  EXPECT_TRUE(clock.sleeps.empty());
  const auto before = clock.Now();
  tones.Beep();
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], before + ToneQueue::kToneLength);
  EXPECT_EQ(tones.Pending(), ToneQueue::kCapacity);
}

TEST_F(ToneQueueTest, DrainPlaysEveryToneAndReturnsWhenTheLastHasEnded) {
  const auto start = clock.Now();
  for (int i = 0; i < 3; ++i) tones.Beep();
  tones.Drain();
  EXPECT_EQ(bells, 3);
  EXPECT_EQ(tones.Pending(), 0u);
  // The third bell rings after two tone lengths; Drain also waits out that tone, hence three.
  EXPECT_EQ(clock.Now(), start + 3 * ToneQueue::kToneLength);
}

TEST_F(ToneQueueTest, ALaterBeepAfterSilenceStartsAtOnce) {
  tones.Beep();
  clock.Advance(10 * ToneQueue::kToneLength);
  tones.Beep();
  EXPECT_EQ(bells, 2);
}
}  // namespace

namespace {
TEST(ToneQueueRoom, IsFullOnceAQueueWaitsAndHasRoomAgainWhenTheFirstHasPlayed) {
  FakeClock clock;
  ToneQueue tones{clock, [] {}};
  for (std::size_t i = 0; i < ToneQueue::kCapacity; ++i) {
    EXPECT_FALSE(tones.Full()) << i;
    tones.Beep();
  }
  EXPECT_TRUE(tones.Full());
  EXPECT_TRUE(clock.sleeps.empty()) << "asking never waits";
  clock.Advance(ToneQueue::kToneLength);
  EXPECT_FALSE(tones.Full());
}
}  // namespace
