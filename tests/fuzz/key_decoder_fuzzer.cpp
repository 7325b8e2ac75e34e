// Any bytes from the terminal through ncurses' key decoding and ours: no
// crash, and every key comes out in the PC form.
#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace {
struct Keyboard {
  int pipe_ends[2] = {-1, -1};
  Keyboard() {
    if (pipe(pipe_ends) != 0) std::abort();
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    FILE* in = fdopen(pipe_ends[0], "r");
    FILE* out = std::fopen("/dev/null", "w");
    if (newterm("xterm-256color", out, in) == nullptr) std::abort();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(1);
    DefinePcKeys();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Keyboard keyboard;
  if (size > 4096) return 0;
  if (write(keyboard.pipe_ends[1], data, size) != static_cast<ssize_t>(size)) return 0;
  for (;;) {
    wint_t input = 0;
    const int kind = wget_wch(stdscr, &input);
    if (kind == ERR) break;
    const int code = static_cast<int>(input);
    const char* name = kind == KEY_CODE_YES ? keyname(code) : nullptr;
    const std::string key = DecodeKey({kind == KEY_CODE_YES, code, name ? name : ""});
    const bool ordinary = key.size() == 1;
    const bool extended = key.size() == 2 && key[0] == '\0';
    if (!key.empty() && !ordinary && !extended) std::abort();
  }
  return 0;
}
