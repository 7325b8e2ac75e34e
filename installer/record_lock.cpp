#include "installer/record_lock.h"

#include <algorithm>

#include "installer/record_failures.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"

namespace {
// The pause between tries grows to this, so a lock given up is had soon
// and a long wait costs a few wake-ups a second.
constexpr std::chrono::milliseconds kFirstPause{2};
constexpr std::chrono::milliseconds kLongestPause{50};
}  // namespace

RecordLock::RecordLock(FileSystem& files, Clock& clock, Interrupts& interrupts,
                       const RecordFailures& failures)
    : files_(files), clock_(clock), interrupts_(interrupts), failures_(failures) {}

void RecordLock::Take(int fd, LockMode mode) {
  if (depth_ == 0) held_ = Wait(fd, mode);
  ++depth_;
}

void RecordLock::Release(int fd) {
  if (--depth_ > 0 || !held_) return;
  held_ = false;
  // Closing the file gives the lock up as well, so a failure here loses nothing.
  files_.Unlock(fd);
}

bool RecordLock::Wait(int fd, LockMode mode) {
  Clock::TimePoint deadline = clock_.Now() + kLockPatience;
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    const auto locked = Retried(
        files_,
        mode == LockMode::kExclusive ? &FileSystem::TryLockExclusive : &FileSystem::TryLockShared,
        fd);
    if (locked.ok()) return true;
    // A reader needs no lock where nobody can take one; a writer says why.
    if (mode == LockMode::kShared && HasNoLocks(locked.error)) return false;
    if (!IsLockedByAnother(locked.error)) failures_.SystemError(locked.error, Place::kLockCall);
    // Ctrl+C and the termination signals end a wait as they end the form.
    if (interrupts_.TerminationSignal() != 0 || interrupts_.BreakPending()) {
      failures_.Interrupted();
      break;  // a frame that does not end the run here still ends the wait
    }
    const Clock::TimePoint now = clock_.Now();
    if (now >= deadline) break;
    if (interrupts_.StopIfAsked()) {
      // The time it was stopped is not time it waited.
      deadline = clock_.Now() + (deadline - now);
      continue;
    }
    clock_.SleepUntil(std::min(deadline, now + pause));
    pause = std::min(pause * 2, kLongestPause);
  }
  failures_.Refused(PolicyRefusal::kLockNotHad, Place::kLockRecord);
}
