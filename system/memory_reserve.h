#pragma once

#include <initializer_list>
#include <new>
#include <string_view>

// Memory held back from the start and given up at the first allocation that
// fails, which then throws std::bad_alloc: the exception, the unwinding that
// gives the terminal back and the report all need a little. Without it a
// failed allocation can find no room even for its exception, and the run
// aborts.
//
// False when not even the reserve can be had; nothing can be reported then
// but through WriteWithoutMemory.
bool HoldMemoryReserve();

// Runs a call into a C library (libtinfo), which throws nothing, with the
// reserve given up for its length: its allocations fail without the new handler, and some of its
// paths do not survive that (a crash, or its own words and exit). The
// freed block serves them. Taken back afterwards; when it cannot be, memory
// is short and the run ends as at any other failure (std::bad_alloc).
template <typename Call>
decltype(auto) CoveredByReserve(Call&& call);

// Writes the pieces to standard error as one line, allocating nothing.
void WriteWithoutMemory(std::initializer_list<std::string_view> pieces);

// True once an allocation failed or the reserve could not be had again: the
// run is ending for want of memory.
bool MemoryRanShort();

// For CoveredByReserve: false when no reserve was held.
bool LendReserve();
// False when the reserve cannot be had again.
bool TakeReserveBack();

template <typename Call>
decltype(auto) CoveredByReserve(Call&& call) {
  const bool lent = LendReserve();
  decltype(auto) result = call();  // C calls: they throw nothing
  if (lent && !TakeReserveBack()) throw std::bad_alloc();
  return result;
}
