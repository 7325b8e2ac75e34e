#pragma once

// The program's options, read into one request before anything is touched.
#include <optional>
#include <string>

#include "installer/unattended.h"

enum class Action {
  kForm,          // no options but -C: the one-screen form
  kShow,          // --show
  kSet,           // one or more setting options
  kCheck,         // --check with setting options
  kHelp,          // -h, --help
  kVersion,       // --version
  kUsageError,    // exit status 2, with the pointer to --help
  kRefusedValue,  // exit status 2, one line naming the option, value and what is allowed
};

struct CommandLineRequest {
  Action action = Action::kForm;
  std::optional<std::string> directory;  // -C DIR
  bool json = false;
  bool line_mode = false;  // --line-mode: the form's questions line by line
  SettingChanges changes;
  std::string error;  // for kUsageError and kRefusedValue, without the program's name
};

inline constexpr const char* kProgramName = "kestrova-install";

CommandLineRequest ParseCommandLine(int argc, char* const argv[]);

// CONFIG.KST in the current directory, or DIR/CONFIG.KST.
std::string ConfigPath(const CommandLineRequest& request);
// Why DIR cannot be worked in ("DIR: No such file or directory", also for
// a current directory removed), or empty; the caller makes the name safe
// to print.
std::string DirectoryProblem(FileSystem& files, const std::string& directory);

std::string HelpText();
std::string UsageHint();
