// The wiring: the machine's parts made and handed to the doors of the
// program, and the stop each door ends with turned into the exit status.
#include <string>

#include "installer/command_line.h"
#include "installer/command_line_status.h"
#include "installer/line_dialogue.h"
#include "installer/run_dialogue.h"
#include "installer/settings_output.h"
#include "installer/stop_of.h"
#include "installer/unattended.h"
#include "platform/console.h"
#include "platform/program.h"
#include "system/held_signals.h"
#include "system/memory_reserve.h"
#include "system/posix_file_system.h"
#include "system/program_exit.h"
#include "system/signal_interrupts.h"
#include "system/signals.h"
#include "system/standard_descriptors.h"
#include "system/standard_lines.h"
#include "system/steady_clock.h"
#include "system/terminfo_entry.h"
#include "system/terminfo_terminal.h"

namespace {
ProgramStop RunInstaller(const std::string& path) {
  KeepTerminfoEntryToExit();
  SignalGuard signals;
  SignalInterrupts interrupts;
  TerminfoTerminal terminal(interrupts, kStandardInput, kStandardOutput);
  SteadyClock clock;
  ConsoleServices console(terminal, clock, interrupts);
  PosixFileSystem files;
  // The run's end, from which the program exits; a refusal to draw the form
  // puts the handlers back for the line dialogue's own.
  signals.KeepHandlersToExit();
  return RunDialogue(console, {files, clock, interrupts}, path);
}

// The form's questions line by line; `reason` says why, when not asked for.
ProgramStop RunLines(const std::string& path, const std::string& reason) {
  if (!reason.empty())
    PrintErrorLine(kProgramName, WithoutControlBytes(reason + "; asking line by line"));
  SignalGuard signals;
  SignalInterrupts interrupts;
  StandardLines lines(kStandardInput, kStandardOutput);
  SteadyClock clock;
  PosixFileSystem files;
  return RunLineDialogue(lines, {files, clock, interrupts}, path);
}

ProgramStop RunForm(const std::string& path, bool line_mode) {
  if (line_mode) return RunLines(path, "");
  if (!StandardInputIsTerminal()) return RunLines(path, "standard input is not a terminal");
  if (!StandardOutputIsTerminal()) return RunLines(path, "standard output is not a terminal");
  std::string no_form;
  try {
    return RunInstaller(path);
  } catch (const NoFormRefusal& refusal) {
    no_form = refusal.what();
  }
  // Out of the handler: the terminal's parts are gone before the questions.
  return RunLines(path, no_form);
}

ProgramStop RunUnattended(const CommandLineRequest& request) {
  PosixFileSystem files;
  SteadyClock clock;
  // Ended by a signal where nothing is left half made, before the output;
  // a set that has begun to change the record is reported first.
  HeldEndingSignals interrupts;
  CommandLineRecordFrame frame(&interrupts);
  const UnattendedOutcome outcome =
      RunUnattended({files, clock, interrupts}, frame, ConfigPath(request),
                    {request.action == Action::kShow, request.action == Action::kCheck,
                     request.json, request.changes});
  return PrintOutput(outcome.output, outcome.exit_status);
}

ProgramStop Run(int argc, char** argv) {
  IgnoreFileSizeLimitSignal();
  const CommandLineRequest request = ParseCommandLine(argc, argv);
  switch (request.action) {
    case Action::kHelp:
      return PrintOutput(HelpText());
    case Action::kVersion:
      return PrintOutput(std::string(kProgramName) + " " + KESTROVA_VERSION + "\n");
    case Action::kUsageError:
      return ProgramStop{kExitUsage, 0, request.error + "\n" + UsageHint()};
    case Action::kRefusedValue:
      return ProgramStop{kExitUsage, 0, request.error};
    default:
      break;
  }
  // The directory that holds the record, -C's or the current one, before
  // either door: one line for a directory that is not there.
  PosixFileSystem files;
  if (std::string problem = DirectoryProblem(files, request.directory.value_or("."));
      !problem.empty()) {
    return ProgramStop{kExitError, 0, std::move(problem)};
  }
  if (request.action == Action::kForm) return RunForm(ConfigPath(request), request.line_mode);
  return RunUnattended(request);
}
}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  // Before anything allocates: a failure from here on can still be told.
  if (!HoldMemoryReserve()) return ExitStatusFor(kProgramName, MemoryRanOutStop());
  return ExitStatusFor(kProgramName, StopOf([&] { return Run(argc, argv); }));
}
