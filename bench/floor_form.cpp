// The floor for the comparison: the same form drawn with one write of raw
// escape sequences, typed characters echoed as they come, four Enters end it.
// Nothing but libc: no C++ runtime is linked in, so what it costs is what
// any program that draws this form must pay.
#include <termios.h>
#include <unistd.h>

namespace {
constexpr char kForm[] =
    "\x1b[H\x1b[2J\x1b[2;20H--  KESTROVA CONFIGURATION INSTALLER  --\x1b[3;1H"
    "================================================================================"
    "\x1b[10;10HAs requested below enter the drive and directory where"
    "\x1b[11;10HKESTROVA data files will be located.  The"
    "\x1b[12;10Hformat of the entry is X:\\XXXXX\\XXXXX"
    "\x1b[14;10HData files: A:\\"
    "\x1b[16;10HEnter display pixels (Space Bar to Toggle): 640x200"
    "\x1b[18;10HDoes your printer use EPSON commands? Y or IBM N ?\x1b[14;22H";
}  // namespace

int main() {
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  if (write(STDOUT_FILENO, kForm, sizeof kForm - 1) < 0) return 1;
  int enters = 0;
  char c = 0;
  while (enters < 4 && read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\r') {
      ++enters;
    } else if (write(STDOUT_FILENO, &c, 1) < 0) {
      return 1;
    }
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  return 0;
}
