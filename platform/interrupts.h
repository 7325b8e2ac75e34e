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
  // Where the program waits on something other than the terminal (another
  // program's lock), a Ctrl+Z asked for meanwhile stops it there, the
  // terminal given back, until it is continued. True when it stopped.
  virtual bool StopIfAsked() { return false; }
  // The set has begun to change the record: from here it is finished and
  // reported, and a signal no longer ends it part way.
  virtual void Committing() {}
};
