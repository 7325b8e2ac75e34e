#pragma once

#include <cstdint>

// The statuses every run may end with, for the shell and for scripts; the
// command line adds its own (installer/command_line_status.h).
enum ExitStatus : std::uint8_t {
  kExitDone = 0,           // committed, set, shown, or nothing to do
  kExitError = 1,          // an error report, a refused start, output that failed
  kExitInterrupted = 130,  // Ctrl+C on the form, as shells report an interrupt
};

// Ended by a termination signal: the status a shell shows for it.
constexpr int SignalExitStatus(int signal_number) {
  return 128 + signal_number;
}
