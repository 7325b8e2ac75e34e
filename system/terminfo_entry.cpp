#include "system/terminfo_entry.h"

#include <curses.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>

#include "system/memory_reserve.h"
#include "system/startup_refusal.h"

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

// Whether a place for terminfo entries could hold one that nobody but the
// user and root put there: owned by one of them, writable by nobody else.
// A place that is not there holds nothing.
bool OwnedSafely(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
  const bool owner_ok = status.st_uid == 0 || status.st_uid == getuid();
  return owner_ok && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A directory of entries, with the letter directory and the file TERM's
// entry would be read from (by its first letter, or that letter in hex).
bool SafeEntryPlace(const std::string& directory, const std::string& type) {
  if (!OwnedSafely(directory)) return false;
  if (type.empty()) return true;
  constexpr std::string_view kDigits = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(type[0]);
  const std::array<std::string, 2> letters = {std::string(1, type[0]),
                                              {kDigits[first >> 4], kDigits[first & 0xf]}};
  return std::ranges::all_of(letters, [&](const std::string& letter) {
    std::string letter_directory = directory;
    letter_directory.append("/").append(letter);
    std::string entry = letter_directory;
    entry.append("/").append(type);
    return OwnedSafely(letter_directory) && OwnedSafely(entry);
  });
}

// A variable of the environment, set aside for a while and put back; one
// left alone stays as it is.
class SetAside {
 public:
  explicit SetAside(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SetAside() {
    if (!changed_) return;
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Unset() {
    changed_ = true;
    unsetenv(name_);
  }
  void Set(const std::string& value) {
    changed_ = true;
    setenv(name_, value.c_str(), 1);
  }
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
  const std::optional<std::string>& value() const { return value_; }

 private:
  const char* name_;
  std::optional<std::string> value_;
  bool changed_ = false;
};

// With more rights than its caller (root, or set-user-ID), the program
// loads no entry from a place another user could have put it in: TERMINFO,
// each directory of TERMINFO_DIRS and ~/.terminfo count only when safely
// owned, and are set aside while the library loads the entry otherwise.
class TrustedEntryPlaces {
 public:
  explicit TrustedEntryPlaces(const std::string& type) {
    if (geteuid() != 0 && geteuid() == getuid()) return;
    if (terminfo_.value() && !SafeEntryPlace(*terminfo_.value(), type)) terminfo_.Unset();
    if (home_.value() && !SafeEntryPlace(*home_.value() + "/.terminfo", type)) home_.Unset();
    if (const auto& dirs = dirs_.value()) dirs_.Set(SafeDirs(*dirs, type));
  }

 private:
  // The list without the places not safely owned; an empty one stands for
  // the system's own and stays.
  static std::string SafeDirs(const std::string& list, const std::string& type) {
    std::string kept;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      const std::string directory = list.substr(start, end - start);
      if (directory.empty() || SafeEntryPlace(directory, type)) {
        if (start > 0 && !kept.empty()) kept += ':';
        kept += directory;
      }
      if (end == list.size()) return kept;
      start = end + 1;
    }
  }

  SetAside terminfo_{"TERMINFO"};
  SetAside dirs_{"TERMINFO_DIRS"};
  SetAside home_{"HOME"};
};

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
