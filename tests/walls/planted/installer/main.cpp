/*
 * Exits with 30 when standard input is a terminal, otherwise with TerminalRows().
 */
#include <unistd.h>

#include "installer/record_rules.h"
#include "system/terminal.h"

int main() {
  return isatty(0) != 0 ? kDataPathWidth : TerminalRows();
}
