#include "installer/settings_output.h"

#include <cstdio>

namespace {
bool IsPrintableAscii(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}

std::string HexEscape(const char* prefix, unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02X", prefix, c);
  return text;
}

std::string JsonMembers(const ShownSettings& settings) {
  return "\"data_dir\":" + JsonString(settings.data_dir) +
         ",\"display\":" + JsonString(settings.display) +
         ",\"printer\":" + JsonString(settings.printer);
}

const char* JsonBool(bool value) {
  return value ? "true" : "false";
}

// The length of the well-formed UTF-8 sequence of a character from U+00A0
// up that starts at `at` (no overlong form, no surrogate, none past
// U+10FFFF), or 0: a C1 control, encoded or raw, is never passed on.
std::size_t PrintableUtf8Length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xC0U) != 0x80U) return 0;
    code = (code << 6U) | (next & 0x3FU);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool well_formed =
      code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  return well_formed && code >= 0xA0 ? length : 0;
}
}  // namespace

std::string EscapedForLine(std::string_view bytes) {
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool backslash_before_x = c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
    if (IsPrintableAscii(c) && !backslash_before_x) {
      line += static_cast<char>(c);
    } else {
      line += HexEscape("\\x", c);
    }
  }
  return line;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string safe;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsPrintableAscii(c)) {
      safe += text[i++];
    } else if (const std::size_t length = PrintableUtf8Length(text, i); length > 0) {
      safe += text.substr(i, length);
      i += length;
    } else {
      safe += HexEscape("\\x", c);
      ++i;
    }
  }
  return safe;
}

std::string JsonString(std::string_view bytes) {
  std::string json = "\"";
  for (const char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += byte;
    } else if (IsPrintableAscii(c)) {
      json += byte;
    } else {
      json += HexEscape("\\u00", c);
    }
  }
  return json + "\"";
}

std::string JsonPathString(std::string_view path) {
  std::string json = "\"";
  for (std::size_t i = 0; i < path.size();) {
    if (const std::size_t length = PrintableUtf8Length(path, i); length > 0) {
      json += path.substr(i, length);
      i += length;
    } else {
      json += JsonString(path.substr(i, 1)).substr(1, std::string::npos);
      json.pop_back();
      ++i;
    }
  }
  return json + "\"";
}

std::string SettingLines(const ShownSettings& settings) {
  return "data_dir=" + EscapedForLine(settings.data_dir) +
         "\ndisplay=" + EscapedForLine(settings.display) +
         "\nprinter=" + EscapedForLine(settings.printer) + "\n";
}

std::string SettingsJson(const SettingsReport& report) {
  std::string json = "{\"file\":" + JsonPathString(report.file) +
                     ",\"exists\":" + JsonBool(report.exists) + "," + JsonMembers(report.settings);
  if (report.changed) {
    json += ",\"changed\":";
    json += JsonBool(*report.changed);
    json += ",\"previous\":{" + JsonMembers(report.previous) + "}";
  }
  return json + "}\n";
}
