#pragma once

// The owner, group and mode a set gives the record: read from the command
// line as text, made into numbers against the system's names, and worked
// out against what the open record has now.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// As the command line gave them.
struct AttributeRequest {
  std::optional<std::string> owner;  // a user's name or number
  std::optional<std::string> group;  // a group's name or number
  std::optional<std::string> mode;   // octal, or chmod(1)'s symbolic clauses
  bool Any() const { return owner || group || mode; }
};

// Owner and group as numbers; the mode stays text, for a symbolic one is
// worked out against the mode the file has when it is changed.
struct ResolvedAttributes {
  std::optional<std::uint32_t> owner;
  std::optional<std::uint32_t> group;
  std::optional<std::string> mode;
};

struct RecordAttributes {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // 07777 at most
  bool WritableByNobody() const { return (mode & 0222) == 0; }
  bool operator==(const RecordAttributes&) const = default;
};

// Whether chmod(1) would take the text for a file: octal digits up to 07777, or
// comma-separated clauses such as u=rw,g+r,o-rwx, a+X or g=u.
bool IsModeText(std::string_view text);

// The mode the text makes of `current`; `mask` is the umask, which clauses
// that name no one ("+x", "=r") leave alone, as chmod(1) does. Empty for a
// text IsModeText refuses.
std::optional<std::uint32_t> ModeAfter(std::string_view text, std::uint32_t current,
                                       std::uint32_t mask);

// A user's or group's number from what was given: a name the system knows,
// else a number, as chown(1) reads them.
std::optional<std::uint32_t> IdFrom(const std::string& given,
                                    const std::optional<std::uint32_t>& named);

// What the record is to have, from what it has and what was asked.
RecordAttributes WantedAttributes(const ResolvedAttributes& asked, const RecordAttributes& now,
                                  std::uint32_t mask);

// "0644": four octal digits, as chmod(1) and Ansible write a mode.
std::string OctalMode(std::uint32_t mode);
