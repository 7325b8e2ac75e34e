#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/program.h"

class ConsoleServices;
class FileSystem;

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

// CONFIG.KST, open, with its record buffer. Every failure ends the program
// with the error report.
class ConfigFile {
 public:
  ConfigFile(FileSystem& files, ConsoleServices& console, std::string path);
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  void ReadConfigRecord(int number);
  // Writes the buffer in place, durably; on a failure the file gets back the
  // bytes and length it had before, as far as the file system allows.
  void WriteConfigRecord(int number);
  void CloseConfigFile();

  ConfigRecord record;

 private:
  void OpenConfigFile();
  [[noreturn]] void Fail(int error, Place place);
  [[noreturn]] void FailAfterRollback(int error, Place place);
  void Position(off_t offset, Place place);
  void PutBackOldContent();
  // One file call, made again while a signal interrupts it.
  template <typename Method, typename... Args>
  auto Call(Method method, const Args&... args) {
    return RetryOnInterrupt([&] { return (files_.*method)(args...); });
  }

  FileSystem& files_;
  ConsoleServices& console_;
  std::string path_;
  int fd_ = -1;
  off_t old_length_ = 0;
  std::string old_head_;  // the bytes 0 to 41 the file held before the write
};

// Record n starts at byte (n - 1) x 42.
off_t RecordOffset(int number);
