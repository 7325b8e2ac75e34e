#include "system/terminal.h"

#include <unistd.h>

#include "platform/screen.h"

int TerminalRows() {
  return isatty(1) != 0 ? 25 : ScreenWidth();
}
