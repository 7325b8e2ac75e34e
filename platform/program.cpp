#include "platform/program.h"

#include "platform/console.h"

std::string ErrorReportText(ErrorNumber number, Place place) {
  return "Error " + std::to_string(static_cast<int>(number)) +
         "  at pgm-ctr: " + std::to_string(static_cast<int>(place)) + " ";
}

void StartProgram(ConsoleServices& console) {
  console.SetCursorVisible(0);
}

namespace {
[[noreturn]] void Stop(ConsoleServices& console, int exit_status) {
  console.Present();
  console.DrainTones();
  throw ProgramStop{exit_status};
}
}  // namespace

void EndProgram(ConsoleServices& console) {
  Stop(console, 0);
}

void ErrorReport(ConsoleServices& console, ErrorNumber number, Place place) {
  console.DrainTones();
  Screen& screen = console.screen();
  screen.EndLine();
  screen.WriteText(ErrorReportText(number, place));
  // A failure reported as success would hide it from scripts.
  Stop(console, 1);
}

void BreakRequest(ConsoleServices& console) {
  console.DiscardInput();
  Stop(console, 130);  // as shells report an interrupt, so a caller can tell it from a commit
}

void TerminateRequest(ConsoleServices& /*console*/, int signal_number) {
  throw ProgramStop{128 + signal_number, signal_number};
}
