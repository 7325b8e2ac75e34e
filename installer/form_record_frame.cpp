#include "installer/form_record_frame.h"

void FormRecordFrame::ErrorReport(const Failure& failure) {
  ::ErrorReport(console_, failure);
}

void FormRecordFrame::Interrupted() {
  console_.CheckTermination();
  // No termination: Ctrl+C, which ends a wait as it ends the form.
  BreakRequest(console_);
}
