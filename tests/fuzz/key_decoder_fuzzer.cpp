// Any bytes from the terminal, cut anywhere and with the Esc delay running
// out anywhere: no crash, every key is one of the PC keyboard's, what waits
// undecoded stays within the longest sequence, decoded bytes do not pile
// up, and nothing is left waiting once the delay has passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/pc_keys.h"
#include "protocol/key_decoder.h"

namespace {
// The longest sequence held whole (with Esc before it), and one piece fed.
constexpr std::size_t kMostPending = 33 + 8;

bool InPcForm(const KeyEvent& event) {
  if (event.kind != KeyEvent::Kind::kKey) return event.key == PcKey{};
  return event.key.code >= 0 && event.key.code <= 255;
}

// Key strings as a terminfo entry gives them, overlapping the built-in syntax.
KeyDecoder MakeDecoder(bool utf8) {
  return KeyDecoder({{"\x1b[[A", pc_key::Extended(pc_key::kF1)},
                     {"\x1bOy", pc_key::Extended(68)},
                     {"\x1b"
                      "A",
                      pc_key::Extended(pc_key::kUp)},
                     {"\x1bq1", pc_key::Extended(60)},
                     {"\x1bP", pc_key::Extended(pc_key::kF1)}},  // a vt52's, a DCS's introducer too
                    utf8);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  // The first byte chooses the locale and where the delay runs out.
  const std::uint8_t control = data[0];
  KeyDecoder decoder = MakeDecoder((control & 1) != 0);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t step = 1 + (control >> 1) % 7;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    decoder.Feed(bytes.substr(at, step));
    const bool waited_enough = ((at / step) & (control >> 4)) != 0;
    while (auto event = decoder.Next(waited_enough)) {
      if (!InPcForm(*event)) std::abort();
    }
    if (decoder.PendingBytes() > kMostPending) std::abort();
    // Decoded bytes are dropped in time: the memory kept stays as small.
    if (decoder.BytesKept() > 2 * (kMostPending + step)) std::abort();
  }
  while (auto event = decoder.Next(true)) {
    if (!InPcForm(*event)) std::abort();
  }
  if (decoder.HoldsPartialKey()) std::abort();
  return 0;
}
