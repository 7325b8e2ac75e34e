#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace {
void ThrowThroughNoexcept(void (*thrower)()) noexcept {
  thrower();
}

// The program's own terminate handler (system/terminate_handler.cpp, linked
// into this test as into the program) says what the runtime's says.
TEST(TerminateHandler, SaysWhatWasThrownAndAborts) {
  EXPECT_DEATH(ThrowThroughNoexcept([] { throw std::runtime_error("the disk is gone"); }),
               "^terminate called after throwing an instance of 'St13runtime_error'\n"
               "  what\\(\\):  the disk is gone\n");
  EXPECT_DEATH(ThrowThroughNoexcept([] { throw std::bad_alloc(); }),
               "instance of 'St9bad_alloc'\n  what\\(\\):  std::bad_alloc\n");
  EXPECT_DEATH(ThrowThroughNoexcept([] { throw 42; }),
               "^terminate called after throwing an instance of 'i'\n$");
  EXPECT_DEATH(std::terminate(), "^terminate called without an active exception\n$");
}
}  // namespace
