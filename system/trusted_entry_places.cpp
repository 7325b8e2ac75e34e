#include "system/trusted_entry_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {
// Only held and looked into, never read: the library needs no more than to
// search it either.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Put there by nobody but the user and root: owned by one of them and
// writable by nobody else, its group included.
bool OwnedSafely(const struct stat& status) {
  const bool owner_ok = status.st_uid == 0 || status.st_uid == getuid();
  return owner_ok && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool IsMissing(int error) {
  return error == ENOENT;
}

// The entry's file in a letter directory: missing, or a file put there
// safely. A link is refused: the library would follow it by name.
bool SafeEntryFile(int letter_fd, const std::string& type) {
  struct stat status {};
  if (fstatat(letter_fd, type.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return IsMissing(errno);
  return S_ISREG(status.st_mode) && OwnedSafely(status);
}

// A letter directory in a held place: missing, or a directory (not a link)
// put there safely, holding a safe entry or none.
bool SafeLetter(int place_fd, const std::string& letter, const std::string& type) {
  const Descriptor letter_fd(openat(place_fd, letter.c_str(), kDirectoryFlags | O_NOFOLLOW));
  if (letter_fd.get() < 0) return IsMissing(errno);
  struct stat status {};
  return fstat(letter_fd.get(), &status) == 0 && OwnedSafely(status) &&
         SafeEntryFile(letter_fd.get(), type);
}

// A held directory of entries, with the letter directories TERM's entry
// would be read from (by its first letter, or that letter in hex).
bool SafeEntryPlace(int place_fd, const std::string& type) {
  struct stat status {};
  if (fstat(place_fd, &status) != 0 || !OwnedSafely(status)) return false;
  if (type.empty()) return true;
  // The library takes no name with a slash; neither is one judged here.
  if (type.find('/') != std::string::npos || type == "." || type == "..") return false;
  constexpr std::string_view kDigits = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(type[0]);
  const std::array<std::string, 2> letters = {std::string(1, type[0]),
                                              {kDigits[first >> 4], kDigits[first & 0xf]}};
  return std::ranges::all_of(
      letters, [&](const std::string& letter) { return SafeLetter(place_fd, letter, type); });
}
}  // namespace

TrustedEntryPlaces::SetAside::SetAside(const char* name) : name_(name) {
  if (const char* value = std::getenv(name)) value_ = value;
}

TrustedEntryPlaces::SetAside::~SetAside() {
  if (!changed_) return;
  if (value_) {
    setenv(name_, value_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

void TrustedEntryPlaces::SetAside::Unset() {
  changed_ = true;
  unsetenv(name_);
}

void TrustedEntryPlaces::SetAside::Set(const std::string& value) {
  changed_ = true;
  setenv(name_, value.c_str(), 1);
}

TrustedEntryPlaces::TrustedEntryPlaces(const std::string& type) {
  if (geteuid() != 0 && geteuid() == getuid()) return;
  if (const auto& terminfo = terminfo_.value()) {
    if (const auto held = Hold(*terminfo, type)) {
      terminfo_.Set(*held);
    } else {
      terminfo_.Unset();
    }
  }
  if (const auto& home = home_.value()) {
    if (const auto held = HoldHome(*home, type)) {
      home_.Set(*held);
    } else {
      home_.Unset();
    }
  }
  if (const auto& dirs = dirs_.value()) dirs_.Set(SafeDirs(*dirs, type));
}

TrustedEntryPlaces::~TrustedEntryPlaces() {
  for (const int fd : held_) close(fd);
}

// The place's name is looked up once, by the open: wherever its links led
// at that moment, what was opened is what is judged and handed over, so the
// way there needs no judging of its own.
std::optional<std::string> TrustedEntryPlaces::Hold(const std::string& directory,
                                                    const std::string& type) {
  Descriptor place(open(directory.c_str(), kDirectoryFlags));
  if (place.get() < 0 || !SafeEntryPlace(place.get(), type)) return std::nullopt;
  std::optional<std::string> handed = Handed(place.get());
  if (handed) held_.push_back(place.release());
  return handed;
}

// The library reads HOME's .terminfo by name: the home directory is held
// instead, and must itself be safe, so that nobody else can put another
// .terminfo there. Without a .terminfo there is nothing to hand over, and
// HOME is set aside: no look into /proc for root's usual run.
std::optional<std::string> TrustedEntryPlaces::HoldHome(const std::string& home,
                                                        const std::string& type) {
  Descriptor place(open(home.c_str(), kDirectoryFlags));
  struct stat status {};
  if (place.get() < 0 || fstat(place.get(), &status) != 0 || !OwnedSafely(status)) {
    return std::nullopt;
  }
  const Descriptor entries(openat(place.get(), ".terminfo", kDirectoryFlags | O_NOFOLLOW));
  if (entries.get() < 0 || !SafeEntryPlace(entries.get(), type)) return std::nullopt;
  std::optional<std::string> handed = Handed(place.get());
  if (handed) held_.push_back(place.release());
  return handed;
}

// The list without the places not safe, each kept one held; an empty one
// stands for the system's own and stays.
std::string TrustedEntryPlaces::SafeDirs(const std::string& list, const std::string& type) {
  std::string kept;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string directory = list.substr(start, end - start);
    const std::optional<std::string> held =
        directory.empty() ? std::optional<std::string>("") : Hold(directory, type);
    if (held) {
      if (start > 0 && !kept.empty()) kept += ':';
      kept += *held;
    }
    if (end == list.size()) return kept;
    start = end + 1;
  }
}

// The held directory by a name that leads to it and nowhere else, where
// /proc shows it so.
std::optional<std::string> TrustedEntryPlaces::Handed(int fd) {
  char name[32] = "/proc/self/fd/";
  const std::size_t prefix = std::string_view(name).size();
  *std::to_chars(name + prefix, name + sizeof name - 1, fd).ptr = '\0';
  struct stat held {};
  struct stat named {};
  if (fstat(fd, &held) != 0 || stat(name, &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    return std::nullopt;
  }
  return std::string(name);
}
