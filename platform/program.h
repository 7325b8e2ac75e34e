#pragma once

#include <string>

#include "platform/error_numbers.h"
#include "platform/exit_status.h"

class Screen;

// The console as the run-time routines below (start, end, error report,
// Ctrl+Break) use it, and no more: the console calls them, they know the
// console only through this.
class RunTimeConsole {
 public:
  virtual void SetCursorVisible(int value) = 0;
  virtual void Present() = 0;
  virtual void DrainTones() = 0;
  virtual void DiscardInput() = 0;
  // Ends the run at once when a termination signal has arrived.
  virtual void CheckTermination() = 0;
  virtual Screen& screen() = 0;

 protected:
  ~RunTimeConsole() = default;
};

// Thrown to end the program (returned for the run's own end); main catches
// it after every destructor on the way has run, so the file is closed and the
// terminal given back.
struct ProgramStop {
  int exit_status = kExitDone;
  // The signal that ended the run (SIGTERM, SIGHUP, SIGALRM...), or 0.
  int signal_number = 0;
  // What went wrong in a Unix program's words, said once the terminal is
  // given back; empty when there is nothing to say. One line or more.
  std::string message;
  // Memory ran out: said in the start-up refusal's words, which need none.
  bool memory_ran_out = false;
};

// The stop for memory running out, made without allocating.
inline ProgramStop MemoryRanOutStop() noexcept {
  return ProgramStop{kExitError, 0, {}, true};
}

// The report line, as written on the screen.
std::string ErrorReportText(ErrorNumber number, Place place);

void StartProgram(RunTimeConsole& console);
// The run's own end, after the record is written: the caller returns the
// stop it gives, which every frame on the way hands up. Unwinding would cost
// more than the rest of the end together.
[[nodiscard]] ProgramStop EndProgram(RunTimeConsole& console);
[[noreturn]] void ErrorReport(RunTimeConsole& console, ErrorNumber number, Place place);
[[noreturn]] void ErrorReport(RunTimeConsole& console, const Failure& failure);
[[noreturn]] void BreakRequest(RunTimeConsole& console);
// A terminating signal ends the run at once, without the tones.
[[noreturn]] void TerminateRequest(RunTimeConsole& console, int signal_number);
