#pragma once

#include "platform/exit_status.h"

// The statuses only the command line exits with, beside those every run
// may end with.
inline constexpr ExitStatus kExitUsage{2};       // a usage error or a refused value
inline constexpr ExitStatus kExitDifference{3};  // --check: a set would change the record
