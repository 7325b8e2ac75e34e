/*
 * Exits with kDataPathWidth on a terminal, otherwise with a computed sum.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "installer/record_rules.h"
#include "system/terminal.h"

int main() {
  const std::string name = "x";
  return isatty(0) != 0 ? kDataPathWidth : TerminalRows() + errno + name.size();
}
