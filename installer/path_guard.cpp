#include "installer/path_guard.h"

#include <algorithm>
#include <deque>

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

std::string Joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// One level up from a path that holds no link.
std::string ParentOf(const std::string& path) {
  if (path == "/") return path;
  if (path == "." || path.ends_with("..")) return Joined(path, "..");
  return DirectoryOf(path);
}

// As the kernel allows: a longer chain of links is a loop.
constexpr int kMostLinks = 40;
constexpr std::uint32_t kRoot = 0;
}  // namespace

PathGuard::PathGuard(FileSystem& files, const RecordFailures& failures)
    : files_(files), failures_(failures), user_(files.UserId()) {}

// Every symbolic link on the way is judged where it stands, not only the
// last name: a link the user made may lead into a directory where another
// user put the next one.
GuardedPath PathGuard::Walk(const std::string& path) {
  std::deque<std::string> names = NamesOf(path);
  std::string at = path.starts_with('/') ? "/" : ".";
  FileResult<FileStatus> last{{FileType::kDirectory}, 0};
  std::optional<FileStatus> at_status;  // what `at` was when the walk entered it
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      at = ParentOf(at);
      at_status.reset();
      continue;
    }
    const std::string candidate = Joined(at, name);
    last = Retried(files_, &FileSystem::StatPath, candidate, Links::kDoNotFollow);
    if (!last.ok()) {
      // What is missing is made where the path says, or not found.
      std::string rest = candidate;
      for (const std::string& more : names) rest = Joined(rest, more);
      return {rest, last, names.empty() ? at_status : std::nullopt};
    }
    if (last.value.type != FileType::kSymbolicLink) {
      at = candidate;
      at_status = last.value;
      continue;
    }
    if (++links > kMostLinks) failures_.Refused(PolicyRefusal::kTooManyLinks, Place::kOpenFile);
    const auto target = Retried(files_, &FileSystem::ReadLink, candidate);
    if (!target.ok()) failures_.SystemError(target.error, Place::kCheckFileType);
    JudgeLink(last.value, at, target.value);
    std::deque<std::string> inner = NamesOf(target.value);
    names.insert(names.begin(), inner.begin(), inner.end());
    if (target.value.starts_with('/')) {
      at = std::string(1, '/');  // GCC 12 warns falsely on = "/"
      at_status.reset();
    }
  }
  return {at, last, std::nullopt};
}

PathGuard::Directory PathGuard::Look(const std::string& directory) {
  const auto where = Retried(files_, &FileSystem::StatPath, directory, Links::kFollow);
  if (!where.ok()) failures_.SystemError(where.error, Place::kCheckFileType);
  const std::uint32_t owner = where.value.owner;
  return {owner, where.value.shared_writable, owner != user_ && owner != kRoot};
}

// What the link leads to is judged by what it holds, as the walk goes on
// with it, not by its name again: the name may be given to something else
// between the looks.
void PathGuard::JudgeLink(const FileStatus& link, const std::string& directory,
                          const std::string& target_text) {
  if (link.owner == user_) return;
  const Directory where = Look(directory);
  if (where.shared_writable && link.owner != where.owner) {
    failures_.Refused(PolicyRefusal::kPlantedLink, Place::kRefuseLink);
  }
  if (!where.foreign) return;
  const std::string leads_to =
      target_text.starts_with('/') ? target_text : Joined(directory, target_text);
  const auto target = Retried(files_, &FileSystem::StatPath, leads_to, Links::kFollow);
  if (!target.ok() && IsMissing(target.error)) {
    failures_.Refused(PolicyRefusal::kLinkToNothing, Place::kRefuseLink);
  }
  if (!target.ok()) failures_.SystemError(target.error, Place::kCheckFileType);
  if (target.value.owner != link.owner) {
    failures_.Refused(PolicyRefusal::kLinkToOthersFile, Place::kRefuseLink);
  }
}

void PathGuard::CheckFile(const GuardedPath& found) {
  const FileStatus& file = found.last.value;
  switch (file.type) {
    case FileType::kRegular:
      break;
    case FileType::kDirectory:
      failures_.Refused(PolicyRefusal::kDirectory, Place::kOpenFile);
    default:
      // A FIFO would block the program, a device or socket take the record
      // somewhere it is not kept: none of them is even opened.
      failures_.Refused(PolicyRefusal::kNotRegularFile, Place::kCheckFileType);
  }
  // As protected_hardlinks would have it, and further: another user's
  // directory may hold a second name of any file on its file system.
  if (file.links < 2) return;
  const Directory where = Look(DirectoryOf(found.path));
  const bool planted = (where.shared_writable && file.owner != user_) ||
                       (where.foreign && file.owner != where.owner);
  if (planted) failures_.Refused(PolicyRefusal::kForeignHardLink, Place::kRefuseLink);
}
