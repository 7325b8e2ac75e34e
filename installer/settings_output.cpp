/*
 * Turns settings, attributes and paths into text for scripts and messages, with the escaping
 * chosen by where the text goes. SettingLines and SettingsJson put the output together from the
 * helpers: record values are escaped byte by byte, while paths in JSON are read as UTF-8 first. No
 * state is kept between calls.
 */
#include "installer/settings_output.h"

#include <cstdio>

#include "installer/record_attributes.h"
#include "installer/shown_bytes.h"
#include "platform/utf8.h"

namespace {
bool IsPrintableAscii(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}

std::string HexEscape(const char* prefix, unsigned char c) {
  return prefix + HexDigits(c, 2);
}

// Leaves out the braces, so that the top level and the "previous" object can both use it.
std::string JsonMembers(const ShownSettings& settings) {
  return "\"data_dir\":" + JsonString(settings.data_dir) +
         ",\"display\":" + JsonString(settings.display) +
         ",\"printer\":" + JsonString(settings.printer);
}

// Begins with a comma, so it must follow another member. Without attributes it adds nothing, and
// an owner or group without a name leaves out only that key.
std::string JsonAttributes(const std::optional<ShownAttributes>& attributes) {
  if (!attributes) return "";
  std::string json = ",\"mode\":" + JsonString(OctalMode(attributes->mode)) +
                     ",\"uid\":" + std::to_string(attributes->uid) +
                     ",\"gid\":" + std::to_string(attributes->gid);
  if (attributes->owner) json += ",\"owner\":" + JsonString(*attributes->owner);
  if (attributes->group) json += ",\"group\":" + JsonString(*attributes->group);
  return json;
}

const char* JsonBool(bool value) {
  return value ? "true" : "false";
}

// The length of the well-formed UTF-8 sequence of a character from U+00A0
// up that starts at `at`, or 0: a C1 control, encoded or raw, is never
// passed on.
std::size_t PrintableUtf8Length(std::string_view bytes, std::size_t at) {
  const Utf8Character character = Utf8Front(bytes.substr(at));
  const bool printable =
      character.status == Utf8Character::Status::kValid && character.code_point >= 0xA0;
  return printable ? character.length : 0;
}
}  // namespace

std::string EscapedForLine(std::string_view bytes) {
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The text a\x becomes a\x5Cx, while a backslash before another character, or at the very end,
    // stays as it is.
    const bool backslash_before_x = c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
    if (IsPrintableAscii(c) && !backslash_before_x) {
      line += static_cast<char>(c);
    } else {
      line += HexEscape("\\x", c);
    }
  }
  return line;
}

// A backslash passes unchanged here, so a typed \x1B and an escaped byte look alike: this text is
// for reading, not for turning back into bytes.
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
      // Moves on by a single byte, so an encoded C1 control is escaped in pieces: U+009B comes out
      // as \xC2\x9B.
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

namespace {
bool IsControl(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}
}  // namespace

// A character of valid UTF-8 is one code point: itself, or \u00NN for a
// control. A byte that is no UTF-8 is \uDCNN, the lone low surrogate that
// Python's surrogateescape decodes it to, which no UTF-8 can stand for: the
// bytes are recovered with os.fsencode() (or .encode("utf-8",
// "surrogateescape")), and no two paths give the same string.
std::string JsonPathString(std::string_view path) {
  std::string json = "\"";
  for (std::size_t i = 0; i < path.size();) {
    const Utf8Character character = Utf8Front(path.substr(i));
    if (character.status != Utf8Character::Status::kValid) {
      json += HexEscape("\\uDC", static_cast<unsigned char>(path[i++]));
      continue;
    }
    const char32_t code_point = character.code_point;
    if (code_point == '"' || code_point == '\\') {
      json += '\\';
      json += static_cast<char>(code_point);
    } else if (IsControl(code_point)) {
      // The cast loses nothing, since a control's code point is below 0xA0.
      json += HexEscape("\\u00", static_cast<unsigned char>(code_point));
    } else {
      json += path.substr(i, character.length);
    }
    i += character.length;
  }
  return json + "\"";
}

std::string SettingLines(const ShownSettings& settings) {
  // A newline inside a value is escaped as \x0A, so each setting keeps to its own line.
  return "data_dir=" + EscapedForLine(settings.data_dir) +
         "\ndisplay=" + EscapedForLine(settings.display) +
         "\nprinter=" + EscapedForLine(settings.printer) + "\n";
}

std::string SettingsJson(const SettingsReport& report) {
  std::string json = "{\"file\":" + JsonPathString(report.file) +
                     ",\"exists\":" + JsonBool(report.exists) + "," + JsonMembers(report.settings) +
                     JsonAttributes(report.attributes);
  // Tests whether the optional has a value, not what it is: a set that changed nothing still
  // writes "changed":false and the "previous" object.
  if (report.changed) {
    json += ",\"changed\":";
    json += JsonBool(*report.changed);
    json += ",\"previous\":{" + JsonMembers(report.previous) +
            JsonAttributes(report.previous_attributes) + "}";
  }
  if (report.backup_file) json += ",\"backup_file\":" + JsonPathString(*report.backup_file);
  return json + "}\n";
}
