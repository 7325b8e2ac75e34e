#pragma once

#include <initializer_list>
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

// Writes the pieces to standard error as one line, allocating nothing.
void WriteWithoutMemory(std::initializer_list<std::string_view> pieces);
