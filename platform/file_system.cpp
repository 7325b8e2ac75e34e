/*
 * Turns reads and writes that may move only part of the bytes into whole transfers, and splits and
 * joins paths purely as text.
 */
#include "platform/file_system.h"

FileResult<std::size_t> ReadFully(FileSystem& files, int fd, char* buffer, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const auto got =
        RetryOnInterrupt([&] { return files.Read(fd, buffer + filled, count - filled); });
    if (!got.ok()) return {filled, got.error};
    // The end of the file is no error: a caller tells a short read only by a value below count.
    if (got.value == 0) break;
    filled += got.value;
  }
  return {filled, 0};
}

FileResult<std::size_t> WriteFully(FileSystem& files, int fd, const char* buffer,
                                   std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const auto put = RetryOnInterrupt([&] { return files.Write(fd, buffer + done, count - done); });
    if (!put.ok()) return {done, put.error};
    // Without this, a write that keeps taking nothing would loop forever.
    if (put.value == 0) return {done, DiskFullError()};
    done += put.value;
  }
  return {done, 0};
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // A path ending in a slash has an empty name: "/srv/k/" gives "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the cut below would give "", which JoinPath takes as no directory.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + '/' + name;
}
