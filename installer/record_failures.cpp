/*
 * Turns a failed step into a Failure that carries the cleaned subject and hands it to the frame,
 * which ends the run. The error methods all meet in Report; Interrupted alone may return to its
 * caller.
 */
#include "installer/record_failures.h"

#include <exception>

#include "installer/record_file_frame.h"
#include "installer/settings_output.h"

RecordFailures::RecordFailures(RecordFileFrame& frame, const std::string& subject)
    : frame_(frame), subject_(WithoutControlBytes(subject)) {}

void RecordFailures::SystemError(int error, Place place, std::string reason) const {
  Report(SystemFailure(error, place, subject_, std::move(reason)));
}

void RecordFailures::Refused(PolicyRefusal refusal, Place place) const {
  Report(RefusalFailure(refusal, place, subject_));
}

void RecordFailures::Refused(PolicyRefusal refusal, Place place, std::string reason) const {
  Failure failure = RefusalFailure(refusal, place, subject_);
  failure.reason = std::move(reason);
  Report(failure);
}

// Refused does not return, so SystemError is reached only with kNone, when `error` holds the
// system's own reason.
void RecordFailures::Failed(PolicyRefusal refusal, int error, Place place) const {
  if (refusal != PolicyRefusal::kNone) Refused(refusal, place);
  SystemError(error, place);
}

void RecordFailures::Interrupted() const {
  frame_.Interrupted();
}

void RecordFailures::Report(const Failure& failure) const {
  frame_.ErrorReport(failure);
  std::terminate();  // a frame's report never returns
}
