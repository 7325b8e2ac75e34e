#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

class RecordFailures;

// Where a path leads: the directory the last name is in, held open as the
// walk judged it, and what that name is there (or why there is none).
struct GuardedPath {
  HeldDescriptor directory;
  FileStatus directory_status;
  // The last name in that directory; empty where the path ends in a
  // directory (a link to "..", say).
  std::string name;
  FileResult<FileStatus> last;
  // False when a name before the last is missing: there is no directory to
  // make the file in.
  bool complete = true;
};

// The link rules, all in one place. The path is walked one name at a time,
// each opened relative to the directory already judged and judged through
// its own descriptor, so that no name is looked up twice: a directory
// swapped for a link after it was judged takes nothing elsewhere. Every
// symbolic link is judged in the directory where it stands:
// - in a directory others can write, a link is followed only when the user
//   or the directory's owner made it (what protected_symlinks does, kept
//   here because not every system turns it on), and never one with a second
//   name, which anyone may have given it;
// - in a directory that belongs to another user (root excepted), a link is
//   his, whoever owns it, and is followed only when he owns what it leads
//   to, so nothing is created through another user's link that leads
//   nowhere; a link with a second name is the directory owner's too (what
//   protected_hardlinks would prevent, kept here because it is often off);
// - a second name of a file is used only when the directory's owner owns
//   the file; in a directory others can write, never;
// - in a directory others can write, a file is used only when the user or
//   the directory's owner owns it (what protected_regular does).
// A refusal ends the run at one place (214) before the file is opened.
class PathGuard {
 public:
  PathGuard(FileSystem& files, const RecordFailures& failures);

  GuardedPath Walk(const std::string& path);
  // Refused unless the name leads to a regular file that the rules above
  // let the user have.
  void CheckFile(const GuardedPath& found);

 private:
  // A directory the walk stands in, and what it is.
  struct Standing {
    HeldDescriptor fd;
    FileStatus status;
  };

  Standing Start(bool absolute);
  // The name opened as it is (a link stays a link) in the directory.
  Standing Step(const Standing& at, const std::string& name);
  FileStatus StatusOf(int fd);
  void JudgeLink(const FileStatus& link, const Standing& at, const std::string& target_text);
  bool IsForeign(const FileStatus& directory) const;
  [[noreturn]] void RefusePlanted(PolicyRefusal refusal) const;

  FileSystem& files_;
  const RecordFailures& failures_;
  std::uint32_t user_;
};
