#include "system/program_exit.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "system/memory_reserve.h"
#include "system/signals.h"

namespace {
// The start-up refusal's words, for memory running out anywhere but with the
// form up, where the report for memory says it.
constexpr std::string_view kOutOfMemory = "Program too big to fit in memory";
}  // namespace

void PrintErrorLine(std::string_view program_name, std::string_view text) {
  // The line's own newline is written with it.
  if (text.ends_with('\n')) text.remove_suffix(1);
  WriteWithoutMemory({program_name, ": ", text});
}

int ExitStatusFor(std::string_view program_name, const ProgramStop& stop) {
  if (stop.memory_ran_out) {
    PrintErrorLine(program_name, kOutOfMemory);
  } else if (!stop.message.empty()) {
    PrintErrorLine(program_name, stop.message);
  }
  if (stop.signal_number != 0) EndBySignal(stop.signal_number);
  return stop.exit_status;
}

ProgramStop PrintOutput(std::string_view text, int exit_status) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return ProgramStop{exit_status, 0, {}};
  return ProgramStop{kExitError, 0, std::string("standard output: ") + std::strerror(errno)};
}

bool StandardInputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

void IgnoreFileSizeLimitSignal() {
  std::signal(SIGXFSZ, SIG_IGN);
}
