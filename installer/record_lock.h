#pragma once

#include <chrono>

class Clock;
class FileSystem;
class Interrupts;
class RecordFailures;

enum class LockMode { kShared, kExclusive };

// How long a writer or a reader waits for another to finish before giving up.
inline constexpr std::chrono::seconds kLockPatience{5};

// The record lock of an open file: exclusive for a writer, shared for a
// reader. The wait tries the lock without blocking and sleeps between tries
// on the clock, against one deadline that no signal moves but a stop (the
// time stopped does not count), and ends at once when Ctrl+C or a
// termination signal arrives; Ctrl+Z stops it as anywhere else. Taken again while held (a read
// inside the command line's read, compare and write), it only counts.
class RecordLock {
 public:
  RecordLock(FileSystem& files, Clock& clock, Interrupts& interrupts,
             const RecordFailures& failures);

  // Reports a lock not had in time, or the system's reason, at 211; a
  // reader goes on without a lock where the file system keeps none.
  void Take(int fd, LockMode mode);
  void Release(int fd);

  // Held from construction to destruction.
  class Hold {
   public:
    Hold(RecordLock& lock, int fd, LockMode mode) : lock_(lock), fd_(fd) { lock_.Take(fd, mode); }
    ~Hold() { lock_.Release(fd_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    RecordLock& lock_;
    int fd_;
  };

 private:
  // True once held; false for a reader on a file system without locks.
  bool Wait(int fd, LockMode mode);

  FileSystem& files_;
  Clock& clock_;
  Interrupts& interrupts_;
  const RecordFailures& failures_;
  int depth_ = 0;
  bool held_ = false;
};
