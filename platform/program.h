#pragma once

#include <string>

#include "platform/error_numbers.h"
#include "platform/program_frame.h"

class ConsoleServices;

// Thrown to end the program; main catches it after every destructor on the
// way has run, so the file is closed and the terminal given back.
struct ProgramStop {
  int exit_status = 0;
  // The signal that ended the run (SIGTERM, SIGHUP), or 0.
  int signal_number = 0;
  // What went wrong in a Unix program's words, said once the terminal is
  // given back; empty when there is nothing to say.
  std::string message;
};

// The report line, as written on the screen.
std::string ErrorReportText(ErrorNumber number, Place place);

void StartProgram(ConsoleServices& console);
[[noreturn]] void EndProgram(ConsoleServices& console);
[[noreturn]] void ErrorReport(ConsoleServices& console, ErrorNumber number, Place place);
[[noreturn]] void ErrorReport(ConsoleServices& console, const Failure& failure);
[[noreturn]] void BreakRequest(ConsoleServices& console);
// A terminating signal ends the run at once, without the tones.
[[noreturn]] void TerminateRequest(ConsoleServices& console, int signal_number);

// The frame of the form: reports go on the console's screen.
class ConsoleFrame final : public ProgramFrame {
 public:
  explicit ConsoleFrame(ConsoleServices& console) : console_(console) {}
  [[noreturn]] void ErrorReport(const Failure& failure) override;
  void Interrupted() override;

 private:
  ConsoleServices& console_;
};
