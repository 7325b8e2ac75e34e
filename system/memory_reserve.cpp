#include "system/memory_reserve.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <new>

namespace {
// Room for the exception, the report drawn on the screen and its line.
constexpr std::size_t kReserveSize = std::size_t{64} * 1024;

void*& Reserve() {
  static void* block = nullptr;
  return block;
}

bool& RanShort() {
  static bool ran_short = false;
  return ran_short;
}

// Ends the run at the first failure, even one the freed reserve could
// serve: a program this short of memory has nothing left to do well.
void GiveUpReserve() {
  std::free(Reserve());
  Reserve() = nullptr;
  RanShort() = true;
  throw std::bad_alloc();
}
}  // namespace

bool HoldMemoryReserve() {
  Reserve() = std::malloc(kReserveSize);
  if (Reserve() == nullptr) return false;
  std::set_new_handler(GiveUpReserve);
  return true;
}

bool LendReserve() {
  if (Reserve() == nullptr) return false;
  std::free(Reserve());
  Reserve() = nullptr;
  return true;
}

bool TakeReserveBack() {
  Reserve() = std::malloc(kReserveSize);
  if (Reserve() == nullptr) RanShort() = true;
  return Reserve() != nullptr;
}

bool MemoryRanShort() {
  return RanShort();
}

void WriteWithoutMemory(std::initializer_list<std::string_view> pieces) {
  std::array<iovec, 8> parts{};
  std::size_t count = 0;
  for (const std::string_view piece : pieces) {
    if (count + 1 == parts.size()) break;
    parts[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  parts[count++] = iovec{const_cast<char*>("\n"), 1};
  [[maybe_unused]] const ssize_t written =
      writev(STDERR_FILENO, parts.data(), static_cast<int>(count));
}
