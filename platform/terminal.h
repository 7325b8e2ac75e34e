#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "platform/key_event.h"
#include "platform/screen.h"

// What the console needs from a real terminal. Keys come as the PC keyboard
// has them; one it does not have comes as a refusal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Presents the screen model; only what changed since the last call is sent.
  virtual void Show(const Screen& screen) = 0;
  // The oldest waiting key press, or none when none is waiting.
  virtual KeyEvent TakeKey() = 0;
  // Blocks until input may be waiting, a signal arrived, or the timeout ran out.
  virtual void WaitForInput(std::optional<std::chrono::milliseconds> timeout) = 0;
  // Drops every key typed ahead.
  virtual void DiscardInput() = 0;
  // How many bytes typed ahead wait to be taken: no fewer than the keys
  // they make. A terminal that cannot tell says none.
  virtual std::size_t BytesTypedAhead() { return 0; }
  virtual void RingBell() = 0;
};
