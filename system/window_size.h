#pragma once

// The window's size as the terminal reports it; terminfo's when it does not
// (a serial console reports 0x0), and 80x25 when neither tells or the entry
// names a window no screen could show.
struct WindowSize {
  int height = 25;  // rows
  int width = 80;   // columns
};
WindowSize ReadWindowSize(int fd);

// More rows or columns than any screen shows at a readable size: a number
// beyond it in an entry is no window's, and would make the give-back paint
// millions of rows.
inline constexpr int kLargestWindowSide = 4096;
