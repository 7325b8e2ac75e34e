#pragma once

#include <cstdint>

// Every status the program exits with, for the shell and for scripts.
enum ExitStatus : std::uint8_t {
  kExitDone = 0,           // committed, set, shown, or nothing to do
  kExitError = 1,          // an error report, a refused start, output that failed
  kExitUsage = 2,          // a usage error or a refused value
  kExitDifference = 3,     // --check: a set would change the record
  kExitInterrupted = 130,  // Ctrl+C on the form, as shells report an interrupt
};

// Ended by a termination signal: the status a shell shows for it.
constexpr int SignalExitStatus(int signal_number) {
  return 128 + signal_number;
}
