#pragma once

// What the emulator's window shows, rebuilt by libvterm from the program's
// output as the relay logged it, and the bells in that output. The emulator
// draws the same bytes; libvterm only lets the test read them as a screen.
#include <string>

struct VTerm;
struct VTermScreen;

class RelayedScreen {
 public:
  RelayedScreen(std::string output_file, int rows, int columns);
  ~RelayedScreen();
  RelayedScreen(const RelayedScreen&) = delete;
  RelayedScreen& operator=(const RelayedScreen&) = delete;

  // Takes in what the program has written since the last call.
  void Update();

  // Cells from a 1-based row and column, characters outside ASCII as '?'.
  std::string Text(int row, int column, int length) const;
  int CursorRow() const;
  int CursorColumn() const;
  // Bells rung outside strings (a BEL that ends an OSC string is no bell).
  int Bells() const { return bells_; }

 private:
  static int OnBell(void* self);

  std::string output_file_;
  long long offset_ = 0;
  int columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int bells_ = 0;
};
