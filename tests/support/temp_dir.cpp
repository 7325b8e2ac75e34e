/*
 * Makes scratch directories and file copies that another user can be let into. TempDir prefers a
 * base others can reach, creates its directory there and removes it at the end; SharedCopies opens
 * such a directory and sets each copy's mode itself.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {
namespace fs = std::filesystem;

std::string ReachableTempBase() {
  std::error_code ignored;
  const fs::path preferred = fs::temp_directory_path(ignored);
  if (!preferred.empty() && OthersCanReach(preferred.string())) return preferred.string();
  return "/tmp";
}
}  // namespace

TempDir::TempDir() {
  std::string pattern = ReachableTempBase() + "/kestrova-XXXXXX";
  // mkdtemp writes the final name over the X's in pattern and creates the directory with mode
  // 0700.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Without the owner's own permissions, which a test may have removed, the directory could not be
  // emptied.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

SharedCopies::SharedCopies() {
  if (chmod(dir_.path().c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
}

std::string SharedCopies::Add(const std::string& path) {
  std::string copy = dir_.File(fs::path(path).filename().string());
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  struct stat original {};
  if (stat(path.c_str(), &original) != 0) throw std::runtime_error("stat failed: " + path);
  // An original of mode 0700 gives a copy of 0755, one of 0600 gives 0644.
  const mode_t mode = (original.st_mode & S_IXUSR) != 0 ? 0755 : 0644;
  if (chmod(copy.c_str(), mode) != 0) throw std::runtime_error("chmod failed: " + copy);
  return copy;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling one counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

bool OthersCanReach(const std::string& path) {
  std::error_code error;
  // Links are resolved first, so the walk up checks the real directories: /home/u/tmp fails when
  // /home/u is 0700.
  fs::path here = fs::canonical(path, error);
  if (error) return false;
  for (;;) {
    struct stat status {};
    if (stat(here.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
    if (here == here.root_path()) return true;
    here = here.parent_path();
  }
}
