#pragma once

#include <stdexcept>

// The program cannot start on this terminal (its type is unknown, say).
struct StartupRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};
