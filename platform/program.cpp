#include "platform/program.h"

#include "platform/screen.h"

std::string ErrorReportText(ErrorNumber number, Place place) {
  return "Error " + std::to_string(static_cast<int>(number)) +
         "  at pgm-ctr: " + std::to_string(static_cast<int>(place)) + " ";
}

void StartProgram(FrameConsole& console) {
  console.SetCursorVisible(0);
}

namespace {
[[noreturn]] void Stop(FrameConsole& console, int exit_status, std::string message = {}) {
  console.Present();
  console.DrainTones();
  throw ProgramStop{exit_status, 0, std::move(message)};
}
}  // namespace

void EndProgram(FrameConsole& console) {
  Stop(console, 0);
}

void ErrorReport(FrameConsole& console, const Failure& failure) {
  console.DrainTones();
  Screen& screen = console.screen();
  screen.EndLine();
  screen.WriteText(ErrorReportText(failure.number, failure.place));
  // A failure reported as success would hide it from scripts.
  Stop(console, 1, FailureText(failure));
}

void ErrorReport(FrameConsole& console, ErrorNumber number, Place place) {
  ErrorReport(console, Failure{number, place, 0, {}, "console argument out of range"});
}

void BreakRequest(FrameConsole& console) {
  console.DiscardInput();
  Stop(console, 130);  // as shells report an interrupt, so a caller can tell it from a commit
}

void TerminateRequest(FrameConsole& /*console*/, int signal_number) {
  throw ProgramStop{128 + signal_number, signal_number, {}};
}

void ConsoleFrame::ErrorReport(const Failure& failure) {
  ::ErrorReport(console_, failure);
}

void ConsoleFrame::Interrupted() {
  console_.CheckTermination();
}
