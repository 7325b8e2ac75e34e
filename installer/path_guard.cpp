#include "installer/path_guard.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "installer/record_failures.h"

namespace {
// The names of a path, in order ("a/b//c" gives a, b, c).
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

// As the kernel allows: a longer chain of links is a loop.
constexpr int kMostLinks = 40;
constexpr std::uint32_t kRoot = 0;
}  // namespace

PathGuard::PathGuard(FileSystem& files, const RecordFailures& failures)
    : files_(files), failures_(failures), user_(files.UserId()) {}

FileStatus PathGuard::StatusOf(int fd) {
  const auto status = Retried(files_, &FileSystem::StatOpen, fd);
  if (!status.ok()) failures_.SystemError(status.error, Place::kStatPathName);
  return status.value;
}

PathGuard::Standing PathGuard::Start(bool absolute) {
  return Step({HeldDescriptor(), {}}, absolute ? "/" : ".");
}

PathGuard::Standing PathGuard::Step(const Standing& at, const std::string& name) {
  const int from = at.fd.fd() >= 0 ? at.fd.fd() : kCurrentDirectory;
  const auto opened = Retried(files_, &FileSystem::OpenAt, from, name, OpenAs::kStep);
  if (!opened.ok()) failures_.SystemError(opened.error, Place::kOpenPathStart);
  HeldDescriptor held(files_, opened.value);
  const FileStatus status = StatusOf(held.fd());
  return {std::move(held), status};
}

bool PathGuard::IsForeign(const FileStatus& directory) const {
  return directory.owner != user_ && directory.owner != kRoot;
}

// Every symbolic link on the way is judged where it stands, not only the
// last name: a link the user made may lead into a directory where another
// user put the next one. Each name is opened in the directory held open, and
// judged through what was opened; ".." is the parent of that directory.
GuardedPath PathGuard::Walk(const std::string& path) {
  std::deque<std::string> names = NamesOf(path);
  Standing at = Start(path.starts_with('/'));
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      at = Step(at, name);
      continue;
    }
    const auto opened = Retried(files_, &FileSystem::OpenAt, at.fd.fd(), name, OpenAs::kStep);
    if (!opened.ok()) {
      // What is missing is made where the walk stands, or not found.
      if (!IsMissing(opened.error)) failures_.SystemError(opened.error, Place::kOpenPathName);
      return {std::move(at.fd), at.status, name, {{}, opened.error}, names.empty()};
    }
    Standing step{HeldDescriptor(files_, opened.value), StatusOf(opened.value)};
    if (step.status.type != FileType::kSymbolicLink) {
      if (names.empty()) return {std::move(at.fd), at.status, name, {step.status, 0}, true};
      at = std::move(step);
      continue;
    }
    if (++links > kMostLinks) failures_.Refused(PolicyRefusal::kTooManyLinks, Place::kTooManyLinks);
    const auto target = Retried(files_, &FileSystem::ReadLinkOpen, step.fd.fd());
    if (!target.ok()) failures_.SystemError(target.error, Place::kReadLink);
    JudgeLink(step.status, at, target.value);
    std::deque<std::string> inner = NamesOf(target.value);
    names.insert(names.begin(), inner.begin(), inner.end());
    if (target.value.starts_with('/')) at = Start(true);
  }
  // The path ends in a directory (a link to ".", say).
  FileStatus status = at.status;
  return {std::move(at.fd), status, "", {status, 0}, true};
}

// What the link leads to is judged by what it holds, from the directory
// it stands in, as the walk goes on with it; the walk judges again every
// link it then meets, so a change after this look is judged in its turn.
// Who owns a link says who made it, not who put it where it stands: where
// the system lets anyone give a link a second name (protected_hardlinks
// off, as by default), another user's directory may hold root's own link
// to a root-only file. So a link there, or one with a second name, is
// judged as the link of the user who controls the directory.
void PathGuard::JudgeLink(const FileStatus& link, const Standing& at,
                          const std::string& target_text) {
  const bool second_name = link.links > 1;
  if (at.status.shared_writable && second_name) {
    RefusePlanted(PolicyRefusal::kSharedLinkSecondName);
  }
  if (at.status.shared_writable && link.owner != user_ && link.owner != at.status.owner) {
    RefusePlanted(PolicyRefusal::kPlantedLink);
  }
  const std::uint32_t placed_by =
      IsForeign(at.status) || second_name ? at.status.owner : link.owner;
  if (placed_by == user_ || !IsForeign(at.status)) return;
  const auto target = Retried(files_, &FileSystem::StatAt, at.fd.fd(), target_text, Links::kFollow);
  if (!target.ok() && IsMissing(target.error)) RefusePlanted(PolicyRefusal::kLinkToNothing);
  if (!target.ok()) failures_.SystemError(target.error, Place::kStatLinkTarget);
  if (target.value.owner != placed_by) RefusePlanted(PolicyRefusal::kLinkToOthersFile);
}

void PathGuard::CheckFile(const GuardedPath& found) {
  const FileStatus& file = found.last.value;
  switch (file.type) {
    case FileType::kRegular:
      break;
    case FileType::kDirectory:
      failures_.Refused(PolicyRefusal::kDirectory, Place::kRefuseDirectory);
    default:
      // A FIFO would block the program, a device or socket take the record
      // somewhere it is not kept: none of them is even opened.
      failures_.Refused(PolicyRefusal::kNotRegularFile, Place::kCheckFileType);
  }
  const FileStatus& where = found.directory_status;
  // As protected_hardlinks and protected_regular would have it, whatever
  // the system's settings: in a directory others can write, nobody can
  // tell who made a second name, and another user's file there is his.
  if (where.shared_writable) {
    if (file.links >= 2) {
      RefusePlanted(file.owner != user_ ? PolicyRefusal::kForeignHardLink
                                        : PolicyRefusal::kSharedHardLink);
    }
    if (file.owner != user_ && file.owner != where.owner) {
      RefusePlanted(PolicyRefusal::kPlantedFile);
    }
    return;
  }
  // Another user's directory may hold a second name of any file on its
  // file system.
  if (file.links >= 2 && IsForeign(where) && file.owner != where.owner) {
    RefusePlanted(PolicyRefusal::kOthersDirectoryHardLink);
  }
}

// One decision wherever it is met: the name may be another user's plant.
// The words tell which rule refused it; the place is the same.
void PathGuard::RefusePlanted(PolicyRefusal refusal) const {
  failures_.Refused(refusal, Place::kRefuseLink);
}
