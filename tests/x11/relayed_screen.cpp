/*
 * Replays a logged byte stream through libvterm so that its screen can be read back as text.
 * Update feeds in the bytes past offset_ and moves it on; Text and the cursor getters read the
 * resulting state, so they are as fresh as the last Update.
 */
#include "tests/x11/relayed_screen.h"

#include <fcntl.h>
#include <unistd.h>
#include <vterm.h>

#include <utility>

RelayedScreen::RelayedScreen(std::string output_file, int rows, int columns)
    : output_file_(std::move(output_file)), columns_(columns) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps a pointer to this table, not a copy, so it must outlive the constructor.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &RelayedScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Answers to the program's queries come from the real emulator; libvterm's
  // own are dropped.
  vterm_output_set_callback(
      vterm_, [](const char*, size_t, void*) {}, nullptr);
}

RelayedScreen::~RelayedScreen() {
  vterm_free(vterm_);
}

int RelayedScreen::OnBell(void* self) {
  ++static_cast<RelayedScreen*>(self)->bells_;
  return 1;
}

void RelayedScreen::Update() {
  const int fd = open(output_file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // the relay has not started yet
  char buffer[4096];
  ssize_t got;
  // A sequence split between two reads is completed by the next write, as the parser holds its
  // state.
  while ((got = pread(fd, buffer, sizeof buffer, offset_)) > 0) {
    offset_ += got;
    vterm_input_write(vterm_, buffer, static_cast<std::size_t>(got));
  }
  close(fd);
}

std::string RelayedScreen::Text(int row, int column, int length) const {
  std::string out;
  // With 80 columns, column 78 and length 5 give three characters: the right edge cuts the text
  // without padding.
  for (int c = column; c < column + length && c <= columns_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    const uint32_t code = cell.chars[0];
    out += code == 0 ? ' ' : code < 128 ? static_cast<char>(code) : '?';
  }
  return out;
}

int RelayedScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int RelayedScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}
