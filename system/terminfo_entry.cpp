#include "system/terminfo_entry.h"

#include <curses.h>
#include <fcntl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "system/memory_reserve.h"
#include "system/startup_refusal.h"
#include "system/trusted_entry_places.h"

#if !NCURSES_XNAMES
#error "the entry's extended names (kLFT5 and the like) are needed"
#endif

namespace {
// Opening a file shows whether descriptors have run out, which terminfo's
// loader reports only as "not found".
bool OutOfFileDescriptors() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return errno == EMFILE || errno == ENFILE;
}

const TERMTYPE& LoadedType() {
  return cur_term->type;
}

// What the library stores for a string the entry cancels ("kf1@").
const char* const kCancelled = reinterpret_cast<const char*>(-1);

bool Present(const char* value) {
  return value != nullptr && value != kCancelled;
}

// The name of the entry's string at a position: the standard ones in
// terminfo's own order, then the extended ones, whose names follow the
// extended flags' and numbers'.
const char* NameAt(const TERMTYPE& type, int position) {
  const int standard = type.num_Strings - type.ext_Strings;
  if (position < standard) return position < STRCOUNT ? strnames[position] : nullptr;
  return type.ext_Names[type.ext_Booleans + type.ext_Numbers + (position - standard)];
}

std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}
}  // namespace

std::string TerminalType() {
  const char* type = std::getenv("TERM");
  return type != nullptr ? type : "";
}

TerminfoEntry::TerminfoEntry(int output_fd) {
  const std::string type = TerminalType();
  if (type.empty()) throw NoFormRefusal("TERM is not set");
  int result = 0;
  int set_up_error = 0;
  const int set_up = CoveredByReserve([&] {
    const TrustedEntryPlaces trusted(type);
    errno = 0;
    const int answer = setupterm(type.c_str(), output_fd, &result);
    set_up_error = errno;  // before the places put back can change it
    return answer;
  });
  if (set_up != OK) {
    // Short of memory even so: said as memory, never as a terminal unknown.
    // Only where errno still says so: the library takes an entry it could
    // not allocate for as one it did not find and goes on to the next
    // place, whose look-up leaves its own errno, and its answer is then
    // the same as for a type it does not know. Such a lone failure is told
    // as an unknown type, and the questions come line by line.
    if (set_up_error == ENOMEM) throw std::bad_alloc();
    if (OutOfFileDescriptors()) throw StartupRefusal("too many open files");
    if (result == -1) throw NoFormRefusal("no terminfo database found");
    // The library's word for an entry with the hardcopy flag (hc).
    if (result == 1) throw NoFormRefusal("'" + type + "' is a hardcopy terminal");
    throw NoFormRefusal("unknown terminal type '" + type + "'");
  }
  // By their places in the entry, as terminfo's own names for them give
  // them: the library's look-up by name builds a table of every name first.
  colours_ = max_colors;
  clear_fills_with_background_ = back_color_erase > 0;
  const TERMTYPE& loaded = LoadedType();
  // At most half full, so a probe for a name the entry lacks ends soon.
  slots_.assign(std::bit_ceil(static_cast<unsigned>(loaded.num_Strings) * 2 + 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (int at = 0; at < loaded.num_Strings; ++at) {
    const char* name = NameAt(loaded, at);
    if (name == nullptr || !Present(loaded.Strings[at])) continue;
    std::size_t slot = NameHash(name) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint16_t>(at + 1);
  }
}

namespace {
bool kept_to_exit = false;
}  // namespace

void KeepTerminfoEntryToExit() {
  kept_to_exit = true;
}

TerminfoEntry::~TerminfoEntry() {
  // Freeing the entry allocates too (the library sorts out its cache of
  // filled-in strings), and a failure there breaks the library. Short of
  // memory, the run is ending: the entry is left to the end of the process.
  if (MemoryRanShort() || kept_to_exit) return;
  const bool lent = LendReserve();
  del_curterm(cur_term);
  if (lent) TakeReserveBack();
}

const char* TerminfoEntry::Find(std::string_view name) const {
  const TERMTYPE& loaded = LoadedType();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = NameHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const int at = slots_[slot] - 1;
    if (NameAt(loaded, at) == name) return loaded.Strings[at];
  }
  return nullptr;
}

std::string TerminfoEntry::String(std::string_view name) const {
  const char* value = Find(name);
  return value != nullptr ? WithoutPadding(value) : std::string();
}

std::string WithoutPadding(std::string_view capability) {
  // Most strings have none.
  if (capability.find("$<") == std::string_view::npos) return std::string(capability);
  std::string out;
  out.reserve(capability.size());
  for (std::size_t at = 0; at < capability.size();) {
    if (capability.substr(at, 2) == "$<") {
      const std::size_t end = capability.find('>', at);
      const std::string_view inside =
          capability.substr(at + 2, end == std::string_view::npos ? 0 : end - at - 2);
      if (end != std::string_view::npos && !inside.empty() &&
          inside.find_first_not_of("0123456789.*/") == std::string_view::npos) {
        at = end + 1;
        continue;
      }
    }
    out += capability[at++];
  }
  return out;
}
