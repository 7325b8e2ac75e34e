#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a crash, which the fuzzer reports with its input.
#define FUZZ_CHECK(condition)                                 \
  do {                                                        \
    if (!(condition)) {                                       \
      std::fprintf(stderr, "check failed: %s\n", #condition); \
      std::abort();                                           \
    }                                                         \
  } while (0)
