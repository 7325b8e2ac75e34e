#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "system/terminfo_parameters.h"

// The terminal's own strings for what the renderer sends, from terminfo.
struct TerminalCapabilities {
  std::string move_cursor;  // parameterised, as terminfo's cup
  std::string clear_all;
  std::string clear_line;  // el: to the end of the line, in the colours set
  std::string cursor_off;
  std::string cursor_on;
  std::string plain;
  std::string original_colours;  // op: resets the colours where there is no plain
  std::string grey_on_black;     // empty where the terminal has no colours
  std::string bell_sound = "\a";
  bool fills_with_colour = false;  // clearing fills with the current background
  // ech, parameterised, where the terminal is known to erase in the colours
  // set although its entry has no bce; empty elsewhere.
  std::string erase_cells;
  bool utf8 = true;  // the locale's characters are UTF-8
};

// Turns the screen model into the bytes that bring the real terminal up to
// date: only the cells that changed, the cursor, its visibility. It keeps
// the one copy of the screen, front and back: the screen the program last
// gave (back) and the cells the terminal shows (front), so a typed
// character costs the character alone. Every cell goes through the code
// page 437 table: no byte of the model ever reaches the terminal as a
// control.
class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalCapabilities capabilities);

  // The screen to show from now on.
  void Keep(const Screen& screen) { back_ = screen; }
  const Screen& Kept() const { return back_; }
  // The bytes that show the kept screen on a terminal of the given size;
  // rows and columns beyond the model or the terminal are left out.
  std::string Render(int terminal_rows, int terminal_columns);
  std::string Render(const Screen& screen, int terminal_rows, int terminal_columns) {
    Keep(screen);
    return Render(terminal_rows, terminal_columns);
  }
  // The terminal's content is no longer known (resized, resumed, cleared by
  // someone else): the next Render repaints everything.
  void Invalidate() { valid_ = false; }
  // The terminal shows the kept screen: the next Render sends nothing.
  bool UpToDate() const;
  const std::string& Bell() const { return capabilities_.bell_sound; }
  // Normal attributes and a visible cursor, for giving the terminal back.
  std::string Restore() const;

 private:
  struct CellPlace {
    int row;
    int column;
  };
  // Columns first to last of one row.
  struct Stretch {
    int row;
    int first;
    int last;
  };
  // The terminal's size, and whether every cell is drawn.
  struct Frame {
    int rows;
    int columns;
    bool every_cell;
  };
  // The steps of one frame.
  bool StartAfresh(std::string& out, Frame frame);
  bool EraseInOurColours(std::string& out, Frame frame);
  void DrawChangedCells(std::string& out, int terminal_rows, int terminal_columns, bool every_cell);
  void DrawRow(std::string& out, Stretch stretch, const std::array<Screen::Columns, 2>& printed,
               Frame frame);
  std::span<std::uint8_t, Screen::kColumns> FrontRow(int row) {
    return std::span<std::uint8_t, Screen::kColumns>(
        &front_[std::size_t(row - 1) * Screen::kColumns], Screen::kColumns);
  }
  std::span<const std::uint8_t, Screen::kColumns> FrontRow(int row) const {
    return std::span<const std::uint8_t, Screen::kColumns>(
        &front_[std::size_t(row - 1) * Screen::kColumns], Screen::kColumns);
  }
  void AddGlyphs(std::string& out, std::span<const std::uint8_t> cells) const;
  void PlaceCursor(std::string& out, int terminal_rows, int terminal_columns);
  void ShowOrHideCursor(std::string& out);
  void MoveTo(std::string& out, int row, int column);

  TerminalCapabilities capabilities_;
  CursorAddressing addressing_;
  std::vector<std::string> erasures_;  // erasing 1 to 80 cells, where the terminal can
  Screen back_;
  std::array<std::uint8_t, std::size_t{Screen::kRows} * Screen::kColumns> front_{};
  std::uint32_t drawn_mark_ = 0;  // the kept screen's marks up to this one are drawn
  bool valid_ = false;
  std::optional<bool> cursor_shown_;  // nothing: not known
  // Where the terminal's cursor stands; nothing when that is not known
  // (after a write into the last column, say).
  std::optional<CellPlace> cursor_at_;
};

// The glyph of a cell as the terminal gets it: UTF-8, or "?" for anything
// outside ASCII where the locale is not UTF-8.
std::string_view CellGlyph(std::uint8_t code, bool utf8);
