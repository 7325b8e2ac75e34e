#pragma once

#include "platform/pc_keys.h"

// What one key press (or one report of the terminal) comes to, from the
// decoder up to the field editor.
struct KeyEvent {
  enum class Kind {
    kNone,     // no key press: none waiting, or a mouse or focus report, a terminal string
    kKey,      // a key of the PC keyboard, in `key`
    kRefused,  // a key the PC keyboard does not have: one beep, nothing else
  };
  Kind kind = Kind::kNone;
  PcKey key;  // of a kKey only

  static constexpr KeyEvent None() { return {}; }
  static constexpr KeyEvent Key(PcKey key) { return {Kind::kKey, key}; }
  static constexpr KeyEvent Refused() { return {Kind::kRefused, {}}; }

  bool operator==(const KeyEvent&) const = default;
};
