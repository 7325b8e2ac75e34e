#pragma once

#include "installer/record_file_frame.h"
#include "platform/program.h"

// The record file's frame while the form is up: reports go on its screen.
class FormRecordFrame final : public RecordFileFrame {
 public:
  explicit FormRecordFrame(RunTimeConsole& console) : console_(console) {}
  [[noreturn]] void ErrorReport(const Failure& failure) override;
  void Interrupted() override;

 private:
  RunTimeConsole& console_;
};
