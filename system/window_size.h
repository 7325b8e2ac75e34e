#pragma once

// The window's size as the terminal reports it; terminfo's when it does not.
struct WindowSize {
  int height = 24;  // rows
  int width = 80;   // columns
};
WindowSize ReadWindowSize(int fd);
