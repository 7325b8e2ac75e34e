// Any CONFIG.KST of up to 60 bytes and any answers, line by line: no crash,
// an end at the end of the answers, every line written plain text of at most
// 79 columns, and a record written only when the answers confirmed it, with
// the bytes after offset 41 kept.
#include <cstdint>
#include <string>

#include "installer/line_dialogue.h"
#include "system/posix_file_system.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_lines.h"
#include "tests/support/temp_dir.h"

namespace {
void CheckPlainLines(const std::string& transcript) {
  std::size_t start = 0;
  for (std::size_t end; (end = transcript.find('\n', start)) != std::string::npos;
       start = end + 1) {
    FUZZ_CHECK(end - start <= 79);
    for (std::size_t at = start; at < end; ++at) {
      const auto c = static_cast<unsigned char>(transcript[at]);
      FUZZ_CHECK(c >= 32 && c < 127);
    }
  }
}
}  // namespace

// The first byte says how long the record is; the rest are the answers,
// one a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 600) return 0;
  const std::size_t record_size = data[0] % 61;
  if (size - 1 < record_size) return 0;
  static TempDir dir;
  const std::string path = dir.File("CONFIG.KST");
  const std::string content(reinterpret_cast<const char*>(data) + 1, record_size);
  WriteWholeFile(path, content);

  ScriptedLines lines;
  const std::string answers(reinterpret_cast<const char*>(data) + 1 + record_size,
                            size - 1 - record_size);
  std::size_t start = 0;
  for (std::size_t end; (end = answers.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.answers.push_back(answers.substr(start, end - start));
  }
  FakeClock clock;
  PosixFileSystem files;
  const ProgramStop stop = RunLineDialogue(lines, {files, clock, lines.interrupts}, path);
  // A line that is the scripted Ctrl+C or SIGTERM ends the run there.
  const bool signalled = stop.exit_status == 130 || stop.exit_status == 143;
  FUZZ_CHECK(lines.answers.empty() || stop.exit_status == 0 || signalled);
  CheckPlainLines(lines.transcript);
  const std::string after = ReadWholeFile(path);
  if (stop.exit_status != 0) {
    FUZZ_CHECK(stop.exit_status == 1 || signalled);
    FUZZ_CHECK(after == content);
  } else {
    FUZZ_CHECK(after.size() == std::max<std::size_t>(record_size, 42));
    if (record_size > 42) FUZZ_CHECK(after.substr(42) == content.substr(42));
  }
  return 0;
}
