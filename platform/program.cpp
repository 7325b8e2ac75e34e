#include "platform/program.h"

#include <new>

#include "platform/screen.h"

std::string ErrorReportText(ErrorNumber number, Place place) {
  return "Error " + std::to_string(static_cast<int>(number)) +
         "  at pgm-ctr: " + std::to_string(static_cast<int>(place)) + " ";
}

void StartProgram(RunTimeConsole& console) {
  console.SetCursorVisible(0);
}

namespace {
[[noreturn]] void Stop(RunTimeConsole& console, int exit_status, std::string message = {}) {
  console.Present();
  console.DrainTones();
  throw ProgramStop{exit_status, 0, std::move(message)};
}
}  // namespace

ProgramStop EndProgram(RunTimeConsole& console) {
  // The record is written by now: memory running short for the last frame
  // does not make the run a failure. The terminal is given back from the
  // screen as it stands all the same.
  try {
    console.Present();
  } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): said above
  }
  console.DrainTones();
  return ProgramStop{kExitDone, 0, {}};
}

void ErrorReport(RunTimeConsole& console, const Failure& failure) {
  console.DrainTones();
  Screen& screen = console.screen();
  screen.EndLine();
  screen.WriteText(ErrorReportText(failure.number, failure.place));
  // A failure reported as success would hide it from scripts.
  Stop(console, kExitError, FailureText(failure));
}

void ErrorReport(RunTimeConsole& console, ErrorNumber number, Place place) {
  ErrorReport(console, Failure{number, place, 0, {}, "console argument out of range"});
}

void BreakRequest(RunTimeConsole& console) {
  console.DiscardInput();
  Stop(console, kExitInterrupted);  // a caller can tell it from a commit
}

void TerminateRequest(RunTimeConsole& /*console*/, int signal_number) {
  throw ProgramStop{SignalExitStatus(signal_number), signal_number, {}};
}
