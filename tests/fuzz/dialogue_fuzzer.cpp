// Any CONFIG.KST of up to 100 bytes through a whole dialogue answered with
// Enter: no crash, the bytes after offset 41 kept, and the record written is
// what the form showed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "installer/config_record.h"
#include "installer/dialogue.h"
#include "platform/posix_file_system.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace {
bool ActsAsControl(unsigned char c) {
  return c == 7 || (c >= 9 && c <= 13) || (c >= 28 && c <= 31);
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The record a run answered with Enter writes, where the shown fields hold
// no byte that moves the cursor.
std::optional<std::string> Expected(const std::string& content) {
  ConfigRecord record;
  std::copy_n(content.begin(), std::min<std::size_t>(content.size(), 42), record.bytes.begin());
  record.ApplyDefaults();
  const std::string shown =
      record.Read(RecordField::DataPath) + record.Read(RecordField::DisplayMode);
  for (unsigned char c : shown) {
    if (ActsAsControl(c)) return std::nullopt;
  }
  const std::string entry = Trimmed(record.Read(RecordField::DataPath));
  if (entry.empty()) return std::string();  // asked again and again
  const bool epson = record.Read(RecordField::PrinterType) == "EPSON";
  record.AssignField(RecordField::DataPath, NormaliseDataPath(entry));
  record.AssignField(RecordField::DisplayMode, Trimmed(record.Read(RecordField::DisplayMode)));
  record.AssignField(RecordField::PrinterType, epson ? "EPSON" : "IBM");
  return std::string(record.bytes.data(), 42);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 100) return 0;
  static TempDir dir;
  const std::string path = dir.File("CONFIG.KST");
  const std::string content(reinterpret_cast<const char*>(data), size);
  WriteWholeFile(path, content);

  ConsoleHarness h;
  PosixFileSystem files;
  for (int i = 0; i < 4; ++i) h.terminal.Press(keys::kEnter);
  bool completed = false;
  try {
    ConsoleHarness::StopOf([&] { Installer(h.console, files, path).Run(); });
    completed = true;
  } catch (const ScriptExhausted&) {
  }
  const std::string after = ReadWholeFile(path);
  if (!completed) {
    FUZZ_CHECK(after == content);  // nothing is written before the confirmation
  } else {
    FUZZ_CHECK(after.size() == std::max<std::size_t>(size, 42));
    if (size > 42) FUZZ_CHECK(after.substr(42) == content.substr(42));
  }
  if (const auto expected = Expected(content)) {
    FUZZ_CHECK(completed == !expected->empty());
    if (completed) FUZZ_CHECK(after.substr(0, 42) == *expected);
  }
  return 0;
}
