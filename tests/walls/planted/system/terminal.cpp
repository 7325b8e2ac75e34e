/*
 * Gives 25 when standard output is a terminal, otherwise ScreenWidth() plus DecodedKeys().
 */
#include "system/terminal.h"

#include <unistd.h>

#include "platform/screen.h"
#include "protocol/key_decoder.h"

int TerminalRows() {
  return isatty(1) != 0 ? 25 : ScreenWidth() + DecodedKeys();
}
