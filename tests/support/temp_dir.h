#pragma once

#include <string>

// A new empty directory, removed with all it holds when destroyed. It is made
// where every user can reach it (TMPDIR, unless a directory above it is closed
// to others, else /tmp), so a test may open it to another user by its own
// permission bits alone.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies of files in a fresh directory that every user may enter, so a child
// running as another user reaches them wherever the originals live (a clone in
// a home directory of mode 0700, say).
class SharedCopies {
 public:
  SharedCopies();
  // Copies the file in under its own name, readable by all and executable by
  // all when the original was executable; returns the copy's path.
  std::string Add(const std::string& path);

 private:
  TempDir dir_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// True when a user other than the owner may search every directory from the
// root down to the path itself.
bool OthersCanReach(const std::string& path);
