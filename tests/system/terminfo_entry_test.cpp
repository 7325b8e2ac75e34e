/*
 * Compares TerminfoEntry with the curses library's own look-ups, one terminal type after another.
 * WithTerm sets TERM, the TerminfoEntry constructor loads that type, and tigetstr, tigetnum and
 * tigetflag then answer for the same entry, since the test makes no setupterm call itself. So TERM
 * must be set before the entry is built, and the library asked only after that. A type that cannot
 * be loaded raises StartupRefusal, whose message the last test checks.
 */
#include "system/terminfo_entry.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "protocol/key_tables.h"
#include "system/startup_refusal.h"

namespace {
// Sets TERM for one scope and puts the old state back at its end, also when an exception or a
// continue leaves it early.
class WithTerm {
 public:
  explicit WithTerm(const char* type) {
    if (const char* was = std::getenv("TERM")) saved_ = was;
    setenv("TERM", type, 1);
  }
  ~WithTerm() {
    if (saved_) {
      setenv("TERM", saved_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  WithTerm(const WithTerm&) = delete;
  WithTerm& operator=(const WithTerm&) = delete;

 private:
  // Holds nothing when TERM was not set at all, which is undone with unsetenv; a TERM set to an
  // empty text is restored as such.
  std::optional<std::string> saved_;
};

// What the library's own look-up gives for the loaded entry.
std::string LibraryString(const std::string& name) {
  const char* value = tigetstr(name.c_str());
  // tigetstr gives null for an absent string and -1 for a name that is no string capability; both
  // count as empty here.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(value);
}

std::vector<std::string> NamesAskedFor() {
  std::vector<std::string> names;
  names.reserve(STRCOUNT + KeyCapabilities().size() + 10);
  for (int at = 0; at < STRCOUNT; ++at) names.emplace_back(strnames[at]);
  for (const KeyCapability& key : KeyCapabilities()) names.emplace_back(key.name());
  for (const char* extended : {"Cs", "Cr", "Ms", "Se", "Ss", "XM", "kDC9", "kf64", "", "nosuch"}) {
    names.emplace_back(extended);
  }
  return names;
}
}  // namespace

// The index answers as the library does, name by name: standard strings,
// extended ones (kLFT5, Cs), padded ones, and names the entry lacks; and so
// do the colours and bce, read from their places.
TEST(TerminfoEntry, EveryStringIsWhatTheLibraryGives) {
  const std::vector<std::string> names = NamesAskedFor();
  int loaded = 0;
  for (const char* type : {"xterm-256color", "rxvt-unicode-256color", "st-256color", "linux",
                           "screen-256color", "tmux-256color", "vt100", "dumb", "xterm-kitty",
                           "putty", "konsole", "vte-256color", "alacritty"}) {
    WithTerm term(type);
    std::optional<TerminfoEntry> entry;
    try {
      entry.emplace(STDOUT_FILENO);
    } catch (const StartupRefusal&) {
      continue;  // not installed here
    }
    ++loaded;
    int present = 0;
    for (const std::string& name : names) {
      const std::string expected = LibraryString(name);
      EXPECT_EQ(entry->String(name), expected) << type << " " << name;
      present += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(present, 0) << type;
    // The expected count is capped: 256 stays 256, a missing one stays -1, and anything above
    // 32767 becomes 32767.
    EXPECT_EQ(entry->Colours(), std::min(tigetnum("colors"), 32767)) << type;
    EXPECT_EQ(entry->ClearFillsWithBackground(), tigetflag("bce") > 0) << type;
  }
  EXPECT_GE(loaded, 4) << "too few terminal types installed to mean anything";
}

TEST(TerminfoEntry, AnUnknownTypeIsRefusedWithItsName) {
  WithTerm term("no-such-terminal-type");
  try {
    TerminfoEntry entry(STDOUT_FILENO);
    FAIL() << "loaded";
  } catch (const StartupRefusal& refusal) {
    EXPECT_STREQ(refusal.what(), "unknown terminal type 'no-such-terminal-type'");
  }
}
