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
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F) {
      safe += HexEscape("\\x", c);
    } else {
      safe += byte;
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

std::string SettingLines(const ShownSettings& settings) {
  return "data_dir=" + EscapedForLine(settings.data_dir) +
         "\ndisplay=" + EscapedForLine(settings.display) +
         "\nprinter=" + EscapedForLine(settings.printer) + "\n";
}

std::string SettingsJson(const SettingsReport& report) {
  std::string json = "{\"file\":" + JsonString(report.file) +
                     ",\"exists\":" + JsonBool(report.exists) + "," + JsonMembers(report.settings);
  if (report.changed) {
    json += ",\"changed\":";
    json += JsonBool(*report.changed);
    json += ",\"previous\":{" + JsonMembers(report.previous) + "}";
  }
  return json + "}\n";
}
