#include "system/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Left closed, these numbers would go to the first files the program opens
// (the signals' wake-up pipe, the record), which would then be read as its
// standard input or take what it writes to standard output. Each is opened
// on /dev/null the other way round, so that using it still fails as using
// a closed one does (EBADF) and is reported so: "standard input: Bad file
// descriptor" rather than an end of input that never was.
void OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest number free is this one: those below it are open by now.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}
