/*
 * Takes the size from the terminal driver, or else from terminfo, where each missing side keeps
 * its default.
 */
#include "system/window_size.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>

#include "system/memory_reserve.h"

WindowSize ReadWindowSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    return {size.ws_row, size.ws_col};
  }
  // The library's first look-up by name sorts a table of the names.
  const int height = CoveredByReserve([] { return tigetnum("lines"); });
  const int width = CoveredByReserve([] { return tigetnum("cols"); });
  WindowSize fallback;
  // One oversized side drops both: 5000 lines with 132 cols gives 25x80.
  if (height > kLargestWindowSide || width > kLargestWindowSide) return fallback;
  if (height > 0) fallback.height = height;
  if (width > 0) fallback.width = width;
  return fallback;
}
