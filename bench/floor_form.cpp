// The floor for the comparison: the same form drawn with one write of raw
// escape sequences, typed characters echoed as they come, four Enters end it.
// Nothing but libc: no C++ runtime is linked in, so what it costs is what
// any program that draws this form must pay.
//
// Built a second time with FLOOR_SAVES, it also loads the terminal's
// terminfo entry before it draws and saves a 42-byte CONFIG.KST at the end
// as a careful program must (written, then the file and its directory
// synced): what any program doing the whole job must pay.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#ifdef FLOOR_SAVES
#include <curses.h>
#include <term.h>
#endif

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

#ifdef FLOOR_SAVES
bool SaveRecord() {
  const int file = open("CONFIG.KST", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) return false;
  char record[42] = "A:\\";
  const bool written = write(file, record, sizeof record) == sizeof record && fsync(file) == 0;
  close(file);
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  const bool synced = fsync(directory) == 0;
  close(directory);
  return written && synced;
}
#endif

int main() {
#ifdef FLOOR_SAVES
  int result = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &result) != OK) return 1;
#endif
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
#ifdef FLOOR_SAVES
  if (!SaveRecord()) return 1;
#endif
  return 0;
}
