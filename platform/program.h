#pragma once

#include <string>

class ConsoleServices;

enum class ErrorNumber : int {
  kConsoleArgument = 5,
  kNotEnoughMemory = 7,
  kOtherSystemError = 51,
  kFileNotFound = 53,
  kGeneralFailure = 57,
  kTooManyFiles = 67,
  kWriteProtected = 70,
  kDriveNotReady = 71,
  kMediumError = 72,
  kNotSameDevice = 74,
  kAccessDenied = 75,
  kPathNotFound = 76,
};

// One place number for every operation that can fail, so a report tells
// which call it was.
enum class Place : int {
  kMoveCursor = 101,
  kReadCell = 102,
  kTabTo = 103,
  kOpenFile = 201,
  kCreateFile = 202,
  kCheckFileType = 203,
  kPositionForRead = 204,
  kReadRecord = 205,
  kPositionForWrite = 206,
  kWriteRecord = 207,
  kSyncRecord = 208,
  kCloseFile = 209,
};

// Thrown to end the program; main catches it after every destructor on the
// way has run, so the file is closed and the terminal given back.
struct ProgramStop {
  int exit_status = 0;
  // The signal that ended the run (SIGTERM, SIGHUP), or 0.
  int signal_number = 0;
};

// The report line, as written on the screen.
std::string ErrorReportText(ErrorNumber number, Place place);

void StartProgram(ConsoleServices& console);
[[noreturn]] void EndProgram(ConsoleServices& console);
[[noreturn]] void ErrorReport(ConsoleServices& console, ErrorNumber number, Place place);
[[noreturn]] void BreakRequest(ConsoleServices& console);
// A terminating signal ends the run at once, without the tones.
[[noreturn]] void TerminateRequest(ConsoleServices& console, int signal_number);
