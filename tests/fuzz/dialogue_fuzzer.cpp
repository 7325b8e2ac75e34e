// Any CONFIG.KST of up to 100 bytes through a whole dialogue answered with
// Enter: no crash, the bytes after offset 41 kept, and the record written is
// what the form showed, control bytes and all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "installer/installer.h"
#include "system/posix_file_system.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace {
// The record's bytes from offset `at`, as many as `width`, zero-filled past
// the end of the file; the default when the first of them is 0.
std::string StoredField(const std::string& content, std::size_t at, std::size_t width,
                        const std::string& fallback) {
  std::string field = at < content.size() ? content.substr(at, width) : std::string();
  field.resize(width, '\0');
  if (field[0] != '\0') return field;
  return fallback + std::string(width - fallback.size(), ' ');
}

std::string FitTo(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// What a run answered with Enter writes, worked out from the bytes alone
// (none of the program's own helpers): the directory as shown, cut at its
// first space and ended with a backslash; the resolution as shown; EPSON
// exactly, or IBM. Empty when the directory counts as blank, which asks
// again for ever.
std::string Expected(const std::string& content) {
  const std::string path = StoredField(content, 0, 30, "A:\\");
  const std::string display = StoredField(content, 30, 7, "640x200");
  const std::string printer = StoredField(content, 37, 5, "EPSON");
  std::string entry = path.substr(0, path.find_last_not_of(' ') + 1);
  if (entry.empty() || entry == " ") return {};
  entry = entry.substr(0, entry.find(' '));
  if (entry.empty() || (entry.back() != '\\' && entry.back() != '/')) entry += '\\';
  return FitTo(entry, 30) + display + (printer == "EPSON" ? "EPSON" : "IBM  ");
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
    ConsoleHarness::StopOf([&] {
      return Installer(h.console, {files, h.clock, h.interrupts}, path).Run();
    });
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
  const std::string expected = Expected(content);
  FUZZ_CHECK(completed == !expected.empty());
  if (completed) FUZZ_CHECK(after.substr(0, 42) == expected);
  return 0;
}
