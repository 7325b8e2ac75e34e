// However a run ends, one stop comes out, its message safe to print.
#include "installer/stop_of.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {
TEST(StopOf, EveryEndOfARunIsOneStop) {
  const ProgramStop returned = StopOf([] { return ProgramStop{3, 0, "returned"}; });
  EXPECT_EQ(returned.exit_status, 3);
  EXPECT_EQ(returned.message, "returned");

  const ProgramStop thrown = StopOf([]() -> ProgramStop { throw ProgramStop{130, 2, {}}; });
  EXPECT_EQ(thrown.exit_status, 130);
  EXPECT_EQ(thrown.signal_number, 2);
  EXPECT_EQ(thrown.message, "");

  const ProgramStop memory = StopOf([]() -> ProgramStop { throw std::bad_alloc(); });
  EXPECT_EQ(memory.exit_status, kExitError);
  EXPECT_TRUE(memory.memory_ran_out);

  const ProgramStop failure =
      StopOf([]() -> ProgramStop { throw std::runtime_error("TERM 'x' is unknown"); });
  EXPECT_EQ(failure.exit_status, kExitError);
  EXPECT_EQ(failure.message, "TERM 'x' is unknown");
  EXPECT_FALSE(failure.memory_ran_out);
}

// A name given on the command line may hold anything; each line of the
// message is made safe, and the lines stay lines.
TEST(StopOf, EachLineOfTheMessageIsMadeSafeToPrint) {
  const ProgramStop stop = StopOf([]() -> ProgramStop {
    throw ProgramStop{kExitError, 0, "DIR\x1b[2J: No such file\nTry it\x07"};
  });
  EXPECT_EQ(stop.message, "DIR\\x1B[2J: No such file\nTry it\\x07");
}
}  // namespace
