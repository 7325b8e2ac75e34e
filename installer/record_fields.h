#pragma once

// The three settings of the record, and one value for each of them: what
// the command line was given, what a set changes, what is shown.
enum class RecordField { DataPath, DisplayMode, PrinterType };
inline constexpr RecordField kRecordFields[] = {RecordField::DataPath, RecordField::DisplayMode,
                                                RecordField::PrinterType};

template <typename T>
struct Settings {
  T data_dir{};
  T display{};
  T printer{};

  T& operator[](RecordField field) {
    switch (field) {
      case RecordField::DataPath:
        return data_dir;
      case RecordField::DisplayMode:
        return display;
      case RecordField::PrinterType:
        break;
    }
    return printer;
  }
  const T& operator[](RecordField field) const { return const_cast<Settings&>(*this)[field]; }
  bool operator==(const Settings&) const = default;
};
