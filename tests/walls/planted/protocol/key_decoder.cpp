/*
 * Hands the question on to TerminalRows() and returns its answer.
 */
#include "protocol/key_decoder.h"

#include <termios.h>

#include "system/terminal.h"

int DecodedKeys() {
  return TerminalRows();
}
