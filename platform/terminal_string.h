#pragma once

#include <cstddef>
#include <string_view>

// The strings a terminal sends that are no keys: OSC, DCS, APC, PM and SOS,
// from their introducer up to BEL or ST (ESC \, or its C1 form). CAN and
// SUB cancel one; any other Esc or C1 control ends it and starts what
// follows, as a terminal's own parser does.
bool IsTerminalStringIntroducer(char after_esc);

struct TerminalStringEnd {
  std::size_t length = 0;  // the bytes that belong to the string
  bool ended = false;      // whether it ended within them
};
// Scans the bytes of a string after its introducer. A byte that may start
// the terminator (Esc, or in UTF-8 the first byte of a C1 control) is left
// out at the end until the byte after it has come.
TerminalStringEnd ScanTerminalString(std::string_view bytes, bool utf8);
