#pragma once

// The settings as a script reads them: name=value lines or one JSON object.
// Only printable ASCII goes out as itself, so no byte of the record can reach
// a terminal as a control sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer/record_fields.h"

// The three settings as the form shows them: trailing spaces dropped, the
// printer as "EPSON" or "IBM".
using ShownSettings = Settings<std::string>;

// The record's owner, group and mode, the names where the system has them.
struct ShownAttributes {
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::optional<std::string> owner;
  std::optional<std::string> group;
};

struct SettingsReport {
  std::string file;  // the absolute path
  bool exists = false;
  ShownSettings settings;
  // Where there is a record (for a check: the ones a set would give it).
  std::optional<ShownAttributes> attributes;
  // For a set or a check: whether the record or its attributes change (or
  // would), and the settings (and attributes) it held before.
  std::optional<bool> changed;
  ShownSettings previous;
  std::optional<ShownAttributes> previous_attributes;
  // The absolute path of the copy a set made of the file before it wrote.
  std::optional<std::string> backup_file;
};

// A byte that is no printable ASCII becomes \xNN; so does a backslash that
// stands before an "x", so that every \x in the output is an escape.
std::string EscapedForLine(std::string_view bytes);
// A JSON string, quotes included; a byte that is no printable ASCII becomes
// \u00NN of its value.
std::string JsonString(std::string_view bytes);

// A path as a JSON string: in UTF-8 it stays as it is, so that a script
// finds the file again; a control character becomes \u00NN of its code
// point, and a byte that is no UTF-8 \uDCNN of its value (Python's
// surrogateescape), so that every path gives its own string.
std::string JsonPathString(std::string_view path);

// For messages: control bytes (C0, DEL and C1, raw or in UTF-8) and bytes
// that are no UTF-8 become \xNN; the rest of a UTF-8 path stays readable.
std::string WithoutControlBytes(std::string_view text);

std::string SettingLines(const ShownSettings& settings);
// One line, newline included.
std::string SettingsJson(const SettingsReport& report);
