#pragma once

#include <string>

#include "platform/error_numbers.h"
#include "platform/program_frame.h"

class Screen;

// What the program frame needs of the console, and no more: the console
// calls the frame, the frame knows the console only through this.
class FrameConsole {
 public:
  virtual void SetCursorVisible(int value) = 0;
  virtual void Present() = 0;
  virtual void DrainTones() = 0;
  virtual void DiscardInput() = 0;
  // Ends the run at once when a termination signal has arrived.
  virtual void CheckTermination() = 0;
  virtual Screen& screen() = 0;

 protected:
  ~FrameConsole() = default;
};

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

void StartProgram(FrameConsole& console);
[[noreturn]] void EndProgram(FrameConsole& console);
[[noreturn]] void ErrorReport(FrameConsole& console, ErrorNumber number, Place place);
[[noreturn]] void ErrorReport(FrameConsole& console, const Failure& failure);
[[noreturn]] void BreakRequest(FrameConsole& console);
// A terminating signal ends the run at once, without the tones.
[[noreturn]] void TerminateRequest(FrameConsole& console, int signal_number);

// The frame of the form: reports go on the console's screen.
class ConsoleFrame final : public ProgramFrame {
 public:
  explicit ConsoleFrame(FrameConsole& console) : console_(console) {}
  [[noreturn]] void ErrorReport(const Failure& failure) override;
  void Interrupted() override;

 private:
  FrameConsole& console_;
};
