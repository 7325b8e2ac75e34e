#include "installer/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

#include "installer/record_rules.h"
#include "platform/file_system.h"

namespace {
// Long options without a short form get codes no character has.
enum OptionCode : int {
  kDirectoryOption = 'C',
  kHelpOption = 'h',
  kShowOption = 256,
  kDataDirOption,
  kDisplayOption,
  kPrinterOption,
  kCheckOption,
  kJsonOption,
  kVersionOption,
  kLineModeOption,
  kOwnerOption,
  kGroupOption,
  kModeOption,
  kBackupOption,
};

const option kOptions[] = {
    {"directory", required_argument, nullptr, kDirectoryOption},
    {"show", no_argument, nullptr, kShowOption},
    {"data-dir", required_argument, nullptr, kDataDirOption},
    {"display", required_argument, nullptr, kDisplayOption},
    {"printer", required_argument, nullptr, kPrinterOption},
    {"check", no_argument, nullptr, kCheckOption},
    {"json", no_argument, nullptr, kJsonOption},
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {"line-mode", no_argument, nullptr, kLineModeOption},
    {"owner", required_argument, nullptr, kOwnerOption},
    {"group", required_argument, nullptr, kGroupOption},
    {"mode", required_argument, nullptr, kModeOption},
    {"backup", no_argument, nullptr, kBackupOption},
    {nullptr, 0, nullptr, 0},
};
// ':' first: a missing argument is told apart from an unknown option.
constexpr const char* kShortOptions = ":C:h";

// The options as given, before their values meet the record's rules.
struct GivenOptions {
  std::optional<std::string> directory;
  Settings<std::optional<std::string>> settings;
  AttributeRequest attributes;
  bool show = false;
  bool check = false;
  bool json = false;
  bool line_mode = false;
  bool backup = false;
  bool AnySetting() const {
    return std::any_of(std::begin(kRecordFields), std::end(kRecordFields),
                       [&](RecordField field) { return settings[field].has_value(); });
  }
  // What makes a set: a setting, or an owner, group or mode alone.
  bool AnyChange() const { return AnySetting() || attributes.Any(); }
};

// Escapes before quoting, so that control bytes in an argument cannot reach the terminal through a
// message.
std::string Quoted(std::string_view text) {
  return "'" + EscapedForLine(text) + "'";
}

// The other members keep their defaults, so such a request carries no directory and no changes.
CommandLineRequest Only(Action action, std::string error = {}) {
  CommandLineRequest request;
  request.action = action;
  request.error = std::move(error);
  return request;
}

CommandLineRequest Usage(std::string error) {
  return Only(Action::kUsageError, std::move(error));
}

bool IsLongOption(const char* argument) {
  return std::strncmp(argument, "--", 2) == 0;
}

// Cuts at the first '=', so "--show=1" gives "--show"; without one, find returns npos and the
// whole argument is kept.
std::string OptionName(const char* argument) {
  const std::string_view text = argument;
  return std::string(text.substr(0, text.find('=')));
}

// The name must begin with "--", which substr(2) drops. "--d" matches directory, data-dir and
// display, so it is ambiguous; "--x" matches nothing and is merely unknown.
bool IsAmbiguous(const std::string& name) {
  const std::string_view prefix = std::string_view(name).substr(2);
  int matches = 0;
  for (const option* o = kOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(prefix)) ++matches;
  }
  return matches > 1;
}

// getopt_long's own words for each mistake, without its printing.
std::string OptionError(int result, char* const argv[]) {
  // The word getopt_long has just passed. Inside a bundle such as "-xh" optind has not moved on
  // yet, so this is the word before it; the message for an invalid short option therefore uses
  // optopt alone.
  const char* argument = argv[optind - 1];
  if (result == ':') {
    if (IsLongOption(argument)) return "option " + Quoted(argument) + " requires an argument";
    return "option requires an argument -- " + Quoted(std::string(1, static_cast<char>(optopt)));
  }
  // Zero marks a long name that matched no single option, either unknown or ambiguous.
  if (optopt == 0) {
    const std::string name = OptionName(argument);
    if (IsAmbiguous(name)) return "option " + Quoted(name) + " is ambiguous";
    return "unrecognized option " + Quoted(argument);
  }
  // A known long option was given a value it does not take, as in "--show=1", and optopt holds its
  // code. Help is named separately because its code is the character 'h', below kShowOption.
  if (optopt >= kShowOption || optopt == kHelpOption) {
    return "option " + Quoted(OptionName(argument)) + " doesn't allow an argument";
  }
  return "invalid option -- " + Quoted(std::string(1, static_cast<char>(optopt)));
}

std::string CombinationError(const GivenOptions& given) {
  constexpr const char* kChanges = "--data-dir, --display, --printer, --owner, --group or --mode";
  if (given.show && given.AnyChange())
    return std::string("--show cannot be combined with ") + kChanges;
  if (given.check && !given.AnyChange()) return std::string("--check needs ") + kChanges;
  if (given.backup && !given.AnyChange()) return std::string("--backup needs ") + kChanges;
  if (given.json && !given.show && !given.AnyChange()) {
    return std::string("--json needs --show, ") + kChanges;
  }
  // Those never ask: there would be no question to ask line by line.
  if (given.line_mode && (given.show || given.AnyChange())) {
    return "--line-mode cannot be combined with --show or a setting";
  }
  return "";
}

// The list the display must be one of, in the form's own order.
std::string ResolutionChoices() {
  return JoinedAsList(kResolutionList);
}

std::string DataDirChoices() {
  return "up to " + std::to_string(kDataPathWidth) + " " +
         std::string(DirectoryCharactersInWords()) + ", not blank";
}

std::string PrinterChoices() {
  const std::string_view printers[] = {kEpsonPrinter, kIbmPrinter};
  return JoinedAsList(printers) + ", in any case";
}

// A setting option, the field it sets, the rule its value meets and what
// the rule allows; made when asked, so nothing is allocated before main.
struct SettingOption {
  const char* option;
  RecordField field;
  // Checks the value and returns either the text to store or the reason for refusal.
  StoredValue (*rule)(std::string_view);
  std::string (*allowed)();
};

// RequestFrom goes through this table in order, so with several bad values the first one here is
// reported, whatever their order on the command line.
constexpr SettingOption kSettingOptions[] = {
    {"--data-dir", RecordField::DataPath, DataPathFromEntry, DataDirChoices},
    {"--display", RecordField::DisplayMode, DisplayModeFromEntry, ResolutionChoices},
    {"--printer", RecordField::PrinterType, PrinterTypeFromEntry, PrinterChoices},
};

std::string RefusalText(const SettingOption& setting, std::string_view value,
                        const StoredValue& refused) {
  std::string text = "invalid value " + Quoted(value) + " for " + setting.option;
  switch (refused.refusal) {
    case Refusal::kTooLong:
      text += " (longer than " + std::to_string(kDataPathWidth) + " characters)";
      break;
    case Refusal::kCharacter:
      // refused_at indexes the value as given, before escaping: 1 in "A<B" picks out '<'.
      text += " (" + Quoted(value.substr(refused.refused_at, 1)) + " is not allowed)";
      break;
    case Refusal::kBlank:
      text += " (blank)";
      break;
    // Other refusals get no reason in brackets, only the list of what is allowed.
    default:
      break;
  }
  return text + ": allowed are " + setting.allowed();
}

CommandLineRequest RequestFrom(const GivenOptions& given) {
  CommandLineRequest request;
  request.directory = given.directory;
  request.json = given.json;
  request.line_mode = given.line_mode;
  request.action = given.show          ? Action::kShow
                   : given.check       ? Action::kCheck
                   : given.AnyChange() ? Action::kSet
                                       : Action::kForm;
  if (given.attributes.mode && !IsModeText(*given.attributes.mode)) {
    return Only(Action::kRefusedValue,
                "invalid value " + Quoted(*given.attributes.mode) +
                    " for --mode: allowed are an octal mode such as 0644 and chmod's symbolic "
                    "modes such as u=rw,g=r,o=");
  }
  request.changes.attributes = given.attributes;
  request.changes.backup = given.backup;
  for (const SettingOption& setting : kSettingOptions) {
    const std::optional<std::string>& value = given.settings[setting.field];
    if (!value) continue;
    StoredValue result = setting.rule(*value);
    if (!result.accepted()) {
      return Only(Action::kRefusedValue, RefusalText(setting, *value, result));
    }
    request.changes[setting.field] = std::move(result.text);
  }
  return request;
}
}  // namespace

CommandLineRequest ParseCommandLine(int argc, char* const argv[]) {
  GivenOptions given;
  optind = 0;  // start afresh, as glibc documents
  opterr = 0;  // the messages are ours, with the argument made safe to print
  // The form, as most runs have it, without the option parser's code.
  while (argc > 1) {
    const int result = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
    if (result == -1) break;
    switch (result) {
      case kDirectoryOption:
        given.directory = optarg;
        break;
      case kShowOption:
        given.show = true;
        break;
      case kDataDirOption:
        given.settings.data_dir = optarg;
        break;
      case kDisplayOption:
        given.settings.display = optarg;
        break;
      case kPrinterOption:
        given.settings.printer = optarg;
        break;
      case kCheckOption:
        given.check = true;
        break;
      case kJsonOption:
        given.json = true;
        break;
      case kLineModeOption:
        given.line_mode = true;
        break;
      case kOwnerOption:
        given.attributes.owner = optarg;
        break;
      case kGroupOption:
        given.attributes.group = optarg;
        break;
      case kModeOption:
        given.attributes.mode = optarg;
        break;
      case kBackupOption:
        given.backup = true;
        break;
      case kHelpOption:
        return Only(Action::kHelp);
      case kVersionOption:
        return Only(Action::kVersion);
      default:
        return Usage(OptionError(result, argv));
    }
  }
  if (argc > 1 && optind < argc) return Usage("unexpected argument " + Quoted(argv[optind]));
  if (std::string error = CombinationError(given); !error.empty()) return Usage(error);
  return RequestFrom(given);
}

std::string ConfigPath(const CommandLineRequest& request) {
  std::string name(kConfigFileName);
  if (!request.directory) return name;
  return JoinPath(*request.directory, name);
}

namespace {
// Where the next piece of a path ends: at a slash no further than the
// system takes in one call, so that each piece is looked up on its own.
std::size_t PieceEnd(const std::string& path, std::size_t start) {
  constexpr std::size_t kLongestPiece = 1024;
  if (path.size() - start <= kLongestPiece) return std::string::npos;
  const std::size_t slash = path.rfind('/', start + kLongestPiece);
  if (slash != std::string::npos && slash > start) return slash;
  return path.find('/', start + 1);  // one name longer than that: the system says so
}

// What the path leads to, its links followed, reached a piece at a time
// from the directory the piece before led to: a path longer than PATH_MAX
// is followed from inside, as the walk of the record's path is.
FileResult<FileStatus> StatusOfPath(FileSystem& files, const std::string& path) {
  HeldDescriptor at;
  int from = kCurrentDirectory;
  std::size_t start = 0;
  for (std::size_t end; (end = PieceEnd(path, start)) != std::string::npos;) {
    const std::string piece = path.substr(start, end - start);
    const auto opened =
        Retried(files, &FileSystem::OpenAt, from, piece, OpenAs::kFollowedDirectory);
    if (!opened.ok()) return {{}, opened.error};
    at = HeldDescriptor(files, opened.value);
    from = opened.value;
    // The next piece is relative to this one, however many slashes come.
    start = path.find_first_not_of('/', end);
    if (start == std::string::npos) start = path.size();
  }
  const std::string rest = path.substr(start);
  // Slashes that end a path name the directory itself; an empty path nothing.
  const bool directory_itself = rest.empty() && start > 0;
  return Retried(files, &FileSystem::StatAt, from, directory_itself ? "." : rest, Links::kFollow);
}
}  // namespace

std::string DirectoryProblem(FileSystem& files, const std::string& directory) {
  const auto status = StatusOfPath(files, directory);
  std::string reason;
  if (!status.ok()) {
    reason = SystemErrorText(status.error);
  } else if (status.value.type != FileType::kDirectory) {
    reason = "Not a directory";
  } else if (const auto resolved = files.AbsoluteDirectory(directory);
             !resolved.ok() && IsMissing(resolved.error)) {
    // A current directory removed before the run still has its status, but
    // no name leads to it any more: nothing can be read or made there.
    reason = SystemErrorText(resolved.error);
  } else {
    return "";
  }
  // An empty name would leave the line with nothing before the colon.
  return (directory.empty() ? "''" : WithoutControlBytes(directory)) + ": " + reason;
}

// Ends with its own newline, unlike the error texts.
std::string UsageHint() {
  return std::string("Try '") + kProgramName + " --help' for more information.\n";
}

std::string HelpText() {
  return R"(Usage: kestrova-install [-C DIR] [--line-mode]
       kestrova-install [-C DIR] --show [--json]
       kestrova-install [-C DIR] [--check] [--json] [--data-dir=PATH]
                        [--display=WxH] [--printer=EPSON|IBM]
                        [--owner=USER] [--group=GROUP] [--mode=MODE]
                        [--backup]
Sets up KESTROVA through CONFIG.KST. With no options, a one-screen form in
the terminal shows the data directory, the display resolution and the printer
command set: type the directory (Delete or Esc empties it), step the display
with Space, answer Y (EPSON) or N (IBM) for the printer, Enter after each;
Y to "Are these correct?" writes the record, N starts over, Ctrl+C leaves
without writing. The options reach the same record by the same rules, with
no terminal.
Esc in the printer field and in "Are these correct?" ends it as Enter does.
Backspace in the display field erases the last character of the text shown.

  -C, --directory=DIR  use DIR/CONFIG.KST, not ./CONFIG.KST (the form too)
      --show           print the settings as data_dir=, display=, printer=
                       lines; a missing file shows the defaults; writes nothing
      --data-dir=PATH  set the data directory, up to )" +
         std::to_string(kDataPathWidth) + R"( characters of
                       )" +
         std::string(DirectoryCharactersInWords()) +
         R"(; the
                       letters are stored as capitals; cut at the first space
                       and ended with \ as the form does
      --display=WxH    set the display, one of
                       )" +
         JoinedAsList(kResolutionList, "or") + R"(
      --printer=TYPE   set the printer command set: EPSON or IBM
      --owner=USER     give the record this owner (a name or a number)
      --group=GROUP    give the record this group (a name or a number)
      --mode=MODE      give the record this mode: octal (0644) or symbolic as
                       chmod takes it (u=rw,g=r,o=); a mode without a write
                       bit makes the record read-only to this program too
      --backup         with settings: before a set changes the record, copy
                       the file beside it as CONFIG.KST.PID.DATE@TIME~
      --check          with settings: change nothing; status 3 if a set would
                       change the record or its owner, group or mode
      --json           with --show or settings: print one JSON object
      --line-mode      ask the form's questions line by line, for a screen
                       reader or a terminal that cannot draw the form (chosen
                       by itself where the form cannot be drawn)
  -h, --help           show this text and exit
      --version        show the version and exit

A set writes only when the record changes, under the record lock; settings
not named keep their values. Owner, group and mode go to the file the program
opened, never to its name looked up again, and a new record has them before
its first byte is written. A byte that is no printable ASCII is printed as
\xNN (\u00NN in JSON).

Exit status: 0 done (or nothing to do), 1 error or the end of input before
the answers were confirmed, 2 usage or a refused value, 3 --check found a
difference, 130 the form or its questions ended by Ctrl+C.

See man kestrova-install for the record, the error numbers and examples.
)";
}
