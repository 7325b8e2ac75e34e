#pragma once

#include "platform/error_numbers.h"

// What the record file needs of the program around it: a way to stop with
// the error report, and a word when a wait was cut short by a signal. The
// form's frame shows the report on the screen; the command line's prints it.
class RecordFileFrame {
 public:
  virtual ~RecordFileFrame() = default;
  [[noreturn]] virtual void ErrorReport(const Failure& failure) = 0;
  // A wait was interrupted by a signal: end the run here if it asks to.
  virtual void Interrupted() {}
};
