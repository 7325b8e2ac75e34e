#pragma once

#include <string>

#include "platform/error_numbers.h"

class RecordFileFrame;

// Ends the run with the error report of a failed step on the record file,
// naming the file as the program was given it; the record file's parts
// report through this and never return an error to their caller.
class RecordFailures {
 public:
  // The subject as a message shows it: a control byte in a path, a
  // newline too, would otherwise end the one line a failure is said in.
  RecordFailures(RecordFileFrame& frame, const std::string& subject);
  // The same frame's reports, naming another file.
  RecordFailures About(const std::string& subject) const { return {frame_, subject}; }

  [[noreturn]] void SystemError(int error, Place place, std::string reason = {}) const;
  [[noreturn]] void Refused(PolicyRefusal refusal, Place place) const;
  // With words of its own instead of the refusal's.
  [[noreturn]] void Refused(PolicyRefusal refusal, Place place, std::string reason) const;
  // One step that the program's own rule refused before the system was
  // asked (refusal not kNone) or the system refused (error): one place.
  [[noreturn]] void Failed(PolicyRefusal refusal, int error, Place place) const;
  // A wait was cut short by a signal: the frame ends the run if it asks to.
  void Interrupted() const;

 private:
  [[noreturn]] void Report(const Failure& failure) const;

  RecordFileFrame& frame_;
  std::string subject_;
};
