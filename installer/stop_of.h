#pragma once

// One way from however a run of the program ended to the stop it ends
// with: its own stop, memory running out, or a failure nothing below
// caught. Caught here, after every destructor on the way has run, so the
// file is closed and the terminal given back before anything is said.
#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "installer/settings_output.h"
#include "platform/program.h"

// The stop with each line of its message safe to print on a terminal.
inline ProgramStop SafeToSay(ProgramStop stop) noexcept {
  try {
    std::string said;
    const std::string_view message = stop.message;
    for (std::size_t start = 0; start < message.size();) {
      const std::size_t end = std::min(message.find('\n', start), message.size());
      said += WithoutControlBytes(message.substr(start, end - start));
      if (end < message.size()) said += '\n';
      start = end + 1;
    }
    stop.message = std::move(said);
    return stop;
  } catch (const std::bad_alloc&) {
    return MemoryRanOutStop();
  }
}

// Runs `run`, which gives its stop or throws one, and gives the stop.
template <typename Run>
ProgramStop StopOf(Run&& run) noexcept {
  try {
    return SafeToSay(std::forward<Run>(run)());
  } catch (ProgramStop& stop) {
    return SafeToSay(std::move(stop));
  } catch (const std::bad_alloc&) {
    return MemoryRanOutStop();
  } catch (const std::exception& failure) {
    try {
      return SafeToSay(ProgramStop{kExitError, 0, failure.what()});
    } catch (const std::bad_alloc&) {
      return MemoryRanOutStop();
    }
  }
}
