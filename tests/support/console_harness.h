#pragma once

#include <optional>
#include <type_traits>
#include <utility>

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

  // Runs the code and returns how the program ended, if it did: thrown, or
  // returned by code that hands the run's own end back.
  template <typename Code>
  static std::optional<ProgramStop> StopOf(Code&& code) {
    try {
      if constexpr (std::is_same_v<std::invoke_result_t<Code>, ProgramStop>) {
        return std::forward<Code>(code)();
      } else {
        std::forward<Code>(code)();
      }
    } catch (const ProgramStop& stop) {
      return stop;
    }
    return std::nullopt;
  }
};
