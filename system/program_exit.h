#pragma once

// The program's way out on the machine: what it prints on its standard
// output and error, and the status (or signal) it ends with.
#include <unistd.h>

#include <string_view>

#include "platform/program.h"

inline constexpr int kStandardInput = STDIN_FILENO;
inline constexpr int kStandardOutput = STDOUT_FILENO;

// The stop as the exit status: its message on standard error as the
// program's line ("kestrova-install: ..."), and a stop by a signal ended by
// that signal again, so that the parent sees it as such. Allocates nothing.
int ExitStatusFor(std::string_view program_name, const ProgramStop& stop);

// "kestrova-install: text" on standard error, allocating nothing.
void PrintErrorLine(std::string_view program_name, std::string_view text);

// The text written whole to standard output, then the stop with the given
// status; a full disk or a closed descriptor behind it is an error, not a
// quiet success.
ProgramStop PrintOutput(std::string_view text, int exit_status = kExitDone);

bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();

// A file-size limit then makes a write fail with EFBIG, which is reported,
// instead of killing the program before it can put the old record back.
void IgnoreFileSizeLimitSignal();
