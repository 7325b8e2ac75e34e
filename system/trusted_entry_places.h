#pragma once

#include <optional>
#include <string>
#include <vector>

// With more rights than its caller (root, or set-user-ID), the program loads
// no terminfo entry from a place another user could have put it in, nor
// from one he could swap in after it was judged. TERMINFO, each directory of
// TERMINFO_DIRS and ~/.terminfo are opened once and judged by what was
// opened; the library is then given the held directory itself (through
// /proc/self/fd), so no name it looks up again can lead elsewhere. A place
// that is not safe, or cannot be handed over so, is set aside. Everything
// goes back as it was when this is destroyed.
class TrustedEntryPlaces {
 public:
  explicit TrustedEntryPlaces(const std::string& type);
  ~TrustedEntryPlaces();
  TrustedEntryPlaces(const TrustedEntryPlaces&) = delete;
  TrustedEntryPlaces& operator=(const TrustedEntryPlaces&) = delete;

 private:
  // A variable of the environment, set aside for a while and put back; one
  // left alone stays as it is.
  class SetAside {
   public:
    explicit SetAside(const char* name);
    ~SetAside();
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    void Unset();
    void Set(const std::string& value);
    const std::optional<std::string>& value() const { return value_; }

   private:
    const char* name_;
    std::optional<std::string> value_;
    bool changed_ = false;
  };

  // The held place's name for the library, or nothing where it is not safe.
  std::optional<std::string> Hold(const std::string& directory, const std::string& type);
  std::optional<std::string> HoldHome(const std::string& home, const std::string& type);
  std::string SafeDirs(const std::string& list, const std::string& type);
  static std::optional<std::string> Handed(int fd);

  SetAside terminfo_{"TERMINFO"};
  SetAside dirs_{"TERMINFO_DIRS"};
  SetAside home_{"HOME"};
  std::vector<int> held_;
};
