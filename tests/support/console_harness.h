#pragma once

#include <functional>
#include <optional>

#include "platform/console.h"
#include "platform/program.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_interrupts.h"
#include "tests/support/scripted_terminal.h"

// A console on a scripted terminal and a fake clock.
struct ConsoleHarness {
  ScriptedTerminal terminal;
  FakeClock clock;
  FakeInterrupts interrupts;
  ConsoleServices console{terminal, clock, interrupts};

  // Runs the code and returns how the program ended, if it did.
  static std::optional<ProgramStop> StopOf(const std::function<void()>& code) {
    try {
      code();
    } catch (const ProgramStop& stop) {
      return stop;
    }
    return std::nullopt;
  }
};
