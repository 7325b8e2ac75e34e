#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/record_file_frame.h"

enum class RecordField { DataPath, DisplayMode, PrinterType };

// The 42-byte record of CONFIG.KST: three space-filled text fields with no
// header, length byte or terminator. The layout lives here and nowhere else.
struct ConfigRecord {
  static constexpr std::size_t kLength = 42;
  std::array<char, kLength> bytes{};

  // All of the field's bytes, trailing spaces and zero bytes included.
  std::string Read(RecordField field) const;
  // Left-justified, then filled with spaces or cut to the field's width.
  void AssignField(RecordField field, std::string_view text);
  // A field is blank when its first byte is 0, and only then.
  bool IsBlank(RecordField field) const;
  void ApplyDefaults();
};

enum class OpenMode { kOpenOrCreate, kExistingReadOnly };

// CONFIG.KST, open, with its record buffer. Every failure ends the program
// through the frame's error report. Whatever the name stands for, only a
// regular file is ever opened, and never through a link planted by someone
// else in a directory others can write.
class ConfigFile {
 public:
  ConfigFile(FileSystem& files, RecordFileFrame& frame, std::string path,
             OpenMode mode = OpenMode::kOpenOrCreate);
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // False only when opened read-only and there is no such file; the record
  // then reads as 42 zero bytes, as a new file would.
  bool Exists() const { return descriptor_.fd >= 0; }
  void ReadConfigRecord(int number);
  // Writes the buffer in place and durably, under the record lock: the path
  // must still name the open file; the bytes and length the file has just
  // before are put back if the write fails.
  void WriteConfigRecord(int number);
  void CloseConfigFile();
  const std::string& path() const { return path_; }

  ConfigRecord record;

 private:
  friend class RecordLock;
  struct Snapshot {
    std::string head;  // bytes 0 to 41, or fewer in a shorter file
    std::int64_t length = 0;
  };

  // The path with each symbolic link on the way resolved in turn and judged
  // by the planted-link rule; `last` is what the final name is, or why not.
  struct Resolved {
    std::string path;
    FileResult<FileStatus> last;
  };

  void OpenConfigFile(OpenMode mode);
  // False when another program created the name first: look again.
  bool TryToOpen(OpenMode mode);
  bool CreateConfigFile(const std::string& path);
  Resolved ResolveSafely();
  void RefusePlantedSymlink(const FileStatus& link, const std::string& directory);
  // Refused unless the name leads to a regular file that is no second name
  // of another user's file in a shared directory.
  void CheckTheFile(const Resolved& resolved);
  // The open file's status, once it is sure the path still names it.
  FileStatus CheckStillNamed();
  Snapshot TakeSnapshot(const FileStatus& status);
  // Puts back what a failed write may have changed: its first `written`
  // bytes (all 42 when the write went through but did not last) and the length.
  void PutBack(const Snapshot& snapshot, std::size_t written);
  void Lock();
  void Unlock();
  void LockForReading();
  // Waits for the lock (the exclusive one or the shared one) as long as the
  // file system allows, letting the frame act on each interruption.
  void WaitForLock(FileResult<int> (FileSystem::*lock)(int, std::chrono::milliseconds));
  // Up to `count` bytes from `offset`; how many the file had.
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t count);
  [[noreturn]] void Fail(int error, Place place, std::string reason = {});
  void Position(std::int64_t offset, Place place);
  // One file call, made again while a signal interrupts it.
  template <typename Method, typename... Args>
  auto Call(Method method, const Args&... args) {
    return RetryOnInterrupt([&] { return (files_.*method)(args...); });
  }

  // Closed when the file object goes, even when its construction fails.
  struct Descriptor {
    FileSystem& files;
    int fd = -1;
    ~Descriptor() {
      if (fd >= 0) files.Close(fd);
    }
  };

  FileSystem& files_;
  RecordFileFrame& frame_;
  std::string path_;
  Descriptor descriptor_{files_};
  int& fd_ = descriptor_.fd;
  bool created_ = false;
  int locks_ = 0;
  std::string resolved_;  // the path without links, where the file was found or made
};

// The exclusive record lock for as long as it lives. Read, compare and write
// under one lock, and no other writer's change falls between them.
class RecordLock {
 public:
  explicit RecordLock(ConfigFile& file);
  ~RecordLock();
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  ConfigFile& file_;
};

// How long a writer waits for another to finish before giving up.
inline constexpr std::chrono::seconds kLockPatience{5};

// Record n starts at byte (n - 1) x 42.
std::int64_t RecordOffset(int number);
