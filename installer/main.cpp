#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "installer/command_line.h"
#include "installer/dialogue.h"
#include "installer/settings_output.h"
#include "installer/unattended.h"
#include "platform/console.h"
#include "platform/program.h"
#include "system/ncurses_terminal.h"
#include "system/posix_file_system.h"
#include "system/signal_interrupts.h"
#include "system/signals.h"
#include "system/steady_clock.h"

namespace {
enum ExitStatus { kDone = 0, kError = 1, kUsage = 2, kDifference = 3 };

void PrintError(std::string_view text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, WithoutControlBytes(text).c_str());
}

// A full disk or a closed descriptor behind standard output is an error, not
// a quiet success.
int PrintOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kDone;
  PrintError(std::string("standard output: ") + std::strerror(errno));
  return kError;
}

ProgramStop RunInstaller(const std::string& path) {
  SignalGuard signals;
  NcursesTerminal terminal;
  SteadyClock clock;
  SignalInterrupts interrupts;
  ConsoleServices console(terminal, clock, interrupts);
  PosixFileSystem files;
  try {
    Installer(console, files, path).Run();
  } catch (const ProgramStop& stop) {
    return stop;
  }
}

int RunForm(const std::string& path) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    PrintError("needs a terminal on standard input and output");
    return kError;
  }
  std::setlocale(LC_CTYPE, "");
  try {
    const ProgramStop stop = RunInstaller(path);
    // The terminal has been given back: the line stays below the form.
    if (!stop.message.empty()) PrintError(stop.message);
    if (stop.signal_number != 0) {
      // Ended by a signal: let the parent see it as such.
      std::signal(stop.signal_number, SIG_DFL);
      std::raise(stop.signal_number);
    }
    return stop.exit_status;
  } catch (const StartupRefusal& refusal) {
    PrintError(refusal.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Program too big to fit in memory\n");
  } catch (const std::exception& failure) {
    // Unwound this far, the terminal has been given back already.
    PrintError(failure.what());
  }
  return kError;
}

int RunUnattended(const CommandLineRequest& request) {
  PosixFileSystem files;
  CommandLineFrame frame;
  const std::string path = ConfigPath(request);
  try {
    const bool show = request.action == Action::kShow;
    const SettingsReport report =
        show ? ShowRecord(files, frame, path)
             : SetRecord(files, frame, path, request.changes, request.action == Action::kCheck);
    const std::string output = request.json ? SettingsJson(report)
                               : show       ? SettingLines(report.settings)
                                            : "";
    if (PrintOutput(output) != kDone) return kError;
    return request.action == Action::kCheck && report.changed.value_or(false) ? kDifference : kDone;
  } catch (const ProgramStop& stop) {
    if (!stop.message.empty()) PrintError(stop.message);
    return stop.exit_status;
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  }
  return kError;
}
}  // namespace

int main(int argc, char** argv) {
  // A file-size limit then makes a write fail with EFBIG, which is reported,
  // instead of killing the program before it can put the old record back.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLineRequest request = ParseCommandLine(argc, argv);
  switch (request.action) {
    case Action::kHelp:
      return PrintOutput(HelpText());
    case Action::kVersion:
      return PrintOutput(std::string(kProgramName) + " " + KESTROVA_VERSION + "\n");
    case Action::kUsageError:
      PrintError(request.error);
      std::fputs(UsageHint().c_str(), stderr);
      return kUsage;
    case Action::kRefusedValue:
      PrintError(request.error);
      return kUsage;
    default:
      break;
  }
  if (request.directory) {
    PosixFileSystem files;
    if (const std::string problem = DirectoryProblem(files, *request.directory); !problem.empty()) {
      PrintError(problem);
      return kError;
    }
  }
  if (request.action == Action::kForm) return RunForm(ConfigPath(request));
  return RunUnattended(request);
}
