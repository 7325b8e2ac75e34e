#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/key_decoder.h"
#include "protocol/terminal_string.h"

// The keyboard's bytes, read in bounded pieces and decoded from an offset.
// Nothing more is read while a piece is still being decoded, so a paste or a
// flood waits in the kernel's buffer (its sender waits too) instead of
// filling memory, and nothing typed is lost. The decoder gets a few bytes at
// a time, so its own buffer stays as short as the longest key.
class TerminalInput {
 public:
  // One read at most this long; the decoder is fed this much at a time.
  static constexpr std::size_t kPieceSize = 1024;
  static constexpr std::size_t kFeedSize = 64;

  enum class ReadResult {
    kRead,     // a piece came
    kNothing,  // nothing after all (a signal, or another reader was first)
    kHungUp,   // the terminal is gone
  };

  // The terminal's own key strings, asked for once, just before the first
  // Esc is decoded: the first frame and keys without Esc need none of them.
  using KeySource = std::function<std::vector<KeySequence>()>;
  TerminalInput(int fd, KeySource terminal_keys, bool utf8);

  // Reads one piece. Call it only when poll found the terminal readable
  // and nothing read is still held, so it never waits and never reads in
  // vain.
  ReadResult ReadPiece();
  // Bytes read and not yet decoded.
  bool Holding() const { return at_ < end_; }
  // The next event of what has been read; see KeyDecoder::Next. Where
  // `cut_unless_string`, the Esc delay has passed: a partial key is decided
  // before the bytes after it unless they make a terminal string of it.
  std::optional<KeyEvent> Next(bool waited_enough, bool cut_unless_string = false);
  // Bytes are waiting that do not make a whole key yet.
  bool HoldsPartialKey() const { return decoder_.HoldsPartialKey(); }
  // A terminal string is being dropped (see KeyDecoder::InTerminalString).
  bool InTerminalString() const { return decoder_.InTerminalString(); }
  // The bytes typed and not yet taken: held here, in the decoder and in
  // the kernel's buffer. No fewer than the keys they make.
  std::size_t BytesWaiting() const;
  // Forgets everything read and not yet taken.
  void Clear();
  // The colour the terminal named for its cursor, once its answer has come.
  std::optional<std::string_view> CursorColour() const { return cursor_colour_.Colour(); }

 private:
  // Hands the decoder the next few bytes read.
  void FeedDecoder();

  int fd_;
  KeySource terminal_keys_;  // empty once asked
  KeyDecoder decoder_;
  CursorColourAnswer cursor_colour_;  // seen in the strings the decoder drops
  std::array<char, kPieceSize> piece_{};
  std::size_t at_ = 0;   // the first byte not yet given to the decoder
  std::size_t end_ = 0;  // one past the last byte read
};
