#pragma once

// What the user or the system asked for by signal, as the console sees it.
// The real one reads what the signal handlers recorded; tests set it.
class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // Ctrl+Break (Ctrl+C) was pressed and not yet acted on.
  virtual bool BreakPending() = 0;
  // The termination signal received (SIGTERM, SIGHUP, SIGUSR1...), or 0.
  virtual int TerminationSignal() = 0;
};
