/*
 * Asks the kernel afresh at each call.
 */
#include "system/foreground.h"

#include <unistd.h>

bool InForeground(int fd) {
  // A failed tcgetpgrp gives -1, which matches no group: false.
  return tcgetpgrp(fd) == getpgrp();
}
