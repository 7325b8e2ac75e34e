#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_numbers.h"

class FileSystem;
class RecordFailures;
struct FileStatus;

// The open file's name as the walk found it: the directory it is in, held
// open, and the name there.
struct NamedAt {
  int directory_fd;
  const std::string& name;
};

// What the file held at one moment: its first bytes (the record, or fewer
// in a shorter file) and its length.
struct RecordSnapshot {
  std::string head;
  std::int64_t length = 0;
  bool operator==(const RecordSnapshot&) const = default;
};

// Writing a record into the open file, in this order, under the exclusive
// record lock that the caller holds:
//  1. the name in the directory held open must still lead to the open file;
//  2. a snapshot of what the file holds now;
//  3. compared with what was read: another program's change is never undone;
//  4. the write, in place; then the sync;
//  5. a failure of either puts the snapshot back and is reported.
class RecordCommit {
 public:
  RecordCommit(FileSystem& files, const RecordFailures& failures, int fd);

  // Up to `count` bytes from `offset`, and the file's length; under a lock,
  // so that both belong to one moment.
  RecordSnapshot Read(std::int64_t offset, std::size_t count);
  // `as_read` empty: nothing was read that a change could be told from.
  // Gives what the file holds afterwards, for a later commit to compare with;
  // made before the write, so that nothing is allocated once it is synced.
  RecordSnapshot Write(const NamedAt& named, std::int64_t offset, std::string_view record,
                       const std::optional<RecordSnapshot>& as_read);

 private:
  // The open file's status, once it is sure the name still leads to it.
  FileStatus CheckStillNamed(const NamedAt& where);
  // Where a failure of a read's two calls is reported: the read for the
  // form and the read again before the write are two operations.
  struct ReadPlaces {
    Place position;
    Place read;
  };
  // Up to `count` bytes from `offset`.
  std::string ReadAt(std::int64_t offset, std::size_t count, ReadPlaces places);
  // Puts back what a failed write may have changed: its first `written`
  // bytes (all of them when the write went through but did not last) and
  // the length.
  void PutBack(const RecordSnapshot& snapshot, std::int64_t offset, std::size_t written);

  FileSystem& files_;
  const RecordFailures& failures_;
  int fd_;
};
