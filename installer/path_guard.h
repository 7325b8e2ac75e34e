#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_system.h"

class RecordFailures;

// Where a path leads: the path without links, where the file is or is to be
// made, and what its last name is there (or why there is none).
struct GuardedPath {
  std::string path;
  FileResult<FileStatus> last;
  // The directory the last name is in, as the walk saw it; nothing where it
  // was not looked at (the current directory, the root, after "..").
  std::optional<FileStatus> directory;
};

// The link rules, all in one place. The path is walked one name at a time
// and every symbolic link is judged in the directory where it stands:
// - in a directory others can write, a link is followed only when the user
//   or the directory's owner made it (what protected_symlinks does, kept
//   here because not every system turns it on);
// - in a directory that belongs to another user (root excepted), a link is
//   followed only when the user made it or its owner owns what it leads to,
//   so nothing is created through another user's link that leads nowhere;
// - a second name of a file is used only when the directory's owner (in a
//   directory others can write, the user) owns the file.
// A refusal ends the run at 214 before the file is opened.
class PathGuard {
 public:
  PathGuard(FileSystem& files, const RecordFailures& failures);

  GuardedPath Walk(const std::string& path);
  // Refused unless the name leads to a regular file that is no second name
  // the rules above forbid.
  void CheckFile(const GuardedPath& found);

 private:
  struct Directory {
    std::uint32_t owner = 0;
    bool shared_writable = false;
    bool foreign = false;  // another user's, not the user's and not root's
  };

  Directory Look(const std::string& directory);
  void JudgeLink(const FileStatus& link, const std::string& directory,
                 const std::string& target_text);

  FileSystem& files_;
  const RecordFailures& failures_;
  std::uint32_t user_;
};
