// The wait for another program's lock, on a fake clock: what ends it and
// how long it lasts.
#include "installer/record_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "installer/record_failures.h"
#include "installer/record_file_frame.h"
#include "platform/interrupts.h"
#include "system/posix_file_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace {
// The report the wait ended with, thrown where the form would stop.
class ThrowingFrame final : public RecordFileFrame {
 public:
  [[noreturn]] void ErrorReport(const Failure& failure) override { throw failure; }
  void Interrupted() override { ++interruptions; }
  int interruptions = 0;
};

// Interrupts set by the test; a stop asked for lasts `stop_lasts` on the
// clock, once.
class StoppingInterrupts final : public Interrupts {
 public:
  explicit StoppingInterrupts(FakeClock& clock) : clock_(clock) {}
  bool BreakPending() override { return break_pending; }
  int TerminationSignal() override { return 0; }
  bool StopIfAsked() override {
    if (!stop_asked || clock_.Now() < stop_at) return false;
    stop_asked = false;
    clock_.Advance(stop_lasts);
    return true;
  }

  bool break_pending = false;
  bool stop_asked = false;
  Clock::TimePoint stop_at{};
  std::chrono::seconds stop_lasts{0};

 private:
  FakeClock& clock_;
};

// The record, locked by another open file as another program would.
class LockedRecord {
 public:
  LockedRecord()
      : theirs_(open(dir_.File("CONFIG.KST").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)),
        ours_(open(dir_.File("CONFIG.KST").c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    locked_ = fcntl(theirs_, F_SETLK, &lock) == 0;
  }
  ~LockedRecord() {
    close(ours_);
    close(theirs_);
  }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;
  bool locked() const { return locked_ && ours_ >= 0; }
  int fd() const { return ours_; }

 private:
  TempDir dir_;
  int theirs_;
  int ours_;
  bool locked_ = false;
};

struct Waited {
  std::optional<Failure> failure;
  std::chrono::milliseconds on_the_clock;
};

Waited WaitForTheLock(FakeClock& clock, StoppingInterrupts& interrupts, ThrowingFrame& frame) {
  LockedRecord record;
  EXPECT_TRUE(record.locked());
  PosixFileSystem files;
  const RecordFailures failures(frame, "CONFIG.KST");
  RecordLock lock(files, clock, interrupts, failures);
  const Clock::TimePoint start = clock.Now();
  Waited waited{};
  try {
    lock.Take(record.fd(), LockMode::kExclusive);
  } catch (const Failure& failure) {
    waited.failure = failure;
  }
  waited.on_the_clock = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - start);
  return waited;
}
}  // namespace

// A Ctrl+Z while waiting stops the program there; the time it was stopped
// is not time it waited, so the wait goes on for what was left of it.
TEST(RecordLock, TheTimeStoppedDoesNotCountAgainstTheDeadline) {
  FakeClock clock;
  StoppingInterrupts interrupts(clock);
  interrupts.stop_asked = true;
  interrupts.stop_at = clock.Now() + std::chrono::seconds(2);
  interrupts.stop_lasts = std::chrono::seconds(60);
  ThrowingFrame frame;
  const Waited waited = WaitForTheLock(clock, interrupts, frame);
  ASSERT_TRUE(waited.failure);
  EXPECT_EQ(waited.failure->refusal, PolicyRefusal::kLockNotHad);
  EXPECT_FALSE(interrupts.stop_asked) << "never stopped";
  EXPECT_GE(waited.on_the_clock, kLockPatience + std::chrono::seconds(60));
  EXPECT_LT(waited.on_the_clock, kLockPatience + std::chrono::seconds(61));
}

// Ctrl+C ends the wait at once, through the frame.
TEST(RecordLock, CtrlCEndsTheWaitAtOnce) {
  FakeClock clock;
  StoppingInterrupts interrupts(clock);
  interrupts.break_pending = true;
  ThrowingFrame frame;
  const Waited waited = WaitForTheLock(clock, interrupts, frame);
  EXPECT_EQ(frame.interruptions, 1);
  EXPECT_EQ(waited.on_the_clock, std::chrono::milliseconds(0));
}
