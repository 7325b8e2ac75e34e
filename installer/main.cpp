#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "installer/command_line.h"
#include "installer/command_line_status.h"
#include "installer/line_dialogue.h"
#include "installer/run_dialogue.h"
#include "installer/settings_output.h"
#include "installer/unattended.h"
#include "platform/console.h"
#include "platform/program.h"
#include "system/memory_reserve.h"
#include "system/posix_file_system.h"
#include "system/signal_interrupts.h"
#include "system/signals.h"
#include "system/standard_descriptors.h"
#include "system/standard_lines.h"
#include "system/steady_clock.h"
#include "system/terminfo_entry.h"
#include "system/terminfo_terminal.h"

namespace {
// The start-up refusal's words, for memory running out anywhere but with the
// form up, where the report for memory says it.
constexpr std::string_view kOutOfMemory = "Program too big to fit in memory";

void PrintOutOfMemory() {
  WriteWithoutMemory({kProgramName, ": ", kOutOfMemory});
}

void PrintError(std::string_view text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, WithoutControlBytes(text).c_str());
}

// A full disk or a closed descriptor behind standard output is an error, not
// a quiet success.
int PrintOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitDone;
  PrintError(std::string("standard output: ") + std::strerror(errno));
  return kExitError;
}

ProgramStop RunInstaller(const std::string& path) {
  KeepTerminfoEntryToExit();
  SignalGuard signals;
  SignalInterrupts interrupts;
  TerminfoTerminal terminal(interrupts, STDIN_FILENO, STDOUT_FILENO);
  SteadyClock clock;
  ConsoleServices console(terminal, clock, interrupts);
  PosixFileSystem files;
  // The run's end, from which the program exits; a refusal to draw the form
  // puts the handlers back for the line dialogue's own.
  signals.KeepHandlersToExit();
  try {
    return RunDialogue(console, {files, clock, interrupts}, path);
  } catch (const ProgramStop& stop) {
    return stop;
  }
}

// The terminal has been given back: the line stays below what was shown.
int Ended(const ProgramStop& stop) {
  if (!stop.message.empty()) PrintError(stop.message);
  if (stop.signal_number != 0) {
    // Ended by a signal: let the parent see it as such.
    std::signal(stop.signal_number, SIG_DFL);
    std::raise(stop.signal_number);
  }
  return stop.exit_status;
}

// The form's questions line by line; `reason` says why, when not asked for.
int RunLines(const std::string& path, const std::string& reason) {
  if (!reason.empty()) PrintError(reason + "; asking line by line");
  try {
    ProgramStop stop;
    {
      SignalGuard signals;
      SignalInterrupts interrupts;
      StandardLines lines(STDIN_FILENO, STDOUT_FILENO);
      SteadyClock clock;
      PosixFileSystem files;
      stop = RunLineDialogue(lines, {files, clock, interrupts}, path);
    }
    return Ended(stop);
  } catch (const ProgramStop& stop) {
    return Ended(stop);
  } catch (const std::bad_alloc&) {
    PrintOutOfMemory();
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  }
  return kExitError;
}

int RunForm(const std::string& path, bool line_mode) {
  if (line_mode) return RunLines(path, "");
  if (!isatty(STDIN_FILENO)) return RunLines(path, "standard input is not a terminal");
  if (!isatty(STDOUT_FILENO)) return RunLines(path, "standard output is not a terminal");
  try {
    return Ended(RunInstaller(path));
  } catch (const NoFormRefusal& refusal) {
    return RunLines(path, refusal.what());
  } catch (const StartupRefusal& refusal) {
    PrintError(refusal.what());
  } catch (const std::bad_alloc&) {
    // Unwound this far, the terminal has been given back already.
    PrintOutOfMemory();
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  }
  return kExitError;
}

int RunUnattended(const CommandLineRequest& request) {
  PosixFileSystem files;
  SteadyClock clock;
  SignalInterrupts interrupts;
  const RecordServices services{files, clock, interrupts};
  CommandLineRecordFrame frame;
  const std::string path = ConfigPath(request);
  try {
    const bool show = request.action == Action::kShow;
    // Made before a set writes: once the record is on the disk, memory
    // running out can no longer fail the set.
    std::optional<std::string> output;
    const auto make_output = [&](const SettingsReport& report) {
      output = request.json ? SettingsJson(report) : show ? SettingLines(report.settings) : "";
    };
    const SettingsReport report = show ? ShowRecord(services, frame, path)
                                       : SetRecord(services, frame, path, request.changes,
                                                   request.action == Action::kCheck, make_output);
    if (!output) make_output(report);
    if (PrintOutput(*output) != kExitDone) return kExitError;
    return request.action == Action::kCheck && report.changed.value_or(false) ? kExitDifference
                                                                              : kExitDone;
  } catch (const ProgramStop& stop) {
    if (!stop.message.empty()) PrintError(stop.message);
    return stop.exit_status;
  } catch (const std::bad_alloc&) {
    PrintOutOfMemory();
  } catch (const std::exception& failure) {
    PrintError(failure.what());
  }
  return kExitError;
}

int Run(int argc, char** argv) {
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
      return kExitUsage;
    case Action::kRefusedValue:
      PrintError(request.error);
      return kExitUsage;
    default:
      break;
  }
  if (request.directory) {
    PosixFileSystem files;
    if (const std::string problem = DirectoryProblem(files, *request.directory); !problem.empty()) {
      PrintError(problem);
      return kExitError;
    }
  }
  if (request.action == Action::kForm) return RunForm(ConfigPath(request), request.line_mode);
  return RunUnattended(request);
}
}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // Before anything allocates: a failure from here on can still be told.
  if (!HoldMemoryReserve()) {
    PrintOutOfMemory();
    return kExitError;
  }
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    PrintOutOfMemory();
  }
  return kExitError;
}
