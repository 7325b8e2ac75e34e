#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "installer/dialogue.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ncurses_terminal.h"
#include "platform/posix_file_system.h"
#include "platform/program.h"
#include "platform/signals.h"

namespace {
constexpr const char* kName = "kestrova-install";

void PrintHelp() {
  std::printf(
      "Usage: %s\n"
      "Sets up KESTROVA: edits CONFIG.KST in the current directory on a one-screen form\n"
      "(data directory, display resolution, printer command set) and writes it when\n"
      "you answer Y to \"Are these correct?\".\n"
      "\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n",
      kName);
}

ProgramStop RunInstaller() {
  SignalGuard signals;
  NcursesTerminal terminal;
  SteadyClock clock;
  ConsoleServices console(terminal, clock);
  PosixFileSystem files;
  try {
    Installer(console, files).Run();
  } catch (const ProgramStop& stop) {
    return stop;
  }
}
}  // namespace

int main(int argc, char** argv) {
  // A file-size limit then makes the write fail (and be rolled back) instead
  // of killing the program halfway through the record.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 1) {
    const std::string_view argument = argv[1];
    if (argc == 2 && argument == "--help") {
      PrintHelp();
      return 0;
    }
    if (argc == 2 && argument == "--version") {
      std::printf("%s %s\n", kName, KESTROVA_VERSION);
      return 0;
    }
    std::fprintf(stderr, "Usage: %s [--help | --version]\n", kName);
    return 2;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: needs a terminal on standard input and output\n", kName);
    return 1;
  }
  std::setlocale(LC_ALL, "");
  try {
    const ProgramStop stop = RunInstaller();
    if (!stop.message.empty()) std::fprintf(stderr, "%s: %s\n", kName, stop.message.c_str());
    if (stop.signal_number != 0) {
      // Ended by a signal: let the parent see it as such.
      std::signal(stop.signal_number, SIG_DFL);
      std::raise(stop.signal_number);
    }
    return stop.exit_status;
  } catch (const StartupRefusal& refusal) {
    std::fprintf(stderr, "%s: %s\n", kName, refusal.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Program too big to fit in memory\n");
  } catch (const std::exception& failure) {
    // Unwound this far, the terminal has been given back already.
    std::fprintf(stderr, "%s: %s\n", kName, failure.what());
  }
  return 1;
}
