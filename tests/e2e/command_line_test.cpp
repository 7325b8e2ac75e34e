// The command line as a script meets it: the real binary, no terminal, real
// files in a temporary directory.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/end_to_end.h"
#include "tests/support/child_process.h"
#include "tests/support/form_expectations.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {
// Starts the built program as a child process and compares its exit status, its output and the
// bytes left in CONFIG.KST with what each command line must give. A table covers the plain option
// cases; separate tests set up what a table row cannot, such as a lock held by another process,
// links with other owners, a file-size limit or a preloaded library. The tests share a fixture
// that gives each one its own directory, prepare the file there, run the program and then read the
// file back. Error lines are compared whole, so a message or error number changed in the program
// must be changed here too.
const std::string kBinary = KESTROVA_BINARY;

// The record is 42 bytes: 30 for the data directory, 7 for the display and 5 for the printer, as
// the hand-built rows further down spell out. The pairs of bytes and lines here must be kept in
// step, since the rows write one and expect the other from --show.
const std::string kDefaults = RecordBytes("A:\\", "640x200", "EPSON");
const std::string kStored = RecordBytes("C:\\DATA\\", "720x348", "IBM");
const std::string kDefaultLines = "data_dir=A:\\\ndisplay=640x200\nprinter=EPSON\n";
const std::string kStoredLines = "data_dir=C:\\DATA\\\ndisplay=720x348\nprinter=IBM\n";
// Ends in a newline, as the program's second line on standard error does; the comparisons are
// exact.
const std::string kTryHelp = "Try 'kestrova-install --help' for more information.\n";

// A modification time no run of the program could give the file.
constexpr time_t kOldTime = 978307200;  // 2001-01-01

// One run of the binary and what it must give.
struct ExpectedRun {
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
};

// One row of the table. An empty string in before is a file of no bytes, which is not the same as
// no file. When after holds nothing the test is stricter than a comparison of bytes: a file that
// was there must also keep its modification time, and one that was missing must stay missing.
struct CommandCase {
  const char* name;
  std::optional<std::string> before;  // CONFIG.KST's bytes; nothing: no such file
  std::vector<std::string> arguments;
  int status;
  std::string out;
  std::string err;
  std::optional<std::string> after;  // nothing: the file as it was (or still missing)
};

// Builds the whole standard error of a usage error, which is two lines: Usage("invalid option --
// 'x'") gives "kestrova-install: invalid option -- 'x'" and then the pointer to --help. Refused
// values and system errors do not go through here, because they end after one line.
std::string Usage(const std::string& line) {
  return "kestrova-install: " + line + "\n" + kTryHelp;
}

// The tail shared by the refusals of a data directory; the reason in brackets comes before it. It
// has to be defined above the table, as the other strings do, because objects in one source file
// are initialised in the order they are written and the rows copy these strings.
const std::string kDataDirAllowed =
    ": allowed are up to 30 letters, [ \\ ] ^ _ ` : and spaces, not blank\n";

const CommandCase kCases[] = {
    // Show: the form's values, defaults for blank fields, nothing written.
    {"show, no file", std::nullopt, {"--show"}, 0, kDefaultLines, "", std::nullopt},
    {"show, empty file", "", {"--show"}, 0, kDefaultLines, "", std::nullopt},
    {"show, a stored record", kStored, {"--show"}, 0, kStoredLines, "", std::nullopt},
    {"show, a blank display field",
     "C:\\DATA\\" + std::string(22, ' ') + std::string(7, '\0') + "IBM  ",
     {"--show"},
     0,
     "data_dir=C:\\DATA\\\ndisplay=640x200\nprinter=IBM\n",
     "",
     std::nullopt},
    {"show, control bytes in the record",
     RecordBytes("\x1b[2J\a", "72\r0x3\x9b", "epson"),
     {"--show"},
     0,
     "data_dir=\\x1B[2J\\x07\ndisplay=72\\x0D0x3\\x9B\nprinter=IBM\n",
     "",
     std::nullopt},
    {"show, a 10-byte file",
     "C:\\TENBYTE",
     {"--show"},
     0,
     "data_dir=C:\\TENBYTE" +
         [] {
           // Adds the four visible characters \x00, not a zero byte: the program prints a byte it
           // cannot show in this form. Twenty of them stand for the part of the 30-byte field that
           // the 10-byte file does not reach.
           std::string zeros;
           for (int i = 0; i < 20; ++i) zeros += "\\x00";
           return zeros;
         }() +
         "\ndisplay=640x200\nprinter=EPSON\n",
     "",
     std::nullopt},

    // Each setting alone, then together; the others keep their values.
    {"set the data directory",
     kStored,
     {"--data-dir=d:\\kes"},
     0,
     "",
     "",
     RecordBytes("D:\\KES\\", "720x348", "IBM")},
    {"set the display",
     kStored,
     {"--display", "640x480"},
     0,
     "",
     "",
     RecordBytes("C:\\DATA\\", "640x480", "IBM")},
    {"set the printer",
     kStored,
     {"--printer=epson"},
     0,
     "",
     "",
     RecordBytes("C:\\DATA\\", "720x348", "EPSON")},
    {"set all three, no file",
     std::nullopt,
     {"--data-dir=c:\\data", "--display=640x480", "--printer=Epson"},
     0,
     "",
     "",
     RecordBytes("C:\\DATA\\", "640x480", "EPSON")},
    {"set on an empty file gives the other fields their defaults",
     "",
     {"--printer=IBM"},
     0,
     "",
     "",
     RecordBytes("A:\\", "640x200", "IBM")},
    {"the last of a repeated option counts",
     kStored,
     {"--printer=EPSON", "--printer=IBM"},
     0,
     "",
     "",
     std::nullopt},
    {"a tail after offset 41 is kept",
     kStored + "TAIL\n",
     {"--display=720x400"},
     0,
     "",
     "",
     RecordBytes("C:\\DATA\\", "720x400", "IBM") + "TAIL\n"},
    {"a short file gets its 42 bytes",
     "C:\\TENBYTE",
     {"--display=720x400"},
     0,
     "",
     "",
     "C:\\TENBYTE" + std::string(20, '\0') + "720x400" + "EPSON"},

    // The form's normalisation.
    {"cut at the first space",
     kStored,
     {"--data-dir=c:\\my data"},
     0,
     "",
     "",
     RecordBytes("C:\\MY\\", "720x348", "IBM")},
    {"a leading space leaves a backslash",
     kStored,
     {"--data-dir= c:\\data"},
     0,
     "",
     "",
     RecordBytes("\\", "720x348", "IBM")},
    {"a drive alone", kStored, {"--data-dir=c:"}, 0, "", "", RecordBytes("C:\\", "720x348", "IBM")},
    {"thirty characters, no backslash added",
     kStored,
     {"--data-dir=" + std::string(30, 'x')},
     0,
     "",
     "",
     RecordBytes(std::string(30, 'X'), "720x348", "IBM")},
    {"a trailing backslash is kept",
     kStored,
     {"--data-dir=[\\]^_`:\\"},
     0,
     "",
     "",
     RecordBytes("[\\]^_`:\\", "720x348", "IBM")},

    // Unchanged sets write nothing (the modification time is checked too).
    {"an unchanged set",
     kStored,
     {"--data-dir=c:\\data", "--printer=ibm", "--display=720x348"},
     0,
     "",
     "",
     std::nullopt},
    {"an unchanged printer", kDefaults, {"--printer=EPSON"}, 0, "", "", std::nullopt},
    {"a default value into a blank field is a change",
     "C:\\DATA\\" + std::string(22, ' ') + std::string(7, '\0') + "IBM  ",
     {"--display=640x200"},
     0,
     "",
     "",
     RecordBytes("C:\\DATA\\", "640x200", "IBM")},

    // Check: nothing changes; 0 when the record holds the values, 3 when not.
    {"check, the same values",
     kStored,
     {"--check", "--printer=IBM", "--data-dir=C:\\DATA"},
     0,
     "",
     "",
     std::nullopt},
    {"check, another value", kStored, {"--check", "--printer=EPSON"}, 3, "", "", std::nullopt},
    {"check, no file", std::nullopt, {"--check", "--printer=EPSON"}, 3, "", "", std::nullopt},

    // Refused values: status 2, one line, no file touched or created.
    {"a digit",
     kStored,
     {"--data-dir=C:\\DATA1"},
     2,
     "",
     "kestrova-install: invalid value 'C:\\DATA1' for --data-dir ('1' is not allowed)" +
         kDataDirAllowed,
     std::nullopt},
    {"a full stop, no file",
     std::nullopt,
     {"--data-dir=C:\\DATA.OLD"},
     2,
     "",
     "kestrova-install: invalid value 'C:\\DATA.OLD' for --data-dir ('.' is not allowed)" +
         kDataDirAllowed,
     std::nullopt},
    {"a slash",
     kStored,
     {"--data-dir=C:/DATA"},
     2,
     "",
     "kestrova-install: invalid value 'C:/DATA' for --data-dir ('/' is not allowed)" +
         kDataDirAllowed,
     std::nullopt},
    {"an Esc byte",
     kStored,
     {"--data-dir=C:\\\x1b[2J"},
     2,
     "",
     R"(kestrova-install: invalid value 'C:\\x1B[2J' for --data-dir ('\x1B' is not allowed))" +
         kDataDirAllowed,
     std::nullopt},
    {"thirty-one characters",
     kStored,
     {"--data-dir=" + std::string(31, 'X')},
     2,
     "",
     "kestrova-install: invalid value '" + std::string(31, 'X') +
         "' for --data-dir (longer than 30 characters)" + kDataDirAllowed,
     std::nullopt},
    {"empty",
     std::nullopt,
     {"--data-dir="},
     2,
     "",
     "kestrova-install: invalid value '' for --data-dir (blank)" + kDataDirAllowed,
     std::nullopt},
    {"one space",
     kStored,
     {"--data-dir= "},
     2,
     "",
     "kestrova-install: invalid value ' ' for --data-dir (blank)" + kDataDirAllowed,
     std::nullopt},
    {"thirty spaces",
     kStored,
     {"--data-dir=" + std::string(30, ' ')},
     2,
     "",
     "kestrova-install: invalid value '" + std::string(30, ' ') + "' for --data-dir (blank)" +
         kDataDirAllowed,
     std::nullopt},
    {"a display not in the list",
     kStored,
     {"--display=800x600"},
     2,
     "",
     "kestrova-install: invalid value '800x600' for --display: allowed are 640x200, 640x350, "
     "640x480, 720x348, 720x350 and 720x400\n",
     std::nullopt},
    {"a display in capitals",
     std::nullopt,
     {"--display=640X200"},
     2,
     "",
     "kestrova-install: invalid value '640X200' for --display: allowed are 640x200, 640x350, "
     "640x480, 720x348, 720x350 and 720x400\n",
     std::nullopt},
    {"another printer",
     kStored,
     {"--printer=HP"},
     2,
     "",
     "kestrova-install: invalid value 'HP' for --printer: allowed are EPSON and IBM, in any case\n",
     std::nullopt},
    {"a refused value beside a good one",
     std::nullopt,
     {"--printer=IBM", "--display=1"},
     2,
     "",
     "kestrova-install: invalid value '1' for --display: allowed are 640x200, 640x350, 640x480, "
     "720x348, 720x350 and 720x400\n",
     std::nullopt},

    // Usage errors: status 2, the argument named, a pointer to --help.
    {"an unknown option",
     kStored,
     {"--bogus"},
     2,
     "",
     Usage("unrecognized option '--bogus'"),
     std::nullopt},
    {"an unknown short option",
     kStored,
     {"-x"},
     2,
     "",
     Usage("invalid option -- 'x'"),
     std::nullopt},
    {"an ambiguous option",
     kStored,
     {"--di=x"},
     2,
     "",
     Usage("option '--di' is ambiguous"),
     std::nullopt},
    {"an argument to --show",
     kStored,
     {"--show=yes"},
     2,
     "",
     Usage("option '--show' doesn't allow an argument"),
     std::nullopt},
    {"a missing argument",
     std::nullopt,
     {"--printer"},
     2,
     "",
     Usage("option '--printer' requires an argument"),
     std::nullopt},
    {"-C without its directory",
     kStored,
     {"-C"},
     2,
     "",
     Usage("option requires an argument -- 'C'"),
     std::nullopt},
    {"an argument that is no option",
     kStored,
     {"CONFIG.KST"},
     2,
     "",
     Usage("unexpected argument 'CONFIG.KST'"),
     std::nullopt},
    {"show with a setting",
     kStored,
     {"--show", "--printer=EPSON"},
     2,
     "",
     Usage("--show cannot be combined with --data-dir, --display, --printer, --owner, --group or "
           "--mode"),
     std::nullopt},
    {"check alone",
     kStored,
     {"--check"},
     2,
     "",
     Usage("--check needs --data-dir, --display, --printer, --owner, --group or --mode"),
     std::nullopt},
    {"json alone",
     std::nullopt,
     {"--json"},
     2,
     "",
     Usage("--json needs --show, --data-dir, --display, --printer, --owner, --group or --mode"),
     std::nullopt},
    {"usage is judged before values",
     kStored,
     {"--printer=HP", "--bogus"},
     2,
     "",
     Usage("unrecognized option '--bogus'"),
     std::nullopt},

    // Errors: one line in a Unix program's words, status 1.
    {"a missing -C directory",
     std::nullopt,
     {"-C", "no-such-dir", "--show"},
     1,
     "",
     "kestrova-install: no-such-dir: No such file or directory\n",
     std::nullopt},
    {"-C naming a file",
     kStored,
     {"-C", "CONFIG.KST", "--printer=EPSON"},
     1,
     "",
     "kestrova-install: CONFIG.KST: Not a directory\n",
     std::nullopt},
    {"-C with an empty argument",
     std::nullopt,
     {"-C", "", "--show"},
     1,
     "",
     "kestrova-install: '': No such file or directory\n",
     std::nullopt},
    {"a missing -C directory for the form",
     std::nullopt,
     {"-C", "no-such-dir"},
     1,
     "",
     "kestrova-install: no-such-dir: No such file or directory\n",
     std::nullopt},
};

// Googletest makes a new object for each test, so each test starts with a new directory and no
// CONFIG.KST in it. Nothing is written beforehand; a test that wants a record writes it first.
class CommandLine : public testing::Test {
 protected:
  std::string Path() const { return dir.File("CONFIG.KST"); }
  // Runs the program with the test directory as its current one, which is why messages from these
  // runs name the bare CONFIG.KST. Tests that need another directory, user, environment or limit
  // fill in ChildOptions themselves.
  ChildResult Run(const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.arguments = arguments;
    options.directory = dir.path();
    return RunChild(kBinary, options);
  }
  // Call this after the last write to the file, because a write sets the modification time anew.
  // The two entries are the access time and the modification time, in that order.
  void SetOldTime() {
    const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
    utimensat(AT_FDCWD, Path().c_str(), times, 0);
  }
  // Whole seconds are enough, as kOldTime has no fraction. If stat fails, the zeroed structure
  // gives 0, which differs from kOldTime, so a comparison with it fails rather than passing by
  // chance.
  time_t ModificationTime() const {
    struct stat status {};
    stat(Path().c_str(), &status);
    return status.st_mtime;
  }

  TempDir dir;
};

// Each row gets a directory of its own instead of the fixture's, so no row sees a file left by the
// one before and the rows may stand in any order.
TEST_F(CommandLine, TableOfCommandLines) {
  for (const CommandCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir here;
    const std::string path = here.File("CONFIG.KST");
    if (c.before) {
      WriteWholeFile(path, *c.before);
      // Set after the file is written and before the program runs. Without it, a program that
      // rewrote the same bytes within the same second would look as if it had written nothing.
      const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    ChildOptions options;
    options.arguments = c.arguments;
    options.directory = here.path();
    const ChildResult result = RunChild(kBinary, options);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Three outcomes: new bytes are expected, the old file must be untouched, or no file may
    // appear. The last one catches a refused or read-only command that creates an empty CONFIG.KST
    // on its way.
    if (c.after) {
      EXPECT_EQ(ReadWholeFile(path), *c.after);
    } else if (c.before) {
      EXPECT_EQ(ReadWholeFile(path), *c.before) << "untouched";
      struct stat status {};
      // An ASSERT ends the whole test, so the rows after this one would not run; the EXPECT checks
      // let the loop go on.
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mtime, kOldTime) << "nothing written";
    } else {
      EXPECT_FALSE(FileExists(path)) << "not created";
    }
  }
}

TEST_F(CommandLine, HelpIsTheShortReference) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const ChildResult result = Run({option});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with("Usage: kestrova-install [-C DIR] [--line-mode]\n"))
        << result.out;
    for (const char* text :
         {"--directory=DIR", "--show", "--data-dir=PATH", "--display=WxH", "--printer=TYPE",
          "--check", "--json", "--version", "Are these correct?", "Ctrl+C",
          "See man kestrova-install", "letters, [ \\ ] ^ _ ` : and spaces",
          "640x200, 640x350, 640x480, 720x348, 720x350 or 720x400\n",
          "\nEsc in the printer field and in \"Are these correct?\" ends it as Enter does.\n",
          "\nBackspace in the display field erases the last character of the text shown.\n"}) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    EXPECT_NE(result.out.find("Exit status: 0 done (or nothing to do), 1 error or the end of "
                              "input before\nthe answers were confirmed, 2 usage or a refused "
                              "value, 3 --check found a\ndifference, 130 the form or its "
                              "questions ended by Ctrl+C."),
              std::string::npos);
    EXPECT_NE(result.out.find("--line-mode"), std::string::npos);
    std::size_t start = 0;
    for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 79u) << result.out.substr(start, end - start);
    }
  }
  EXPECT_FALSE(FileExists(Path()));
}

TEST_F(CommandLine, TheVersion) {
  const ChildResult result = Run({"--version"});
  EXPECT_EQ(result.exit_status, 0);
  // Only the name in front is checked, so a new version number does not break the test.
  EXPECT_TRUE(result.out.starts_with("kestrova-install ")) << result.out;
}

// A full output is an error, not a quiet success.
TEST_F(CommandLine, AFullStandardOutputIsAnError) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  ChildOptions options;
  options.directory = dir.path();
  // Through the shell, which points standard output at the full device.
  options.arguments = {"-c", "exec \"$0\" --show >/dev/full", kBinary};
  // With sh -c, the first argument after the script becomes $0, so the program's path needs no
  // quoting inside the script. The exec puts the program in the shell's place, so the exit status
  // is the program's own.
  const ChildResult result = RunChild("/bin/sh", options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: standard output: No space left on device\n");
}

// The runs start in the root directory, so the stored values can only be found through the option.
// The three forms are the short option, the long one joined by an equals sign, and the long one
// with a separate argument that ends in a slash.
TEST_F(CommandLine, TheDirectoryOptionWorksFromElsewhere) {
  WriteWholeFile(Path(), kStored);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-C", dir.path(), "--show"},
        {"--directory=" + dir.path(), "--show"},
        {"--directory", dir.path() + "/", "--show"}}) {
    ChildOptions options;
    options.arguments = arguments;
    options.directory = "/";
    const ChildResult result = RunChild(kBinary, options);
    EXPECT_EQ(result.exit_status, 0) << arguments[0];
    EXPECT_EQ(result.out, kStoredLines) << arguments[0];
  }
  // The same for a set: the changed record must land in the named directory, not in the one the
  // program was started from.
  ChildOptions options;
  options.arguments = {"-C", dir.path(), "--printer=EPSON"};
  options.directory = "/";
  EXPECT_EQ(RunChild(kBinary, options).exit_status, 0);
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("C:\\DATA\\", "720x348", "EPSON"));
}

// Parsed by a JSON reader that is not ours: each string comes back as the
// hexadecimal of its byte values.
using Parsed = std::map<std::string, std::string>;

Parsed ParsedJson(const TempDir& where, const std::string& json) {
  const std::string file = where.File("out.json");
  WriteWholeFile(file, json);
  ChildOptions options;
  options.arguments = {"-c",
                       "import json, sys\n"
                       "def show(prefix, d):\n"
                       "    for k in sorted(d):\n"
                       "        v = d[k]\n"
                       "        if isinstance(v, dict): show(prefix + k + '.', v)\n"
                       "        elif isinstance(v, bool): print(prefix + k, str(v).lower())\n"
                       "        elif isinstance(v, int): print(prefix + k, v)\n"
                       "        else: print(prefix + k, v.encode('latin-1').hex())\n"
                       "show('', json.load(open(sys.argv[1], encoding='ascii')))\n",
                       file};
  const ChildResult result = RunChild("/usr/bin/python3", options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  Parsed parsed;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = result.out.substr(start, end - start);
    const std::size_t space = line.find(' ');
    parsed[line.substr(0, space)] = line.substr(space + 1);
  }
  return parsed;
}

// Lower-case digits, to match what Python's hex() prints. The loop variable is unsigned because a
// plain char may be negative: for the byte E9 the shift must give 14 and the mask 9, which become
// "e9".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The three settings as plain text, before they are turned into hexadecimal for the comparison.
struct Shown {
  std::string data_dir, display, printer;
};

// The record's owner, group and mode as the reader should find them, from
// the file itself.
void AddAttributes(Parsed& parsed, const std::string& path, const std::string& prefix) {
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  parsed[prefix + "mode"] = Hex(mode);
  parsed[prefix + "uid"] = std::to_string(status.st_uid);
  parsed[prefix + "gid"] = std::to_string(status.st_gid);
  if (const passwd* user = getpwuid(status.st_uid)) parsed[prefix + "owner"] = Hex(user->pw_name);
  if (const group* found = getgrgid(status.st_gid)) parsed[prefix + "group"] = Hex(found->gr_name);
}

// What the reader should find: the settings, the file, and for a set or a
// check whether it changes and the settings before.
Parsed Expected(const std::string& file, bool exists, const Shown& now,
                std::optional<bool> changed = std::nullopt, const Shown& before = {}) {
  Parsed expected = {{"file", Hex(file)},
                     {"exists", exists ? "true" : "false"},
                     {"data_dir", Hex(now.data_dir)},
                     {"display", Hex(now.display)},
                     {"printer", Hex(now.printer)}};
  // Without a value for changed, the four keys are left out altogether. The maps are compared
  // whole, so a --show that printed "changed" or "previous" would fail as surely as a set that
  // omitted them.
  if (changed) {
    expected["changed"] = *changed ? "true" : "false";
    expected["previous.data_dir"] = Hex(before.data_dir);
    expected["previous.display"] = Hex(before.display);
    expected["previous.printer"] = Hex(before.printer);
  }
  return expected;
}

TEST_F(CommandLine, JsonIsOneObjectThatAJsonReaderReadsBackExactly) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to read the JSON with";
  const std::string file = dir.path() + "/CONFIG.KST";
  const std::string odd = "C:\\\"Q\"\x1b[2J\xe9\x01";
  const Shown kOdd = {odd, "720x400", "IBM"};
  const Shown kNew = {"C:\\NEW\\", "720x400", "EPSON"};
  struct JsonCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    Parsed parsed;
    std::string after;  // empty: no file
  };
  const JsonCase cases[] = {
      {"show, no file",
       {"--show", "--json"},
       0,
       Expected(file, false, {"A:\\", "640x200", "EPSON"}),
       ""},
      {"set, no file: it was not there",
       {"--json", "--printer=IBM", "--data-dir=" + odd.substr(0, 3)},
       0,
       Expected(file, false, {"C:\\", "640x200", "IBM"}, true, {"A:\\", "640x200", "EPSON"}),
       RecordBytes("C:\\", "640x200", "IBM")},
      {"show, odd bytes",
       {"--show", "--json"},
       0,
       Expected(file, true, kOdd),
       RecordBytes(odd, "720x400", "IBM")},
      {"check, another value",
       {"--check", "--json", "--display=640x350"},
       3,
       Expected(file, true, {odd, "640x350", "IBM"}, true, kOdd),
       RecordBytes(odd, "720x400", "IBM")},
      {"set",
       {"--json", "--data-dir=c:\\new", "--printer=epson"},
       0,
       Expected(file, true, kNew, true, kOdd),
       RecordBytes("C:\\NEW\\", "720x400", "EPSON")},
      {"set, unchanged",
       {"--json", "--data-dir=c:\\new"},
       0,
       Expected(file, true, kNew, false, kNew),
       RecordBytes("C:\\NEW\\", "720x400", "EPSON")},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "show, odd bytes")
      WriteWholeFile(Path(), RecordBytes(odd, "720x400", "IBM"));
    const ChildResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.err, "");
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
    Parsed expected = c.parsed;
    if (!c.after.empty()) AddAttributes(expected, Path(), "");
    if (expected["exists"] == "true" && expected.contains("changed")) {
      AddAttributes(expected, Path(), "previous.");
    }
    EXPECT_EQ(ParsedJson(dir, result.out), expected) << result.out;
    if (c.after.empty()) {
      EXPECT_FALSE(FileExists(Path()));
    } else {
      EXPECT_EQ(ReadWholeFile(Path()), c.after);
    }
  }
}

// Files the record may not be kept in: each is refused at once with one line.
struct FaultCase {
  const char* name;
  // Called with a directory that has no CONFIG.KST yet, since mkdir, mkfifo, bind and symlink all
  // fail when the name is taken.
  std::function<bool(const TempDir&)> make;  // false when this machine cannot make it
  std::string err;                           // after "kestrova-install: CONFIG.KST: "
};

const FaultCase kFaults[] = {
    {"a directory", [](const TempDir& d) { return mkdir(d.File("CONFIG.KST").c_str(), 0755) == 0; },
     "Is a directory (error 75 at 201)"},
    {"a FIFO", [](const TempDir& d) { return mkfifo(d.File("CONFIG.KST").c_str(), 0666) == 0; },
     "not a regular file (error 75 at 203)"},
    {"a socket",
     [](const TempDir& d) {
       const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string path = d.File("CONFIG.KST");
       // The path has to fit with its closing zero byte, so a path as long as the array is already
       // too long. A deep temporary directory can bring this about.
       if (path.size() >= sizeof address.sun_path) return false;
       // copy adds no zero byte at the end; the braces that cleared the structure have already
       // supplied it.
       path.copy(address.sun_path, path.size());
       const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
       // Closing the descriptor does not remove the name that bind made, so the socket file stays
       // for the program to find.
       close(fd);
       return bound;
     },
     "not a regular file (error 75 at 203)"},
    {"a link to a device",
     [](const TempDir& d) { return symlink("/dev/null", d.File("CONFIG.KST").c_str()) == 0; },
     "not a regular file (error 75 at 203)"},
};

TEST_F(CommandLine, FilesTheRecordMayNotBeKeptInAreRefusedAtOnce) {
  for (const FaultCase& fault : kFaults) {
    // Reading, setting and checking must each refuse the file, and with the same words.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--show"}, {"--printer=IBM"}, {"--check", "--printer=IBM"}}) {
      SCOPED_TRACE(std::string(fault.name) + ", " + arguments[0]);
      TempDir here;
      ASSERT_TRUE(fault.make(here));
      ChildOptions options;
      options.arguments = arguments;
      options.directory = here.path();
      // Opening a FIFO can block until another process opens its other end. The deadline turns
      // such a wait into a failed test instead of a test run that never ends.
      options.deadline = std::chrono::seconds(5);
      const ChildResult result = RunChild(kBinary, options);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: " + fault.err + "\n");
    }
  }
  // The path as the program was given it.
  ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);
  ChildOptions options;
  options.arguments = {"-C", dir.path(), "--show"};
  options.directory = "/";
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  // With -C the message names the directory given joined to CONFIG.KST, where the runs above show
  // the bare name.
  EXPECT_EQ(result.err,
            "kestrova-install: " + dir.path() + "/CONFIG.KST: Is a directory (error 75 at 201)\n");
}

// A file-size limit with SIGXFSZ at its default action, as a shell leaves it:
// the write fails, the old bytes and length are put back, and it is said.
TEST_F(CommandLine, AWriteCutShortByTheFileSizeLimitIsRolledBackAndReported) {
  // Each limit is below the 42 bytes of a full record, so no write can complete. In the third row
  // the file has 9 bytes and may grow to 20, so part of the new record could reach the disk before
  // the failure; the old 9 bytes and the old length must then come back. The fourth has 30 bytes
  // and room for 5 more.
  const std::pair<std::optional<std::string>, long> cases[] = {
      {std::nullopt, 0}, {"", 0}, {"C:\\OLD\\X1", 20}, {kStored.substr(0, 30), 35}};
  for (const auto& [before, limit] : cases) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    TempDir here;
    if (before) WriteWholeFile(here.File("CONFIG.KST"), *before);
    ChildOptions options;
    options.arguments = {"--data-dir=d:", "--json"};
    options.directory = here.path();
    options.file_size_limit = limit;
    const ChildResult result = RunChild(kBinary, options);
    // A write beyond the limit raises SIGXFSZ, which kills a process that leaves it at its
    // default. A signal number of 0 shows that the program lived to see the write fail and could
    // put the old bytes back.
    EXPECT_EQ(result.signal_number, 0) << "not killed by SIGXFSZ";
    EXPECT_EQ(result.exit_status, 1);
    // Nothing on standard output although --json was given: the object is not printed for a set
    // that failed.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: File too large (error 72 at 207)\n");
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), before.value_or(""));
  }
}

// A symbolic link someone else left in a directory everyone may write.
TEST_F(CommandLine, APlantedLinkIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  TempDir elsewhere;
  // The target holds a good record, so a program that followed the link would succeed and show it,
  // and the failure would be plain to see.
  WriteWholeFile(elsewhere.File("secret"), kStored);
  // Mode 1777 is that of a directory such as /tmp: everyone may create names in it, and the sticky
  // bit keeps users from removing one another's.
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  ASSERT_EQ(symlink(elsewhere.File("secret").c_str(), Path().c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and give away the target
  // instead.
  ASSERT_EQ(lchown(Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  for (const char* argument : {"--show", "--printer=EPSON"}) {
    SCOPED_TRACE(argument);
    const ChildResult result = Run({argument});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "kestrova-install: CONFIG.KST: a symbolic link planted by another user (error 75 at "
              "214)\n");
  }
  EXPECT_EQ(ReadWholeFile(elsewhere.File("secret")), kStored);
}

// Root may write anything: the program runs as nobody then, from a copy that
// nobody can reach (the build may sit under a private home directory).
TEST_F(CommandLine, AReadOnlyFileForAnUnprivilegedUser) {
  // Stays -1 when the tests are not run by root; the program then runs as the user who started
  // them, and the file's mode already binds that user.
  int uid = -1;
  TempDir bin;
  std::string binary = kBinary;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user nobody";
    uid = static_cast<int>(nobody->pw_uid);
    binary = bin.File("kestrova-install");
    std::filesystem::copy_file(kBinary, binary);
    // Others need to enter the directory and to run the copy, so both get mode 0755.
    ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(binary.c_str(), 0755), 0);
  }
  WriteWholeFile(Path(), kStored);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  // Everyone may write in the directory, so the refusal expected below comes from the file's own
  // mode, 0444, and from nothing else.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  SetOldTime();
  const ExpectedRun expected[] = {
      {{"--printer=EPSON"},
       1,
       "",
       "kestrova-install: CONFIG.KST: Permission denied (error 75 at 216)\n"},
      {{"--printer=IBM"}, 0, "", ""},     // nothing to change, nothing to write
      {{"--show"}, 0, kStoredLines, ""},  // reading is allowed
      {{"--check", "--printer=EPSON"}, 3, "", ""},
  };
  for (const ExpectedRun& e : expected) {
    SCOPED_TRACE(e.arguments[0]);
    ChildOptions options;
    options.arguments = e.arguments;
    options.directory = dir.path();
    options.uid = uid;
    const ChildResult result = RunChild(binary, options);
    EXPECT_EQ(result.exit_status, e.status);
    EXPECT_EQ(result.out, e.out);
    EXPECT_EQ(result.err, e.err);
  }
  // Checked once after all four runs: neither the refused set nor the three that had nothing to
  // write may have touched the file.
  EXPECT_EQ(ReadWholeFile(Path()), kStored);
  EXPECT_EQ(ModificationTime(), kOldTime);
}

// Another program holds the record lock (an OFD lock, as ours is) until told
// to let go.
class LockHolder {
 public:
  // Returns once the child has the lock. The child sends a byte through ready_ after locking, then
  // sleeps in a read on release_ until Release writes there. The file is opened after the fork, so
  // the lock belongs to an open file description that only the child has, and it goes when the
  // child ends.
  explicit LockHolder(const std::string& path) {
    // Close-on-exec: the program under test must not hold them open.
    if (pipe2(ready_, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(path.c_str(), O_RDWR);
      // The braces matter: a start and a length of 0 make the lock cover the whole file, however
      // long it grows, and the OFD commands require l_pid to be 0.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      // The child leaves through _exit, which runs no exit handlers and flushes no buffers; those
      // are copies of the test program's and must not act a second time.
      if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &lock) != 0) _exit(1);
      char byte = 'x';
      if (write(ready_[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(1);
      _exit(0);
    }
    char byte = 0;
    held_ = read(ready_[0], &byte, 1) == 1;
  }
  ~LockHolder() { Release(); }
  bool held() const { return held_; }
  // May be called early by a test and again by the destructor; pid_ is set to -1 at the end, so
  // the second call does nothing. When it returns the child has been waited for, so the lock is
  // certainly gone.
  void Release() {
    if (pid_ <= 0) return;
    const char byte = 'x';
    // This process keeps its own copy of the reading end until the closes below, so the write
    // raises no SIGPIPE even if the child has already ended.
    [[maybe_unused]] const ssize_t told = write(release_[1], &byte, 1);
    waitpid(pid_, nullptr, 0);
    close(release_[1]);
    close(ready_[0]);
    close(ready_[1]);
    close(release_[0]);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  bool held_ = false;
};

// A file of /proc, or nothing once the process it tells of has gone.
std::string ProcText(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  close(fd);
  return text;
}

// Whether a run of the program, a child of this test, has the record open
// and sleeps between two tries of its lock: it has met the lock held. Read
// from /proc, so that a run that never got that far cannot pass for one
// that waits.
bool ARunWaitsOnTheLock(const std::string& record) {
  namespace fs = std::filesystem;
  const fs::path binary = fs::canonical(kBinary);
  const fs::path file = fs::canonical(record);
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
    std::istringstream children(ProcText(task.path() / "children"));
    for (std::string pid; children >> pid;) {
      const fs::path process = fs::path("/proc") / pid;
      if (fs::read_symlink(process / "exe", error) != binary) continue;
      const std::string syscall = ProcText(process / "syscall");
      if (!syscall.starts_with(std::to_string(SYS_clock_nanosleep) + " ")) continue;
      for (const fs::directory_entry& fd : fs::directory_iterator(process / "fd", error)) {
        if (fs::read_symlink(fd.path(), error) == file) return true;
      }
    }
  }
  return false;
}

// Waits, up to well inside the lock's patience, until a run waits on the lock.
bool WaitUntilARunWaitsOnTheLock(const std::string& record) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!ARunWaitsOnTheLock(record)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(CommandLine, ASetWaitsForTheLockOfAnotherProgramThenCompletes) {
  WriteWholeFile(Path(), kStored);
  LockHolder holder(Path());
  ASSERT_TRUE(holder.held());
  ChildOptions options;
  options.arguments = {"--printer=EPSON"};
  options.directory = dir.path();
  ChildProcess set(kBinary, options);
  ASSERT_TRUE(WaitUntilARunWaitsOnTheLock(Path())) << "it waits for the lock";
  EXPECT_FALSE(set.Ended()) << "and has not given up";
  EXPECT_EQ(ReadWholeFile(Path()), kStored) << "and writes nothing meanwhile";
  holder.Release();
  const ChildResult result = set.Wait();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("C:\\DATA\\", "720x348", "EPSON"));
}

// A writer in the middle of its change may hold bytes that are about to be
// put back: readers wait for it, as a setter does.
TEST_F(CommandLine, ReadersWaitForAWriterToFinish) {
  WriteWholeFile(Path(), kStored);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--show"}, {"--check", "--printer=IBM"}}) {
    SCOPED_TRACE(arguments[0]);
    LockHolder holder(Path());
    ASSERT_TRUE(holder.held());
    ChildOptions options;
    options.arguments = arguments;
    options.directory = dir.path();
    ChildProcess reader(kBinary, options);
    ASSERT_TRUE(WaitUntilARunWaitsOnTheLock(Path())) << "it waits for the writer";
    EXPECT_FALSE(reader.Ended()) << "and has not given up";
    holder.Release();
    const ChildResult result = reader.Wait();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, arguments[0] == "--show" ? kStoredLines : "");
  }
}

TEST_F(CommandLine, ALockNeverReleasedEndsTheSetWithAnError) {
  WriteWholeFile(Path(), kStored);
  LockHolder holder(Path());
  ASSERT_TRUE(holder.held());
  // The holder lives until the test ends, so the program has to give up by itself. Only a lower
  // bound of four seconds is set on the wait, which lets a slow machine pass.
  const auto start = std::chrono::steady_clock::now();
  const ChildResult result = Run({"--printer=EPSON"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "kestrova-install: CONFIG.KST: in use by another program (error 75 at 211)\n");
  EXPECT_GE(waited, std::chrono::seconds(4));
  EXPECT_EQ(ReadWholeFile(Path()), kStored);
}

// A current directory deeper than PATH_MAX: the JSON still names the file
// by its absolute path.
TEST_F(CommandLine, TheJsonFileIsAbsoluteInADirectoryDeeperThanPathMax) {
  const std::string name(100, 'd');
  // The script goes down one level at a time because no single system call takes a path this long.
  // Each level adds 101 characters, so fifty add 5050. Status 9 tells a failure of the script's
  // own steps from one of the program's.
  std::string script = "cd \"$1\" || exit 9; for i in $(seq 50); do mkdir " + name + " && cd -P " +
                       name + " || exit 9; done; exec \"$2\" --show --json";
  ChildOptions options;
  // These become $0, $1 and $2 in the script. The directory is made canonical because the expected
  // text is compared exactly, and a symbolic link in the temporary path would otherwise spell it
  // differently.
  options.arguments = {"-c", script, "sh", std::filesystem::canonical(dir.path()), kBinary};
  const ChildResult result = RunChild("/bin/sh", options);
  std::string deep = std::filesystem::canonical(dir.path()).string();
  for (int i = 0; i < 50; ++i) deep += "/" + name;
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
  RunChild("/bin/rm", {{"-rf", dir.File(name)}});  // deeper than the test's own removal reaches
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"file\":\"" + deep +
                            "/CONFIG.KST\",\"exists\":false,\"data_dir\":\"A:\\\\\","
                            "\"display\":\"640x200\",\"printer\":\"EPSON\"}\n");
}

// Preloading the shim gives the binary a file system of another kind.
std::vector<std::string> ShimEnvironment(const std::string& setting) {
  // Setting is one NAME=value entry that tells the shim what to do. The last entry is for builds
  // with AddressSanitizer, which otherwise refuses to start when a preloaded library comes before
  // its own runtime.
  return {"PATH=/usr/bin:/bin", std::string("LD_PRELOAD=") + KESTROVA_FILE_SYSTEM_SHIM, setting,
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// Some network and FUSE file systems keep no record locks. Reading needs
// none there; a write still stops, with the system's own reason.
TEST_F(CommandLine, WithoutRecordLocksReadingGoesOnAndWritingStops) {
  for (const int error : {ENOLCK, EOPNOTSUPP, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    WriteWholeFile(Path(), kStored);
    // Built anew for each error, because the last row holds the system's text for it. The third
    // row asks for the printer already stored, so it must succeed without a lock, while the fourth
    // needs to write and must stop.
    const ExpectedRun expected[] = {
        {{"--show"}, 0, kStoredLines, ""},
        {{"--check", "--printer=EPSON"}, 3, "", ""},
        {{"--printer=IBM"}, 0, "", ""},  // nothing to change
        {{"--printer=EPSON"},
         1,
         "",
         "kestrova-install: CONFIG.KST: " + std::string(std::strerror(error)) +
             " (error 51 at 235)\n"},
    };
    for (const ExpectedRun& e : expected) {
      ChildOptions options;
      options.arguments = e.arguments;
      options.directory = dir.path();
      options.environment = ShimEnvironment("KESTROVA_SHIM_LOCK_ERROR=" + std::to_string(error));
      const ChildResult result = RunChild(kBinary, options);
      EXPECT_EQ(result.exit_status, e.status) << e.arguments.back();
      EXPECT_EQ(result.out, e.out);
      EXPECT_EQ(result.err, e.err);
    }
    EXPECT_EQ(ReadWholeFile(Path()), kStored);
  }
}

// A link that fills the whole buffer may have been cut: it is not followed
// to wherever its first bytes lead.
TEST_F(CommandLine, ALinkThatFillsTheBufferIsNotTakenAsWhole) {
  // The target is a good record under a short name, so status 0 here would mean that the link had
  // been followed.
  WriteWholeFile(dir.File("real"), kStored);
  ASSERT_EQ(symlink("real", Path().c_str()), 0);
  ChildOptions options;
  options.arguments = {"--show"};
  options.directory = dir.path();
  options.environment = ShimEnvironment("KESTROVA_SHIM_LONG_LINKS=1");
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: File name too long (error 76 at 226)\n");
}

// Two setters of different settings at once, round after round: the lock
// around read, compare and write keeps both changes every time.
TEST_F(CommandLine, ConcurrentSetsOfTwoSettingsBothSurvive) {
  WriteWholeFile(Path(), kStored);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string data_dir = round % 2 == 0 ? "C:\\EVEN\\" : "C:\\ODD\\";
    const std::string printer = round % 2 == 0 ? "EPSON" : "IBM";
    ChildOptions first;
    first.arguments = {"--data-dir=" + data_dir};
    first.directory = dir.path();
    ChildOptions second;
    second.arguments = {"--printer=" + printer};
    second.directory = dir.path();
    ChildProcess a(kBinary, first);
    ChildProcess b(kBinary, second);
    // Both are waited for before anything is checked, so the file is read when neither can still
    // write to it.
    const ChildResult result_a = a.Wait();
    const ChildResult result_b = b.Wait();
    ASSERT_EQ(result_a.exit_status, 0) << result_a.err;
    ASSERT_EQ(result_b.exit_status, 0) << result_b.err;
    ASSERT_EQ(ReadWholeFile(Path()), RecordBytes(data_dir, "720x348", printer));
  }
}

// The same where neither finds the file: one creates it, the other finds
// it made and sets its setting there.
TEST_F(CommandLine, ConcurrentSetsOnAMissingFileBothSurvive) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Puts the missing file back in place as the starting point of each round; in the first there
    // is nothing to remove, and the failure does not matter.
    unlink(Path().c_str());
    ChildOptions first;
    first.arguments = {"--display=640x480"};
    first.directory = dir.path();
    ChildOptions second;
    second.arguments = {"--printer=IBM"};
    second.directory = dir.path();
    ChildProcess a(kBinary, first);
    ChildProcess b(kBinary, second);
    const ChildResult result_a = a.Wait();
    const ChildResult result_b = b.Wait();
    ASSERT_EQ(result_a.exit_status, 0) << result_a.err;
    ASSERT_EQ(result_b.exit_status, 0) << result_b.err;
    // Neither command names the data directory, so it gets its default, A:\. A setter that wrote
    // over the other's new file from the defaults would leave 640x200 or EPSON here.
    ASSERT_EQ(ReadWholeFile(Path()), RecordBytes("A:\\", "640x480", "IBM"));
  }
}
}  // namespace

namespace {
// A JSON reader recovers the very bytes of the file's path, whatever they
// are: those that are no UTF-8 never read as the characters of valid UTF-8.
TEST_F(CommandLine, TheJsonFileGivesBackThePathsBytes) {
  if (!FileExists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to read the JSON with";
  const std::string base = std::filesystem::canonical(dir.path()).string() + "/";
  // The names come in pairs that a careless writer would confuse: FF FE is not valid UTF-8, while
  // C3 BF C3 BE is the UTF-8 for the characters U+00FF and U+00FE. The same holds for 9B alone and
  // C2 9B. The last name has a backslash, a quotation mark and a control byte.
  for (const std::string name : {"\xff\xfe", "\xc3\xbf\xc3\xbe", "\xc2\x9b", "\x9b", "a\\\"\x01"}) {
    SCOPED_TRACE(Hex(name));
    const std::string directory = base + name;
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    const ChildResult result = Run({"-C", directory, "--show", "--json"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string json = dir.File("out.json");
    WriteWholeFile(json, result.out);
    ChildOptions options;
    // os.fsencode turns a lone surrogate such as U+DCFF back into the byte FF and encodes other
    // characters as usual, so the path's bytes come back only if the program wrote its stray bytes
    // in that form.
    options.arguments = {"-c",
                         "import json, os, sys\n"
                         "print(os.fsencode(json.load(open(sys.argv[1], encoding='utf-8'))"
                         "['file']).hex())\n",
                         json};
    const ChildResult read = RunChild("/usr/bin/python3", options);
    EXPECT_EQ(read.out, Hex(directory + "/CONFIG.KST") + "\n") << result.out << read.err;
  }
}

// Without record locks a set stops before it writes; a file it made for
// the record goes again, so the failed command leaves nothing behind.
TEST_F(CommandLine, ASetThatFailsTakesAwayTheFileItMade) {
  ChildOptions options;
  options.arguments = {"--printer=IBM"};
  options.directory = dir.path();
  options.environment = ShimEnvironment("KESTROVA_SHIM_LOCK_ERROR=" + std::to_string(ENOLCK));
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: " + std::string(std::strerror(ENOLCK)) +
                            " (error 51 at 235)\n");
  EXPECT_FALSE(FileExists(Path()));
  // A file that was there stays, as it was.
  WriteWholeFile(Path(), "");
  // The same command fails again, but now the file was there before it. An empty file must survive
  // too, so having no bytes cannot be the sign by which the program knows a file as its own.
  EXPECT_EQ(RunChild(kBinary, options).exit_status, 1);
  EXPECT_TRUE(FileExists(Path()));
  EXPECT_EQ(ReadWholeFile(Path()), "");
}

// Memory runs out once the record is on the disk: the set was made, and
// says so as any other set does.
TEST_F(CommandLine, MemoryRunningOutAfterTheRecordIsSyncedFailsNothing) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator comes first, not a preload";
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "a stored record" : "no file");
    // The first pass leaves a record behind, so the second needs it removed to start without a
    // file.
    unlink(Path().c_str());
    if (existed) WriteWholeFile(Path(), kStored);
    ChildOptions options;
    options.arguments = {"--json", "--printer=EPSON"};
    options.directory = dir.path();
    options.environment = {"PATH=/usr/bin:/bin",
                           std::string("LD_PRELOAD=") + KESTROVA_MEMORY_FULL_PRELOAD,
                           "KESTROVA_MEMORY_FULL_AFTER_SYNC=1"};
    const ChildResult result = RunChild(kBinary, options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // True in both passes. Without a file, EPSON is the default anyway, but creating the record
    // counts as a change.
    EXPECT_NE(result.out.find("\"changed\":true"), std::string::npos) << result.out;
    EXPECT_EQ(ReadWholeFile(Path()), existed ? RecordBytes("C:\\DATA\\", "720x348", "EPSON")
                                             : RecordBytes("A:\\", "640x200", "EPSON"));
  }
}

// The name to be made is taken by another user's link just before the
// create: the create makes nothing through it, and the look again refuses it.
TEST_F(CommandLine, ALinkPlantedJustBeforeTheCreateIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  TempDir elsewhere;
  WriteWholeFile(elsewhere.File("secret"), kStored);
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  ChildOptions options;
  options.arguments = {"--printer=EPSON"};
  options.directory = dir.path();
  // No link exists when the program starts. The shim is told its target here and its owner in the
  // next entry.
  options.environment = ShimEnvironment("KESTROVA_SHIM_PLANT_LINK=" + elsewhere.File("secret"));
  options.environment.emplace_back("KESTROVA_SHIM_PLANT_OWNER=65534");
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "kestrova-install: CONFIG.KST: a symbolic link planted by another user (error 75 at "
            "214)\n");
  EXPECT_EQ(ReadWholeFile(elsewhere.File("secret")), kStored);
}

// The user-side link rules, as an ordinary user meets them (and as root).
class LinksForAUser : public CommandLine {
 protected:
  // When the tests are not run by root, uid stays -1 and binary stays the built program, so the
  // runs are made by the user of the tests. Skipping here skips the body of each test in this
  // class.
  void SetUp() override {
    if (geteuid() != 0) return;  // the user is the one running the tests
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "running as root and there is no user nobody";
    uid = static_cast<int>(nobody->pw_uid);
    binary = copies.Add(kBinary);
  }
  // The program as the ordinary user.
  ChildResult RunAsUser(const std::vector<std::string>& arguments, int as = -2) {
    ChildOptions options;
    options.arguments = arguments;
    options.directory = "/";
    options.uid = as == -2 ? uid : as;
    return RunChild(as == -1 ? kBinary : binary, options);
  }
  // A directory and a file in it, both the user's; the file's path.
  std::string UsersFile(const TempDir& own) const {
    EXPECT_EQ(chmod(own.path().c_str(), 0755), 0);
    GiveToUser(own.path());
    WriteWholeFile(own.File("real"), kStored);
    GiveToUser(own.File("real"));
    return own.File("real");
  }
  // Made by root, then given to the user.
  void GiveToUser(const std::string& path) const {
    if (uid >= 0) {
      ASSERT_EQ(lchown(path.c_str(), uid, uid), 0);
    }
  }

  int uid = -1;
  SharedCopies copies;
  std::string binary = kBinary;
};

// A chain of links as long as the kernel follows works; one more is a loop.
TEST_F(LinksForAUser, AChainOf40LinksIsFollowedAndOf41Refused_Unprivileged) {
  for (const int as : {0, 1}) {
    for (const int chain : {40, 41}) {
      SCOPED_TRACE(std::to_string(chain) + (as == 0 ? " links, the user" : " links, root"));
      TempDir here;
      ASSERT_EQ(chmod(here.path().c_str(), 0755), 0);
      GiveToUser(here.path());
      WriteWholeFile(here.File("real"), kStored);
      GiveToUser(here.File("real"));
      std::string next = "real";
      // Built from the far end, so each link points to a name that already exists. For a chain of
      // 40 the loop makes l39, which points to real, down to l1, and CONFIG.KST pointing to l1 is
      // the fortieth.
      for (int i = chain - 1; i >= 1; --i) {
        const std::string name = "l" + std::to_string(i);
        ASSERT_EQ(symlink(next.c_str(), here.File(name).c_str()), 0);
        GiveToUser(here.File(name));
        next = name;
      }
      ASSERT_EQ(symlink(next.c_str(), here.File("CONFIG.KST").c_str()), 0);
      GiveToUser(here.File("CONFIG.KST"));
      // The loop's 0 and 1 are turned into the values RunAsUser knows: -2 for the ordinary user
      // and -1 for whoever runs the tests.
      const ChildResult result = RunAsUser({"-C", here.path(), "--show"}, as == 0 ? -2 : -1);
      if (chain == 40) {
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, kStoredLines);
      } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.err, "kestrova-install: " + here.path() +
                                  "/CONFIG.KST: Too many levels of symbolic links (error 76 at "
                                  "225)\n");
      }
    }
  }
}

// Root's directory and root's link are the system's own: the user follows
// root's link to his own file there as he would his own.
TEST_F(LinksForAUser, RootsOwnLinkInRootsDirectoryIsFollowed_Unprivileged) {
  if (uid < 0) GTEST_SKIP() << "needs root to make root's link for another user";
  TempDir roots;
  ASSERT_EQ(chmod(roots.path().c_str(), 0755), 0);
  TempDir own;
  ASSERT_EQ(symlink(UsersFile(own).c_str(), roots.File("CONFIG.KST").c_str()), 0);
  const ChildResult shown = RunAsUser({"-C", roots.path(), "--show"});
  EXPECT_EQ(shown.exit_status, 0) << shown.err;
  EXPECT_EQ(shown.out, kStoredLines);
  const ChildResult set = RunAsUser({"-C", roots.path(), "--printer=EPSON"});
  EXPECT_EQ(set.exit_status, 0) << set.err;
  // Reading the target rather than the link shows that the set wrote through it and did not put a
  // new file in its place.
  EXPECT_EQ(ReadWholeFile(own.File("real")), RecordBytes("C:\\DATA\\", "720x348", "EPSON"));
}

// In a directory every user may write, an ordinary user follows his own
// link and the directory owner's, and refuses a third user's.
TEST_F(LinksForAUser, InASharedDirectoryOnlyTheUsersAndTheOwnersLinksAreFollowed_Unprivileged) {
  if (uid < 0) GTEST_SKIP() << "needs root to make links of three users";
  TempDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  TempDir own;
  // The -1 stands for the ordinary user, whose number is known only at run time. 0 is root, who
  // made the shared directory and so owns it, and 12345 is neither of the two.
  const std::pair<int, int> cases[] = {{-1, 0}, {0, 0}, {12345, 1}};  // whose link, status
  for (const auto& [owner, status] : cases) {
    SCOPED_TRACE("a link of uid " + std::to_string(owner == -1 ? uid : owner));
    // Writes the stored record afresh, as the round before may have changed the printer to EPSON;
    // a refused set could not be told from a successful one otherwise.
    UsersFile(own);
    const std::string link = shared.File("CONFIG.KST");
    // The name must be free for symlink. In the first round there is nothing to remove.
    unlink(link.c_str());
    ASSERT_EQ(symlink(own.File("real").c_str(), link.c_str()), 0);
    if (owner == -1) {
      GiveToUser(link);
    } else {
      ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
    }
    const ChildResult result = RunAsUser({"-C", shared.path(), "--printer=EPSON"});
    EXPECT_EQ(result.exit_status, status) << result.err;
    // For the third user's link the target must still hold the stored record, so the refusal has
    // to come before any write.
    EXPECT_EQ(ReadWholeFile(own.File("real")),
              status == 0 ? RecordBytes("C:\\DATA\\", "720x348", "EPSON") : kStored);
    if (status != 0) {
      EXPECT_EQ(result.err, "kestrova-install: " + link +
                                ": a symbolic link planted by another user (error 75 at 214)\n");
    }
  }
}
}  // namespace

namespace {
struct FileAttributes {
  unsigned mode;
  uid_t owner;
  gid_t group;
  bool operator==(const FileAttributes&) const = default;
};

FileAttributes AttributesOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return {static_cast<unsigned>(status.st_mode & 07777), status.st_uid, status.st_gid};
}

void PrintTo(const FileAttributes& a, std::ostream* out) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", a.mode);
  *out << mode << " " << a.owner << ":" << a.group;
}

// A set's owner, group and mode: what the record has afterwards, the status,
// and that its bytes were written only where a setting changed them.
struct AttributeCase {
  const char* name;
  std::optional<unsigned> mode_before;  // none: no record
  std::vector<std::string> arguments;
  int status;
  std::optional<unsigned> mode_after;  // none: as before
  std::string err = {};
  bool written = false;
};

TEST_F(CommandLine, OwnerGroupAndModeAreGivenToTheRecord) {
  const AttributeCase cases[] = {
      {"an octal mode", 0644, {"--mode=0600"}, 0, 0600},
      {"three digits", 0644, {"--mode=660"}, 0, 0660},
      {"symbolic clauses", 0600, {"--mode=u=rw,g=r,o="}, 0, 0640},
      {"symbolic additions", 0600, {"--mode=go+r"}, 0, 0644},
      {"a copy of the user's bits", 0640, {"--mode=g=u"}, 0, 0660},
      {"the mode it has", 0644, {"--mode=0644"}, 0, std::nullopt},
      {"a check of another mode", 0644, {"--check", "--mode=0600"}, 3, std::nullopt},
      {"a check of the mode it has", 0644, {"--check", "--mode=u=rw,go=r"}, 0, std::nullopt},
      {"a check of a setting and the mode it has",
       0644,
       {"--check", "--mode=0644", "--printer=EPSON"},
       3,
       std::nullopt},
      {"a setting and a mode", 0644, {"--mode=0600", "--printer=EPSON"}, 0, 0600, "", true},
      {"a new record", std::nullopt, {"--mode=0600"}, 0, 0600, "", true},
      {"a mode made read-only, then a setting",
       0644,
       {"--mode=0444", "--printer=EPSON"},
       0,
       0444,
       "",
       true},
      {"a read-only record made writable again", 0444, {"--mode=0644"}, 0, 0644},
      {"no such mode",
       0644,
       {"--mode=u=rwq"},
       2,
       std::nullopt,
       "kestrova-install: invalid value 'u=rwq' for --mode: allowed are an octal mode such as "
       "0644 and chmod's symbolic modes such as u=rw,g=r,o=\n"},
      {"an octal mode too large", 0644, {"--mode=17777"}, 2, std::nullopt, "", false},
      {"no such user",
       0644,
       {"--owner=no-such-user-kst", "--mode=0600"},
       2,
       std::nullopt,
       "kestrova-install: invalid value 'no-such-user-kst' for --owner: no such user\n"},
      {"no such group",
       0644,
       {"--group=no-such-group-kst"},
       2,
       std::nullopt,
       "kestrova-install: invalid value 'no-such-group-kst' for --group: no such group\n"},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(Path().c_str());
    if (c.mode_before) {
      WriteWholeFile(Path(), kStored);
      ASSERT_EQ(chmod(Path().c_str(), *c.mode_before), 0);
      SetOldTime();
    }
    const ChildResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    if (c.status != 2 || !c.err.empty()) {
      EXPECT_EQ(result.err, c.err);
    }
    if (!c.mode_before && c.status != 0) {
      EXPECT_FALSE(FileExists(Path()));
      continue;
    }
    EXPECT_EQ(AttributesOf(Path()).mode, c.mode_after.value_or(c.mode_before.value_or(0)));
    if (c.mode_before && !c.written) {
      EXPECT_EQ(ReadWholeFile(Path()), kStored);
      EXPECT_EQ(ModificationTime(), kOldTime) << "the bytes not written";
    }
  }
}

// What the JSON report says of a change of mode alone, and of one that
// changes nothing.
TEST_F(CommandLine, TheJsonReportTellsTheAttributesBeforeAndAfter) {
  WriteWholeFile(Path(), kStored);
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  const FileAttributes was = AttributesOf(Path());
  const std::string ids =
      "\"uid\":" + std::to_string(was.owner) + ",\"gid\":" + std::to_string(was.group);
  const ChildResult changed = Run({"--json", "--mode=0600"});
  ASSERT_EQ(changed.exit_status, 0) << changed.err;
  EXPECT_NE(changed.out.find("\"printer\":\"IBM\",\"mode\":\"0600\"," + ids), std::string::npos)
      << changed.out;
  EXPECT_NE(changed.out.find("\"changed\":true"), std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("\"printer\":\"IBM\",\"mode\":\"0644\"," + ids), std::string::npos)
      << "the previous mode: " << changed.out;
  const ChildResult again = Run({"--json", "--mode=0600"});
  EXPECT_NE(again.out.find("\"changed\":false"), std::string::npos) << again.out;
  const ChildResult shown = Run({"--json", "--show"});
  EXPECT_NE(shown.out.find("\"mode\":\"0600\"," + ids), std::string::npos) << shown.out;
}

// The owner and group, by name and by number, and the change of owner
// that would take a set-group-ID bit away put back by the mode given.
TEST_F(CommandLine, OwnerAndGroupByNameAndNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  WriteWholeFile(Path(), kStored);
  ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
  const ChildResult by_name = Run({"--owner=nobody", "--mode=02664"});
  ASSERT_EQ(by_name.exit_status, 0) << by_name.err;
  EXPECT_EQ(AttributesOf(Path()), (FileAttributes{02664, nobody->pw_uid, 0}));
  const ChildResult by_number =
      Run({"--owner=0", "--group=" + std::to_string(nobody->pw_gid), "--mode=02664"});
  ASSERT_EQ(by_number.exit_status, 0) << by_number.err;
  EXPECT_EQ(AttributesOf(Path()), (FileAttributes{02664, 0, nobody->pw_gid}));
  EXPECT_EQ(ReadWholeFile(Path()), kStored);
}

// A second name of root's own file, given in the directory of the user the
// record is being set up for: the mode is never given to it.
TEST_F(CommandLine, NoAttributeGoesToASecondNameOfAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's directory";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  WriteWholeFile(dir.File("secret"), kStored);
  ASSERT_EQ(chmod(dir.File("secret").c_str(), 0600), 0);
  TempDir his;
  ASSERT_EQ(chown(his.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(link(dir.File("secret").c_str(), his.File("CONFIG.KST").c_str()), 0);
  for (const char* mode : {"--mode=0664", "--owner=nobody"}) {
    SCOPED_TRACE(mode);
    const ChildResult result = Run({"-C", his.path(), mode});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "kestrova-install: " + his.File("CONFIG.KST") +
                              ": a hard link in another user's directory to a file he does not "
                              "own (error 75 at 214)\n");
    EXPECT_EQ(AttributesOf(dir.File("secret")), (FileAttributes{0600, 0, 0}));
  }
}
}  // namespace

namespace {
// A file only root may read, in root's own directory (0755).
std::string RootOnlySecret(const TempDir& dir) {
  EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string secret = dir.File("secret");
  WriteWholeFile(secret, kStored);
  EXPECT_EQ(chmod(secret.c_str(), 0600), 0);
  return secret;
}

// His directory (0755), holding his record and his link `swap` to the
// secret, as a service account sets up the swap of the two names.
void GiveRecordAndSwapLink(const TempDir& his, const passwd& user, const std::string& secret) {
  ASSERT_EQ(chmod(his.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(his.path().c_str(), user.pw_uid, user.pw_gid), 0);
  WriteWholeFile(his.File("CONFIG.KST"), kStored);
  ASSERT_EQ(chown(his.File("CONFIG.KST").c_str(), user.pw_uid, user.pw_gid), 0);
  ASSERT_EQ(symlink(secret.c_str(), his.File("swap").c_str()), 0);
  ASSERT_EQ(lchown(his.File("swap").c_str(), user.pw_uid, user.pw_gid), 0);
}

// The account that owns the directory, as an attacker: a process of his
// that swaps CONFIG.KST and a link of his to root's secret, again and
// again, each swap one atomic exchange of the two names.
class NameSwapper {
 public:
  NameSwapper(const std::string& directory, uid_t uid, gid_t gid) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(1);
    const int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    for (;;) renameat2(at, "CONFIG.KST", at, "swap", RENAME_EXCHANGE);
  }
  ~NameSwapper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

 private:
  pid_t pid_ = -1;
};

// The old way, for the proof that the race is there to be lost: look at
// the name, then give the mode to the name, with a pause between as long
// as the work a module does between the two.
bool LooksThenChangesTheName(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  return chmod(path.c_str(), 0664) == 0;
}
}  // namespace

// Root sets up a record in a directory a service account owns, with a mode
// and an owner, while that account swaps the record's name with a link to
// a root-only secret: the secret's mode and owner never change. The same
// race against a look at the name followed by a chmod of the name loses.
TEST_F(CommandLine, AttributesNeverReachAFileSwappedInForTheRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's directory";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  const std::string secret = RootOnlySecret(dir);
  const FileAttributes secret_was = AttributesOf(secret);
  TempDir his;
  ASSERT_NO_FATAL_FAILURE(GiveRecordAndSwapLink(his, *nobody, secret));
  const NameSwapper swapper(his.path(), nobody->pw_uid, nobody->pw_gid);
  ASSERT_TRUE(WaitUntil(
      [&] {
        struct stat status {};
        return lstat(his.File("CONFIG.KST").c_str(), &status) == 0 && S_ISLNK(status.st_mode);
      },
      10s))
      << "the swapper never started";
  // Bounded by time, not tries: a busy machine may leave the swapper
  // unscheduled for a while.
  const bool lost = WaitUntil(
      [&] {
        return LooksThenChangesTheName(his.File("CONFIG.KST")) &&
               AttributesOf(secret) != secret_was;
      },
      20s);
  EXPECT_TRUE(lost) << "the swapper never won against a look and a chmod by name";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  int applied = 0;
  for (int run = 0; run < 300; ++run) {
    const ChildResult result =
        Run({"-C", his.path(), "--mode=0664", "--owner=" + std::to_string(nobody->pw_uid)});
    ASSERT_EQ(AttributesOf(secret), secret_was) << "run " << run << ": " << result.err;
    ASSERT_NE(result.exit_status, -1) << result.err;
    applied += result.exit_status == 0;
  }
  EXPECT_GT(applied, 0) << "no run of the 300 set the record up";
}

namespace {
ino_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

// The lines of the shim's log, in order.
std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = FileExists(path) ? ReadWholeFile(path) : "";
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::ptrdiff_t LastAt(const std::vector<std::string>& lines, const std::string& line) {
  const auto found = std::find(lines.rbegin(), lines.rend(), line);
  return found == lines.rend() ? -1 : std::distance(found, lines.rend()) - 1;
}
}  // namespace

// The real binary's writes and syncs as the system sees them: the record
// is synced after its last write, and a new record's directory after that,
// so that a set reported done lasts a power cut.
TEST_F(CommandLine, ASetSyncsTheRecordAfterItsWriteAndANewNamesDirectory) {
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "an existing record" : "a new record");
    unlink(Path().c_str());
    if (existed) WriteWholeFile(Path(), kStored);
    const std::string log = dir.File("sync.log");
    unlink(log.c_str());
    ChildOptions options;
    options.arguments = {"--printer=EPSON"};
    options.directory = dir.path();
    options.environment = ShimEnvironment("KESTROVA_SHIM_SYNC_LOG=" + log);
    const ChildResult result = RunChild(kBinary, options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::vector<std::string> lines = LogLines(log);
    const std::string record = std::to_string(InodeOf(Path()));
    const std::ptrdiff_t written = LastAt(lines, "write " + record);
    ASSERT_GE(written, 0) << "the record was written";
    EXPECT_GT(LastAt(lines, "fsync " + record), written) << "synced after its write";
    const std::ptrdiff_t directory_synced =
        LastAt(lines, "fsync directory " + std::to_string(InodeOf(dir.path())));
    if (existed) {
      EXPECT_EQ(directory_synced, -1) << "no new name to sync";
    } else {
      EXPECT_GT(directory_synced, written) << "the new name synced in its directory";
    }
  }
}

// A sync that meets a bad disk: the set fails with the system's reason,
// and the old record is put back.
TEST_F(CommandLine, ASyncThatFailsIsReportedAndTheOldRecordPutBack) {
  WriteWholeFile(Path(), kStored);
  ChildOptions options;
  options.arguments = {"--printer=EPSON"};
  options.directory = dir.path();
  options.environment = ShimEnvironment("KESTROVA_SHIM_SYNC_ERROR=" + std::to_string(EIO));
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: Input/output error (error 72 at 208)\n");
  EXPECT_EQ(ReadWholeFile(Path()), kStored);
}

namespace {
// fs.protected_hardlinks off for as long as this lives, as the kernel's
// default and many containers have it; put back as it was on every way out.
class HardLinksUnprotected {
 public:
  HardLinksUnprotected() {
    std::FILE* setting = std::fopen(kPath, "r+");
    if (setting == nullptr) return;
    was_ = std::fgetc(setting);
    std::rewind(setting);
    set_ = std::fputc('0', setting) != EOF;
    set_ = std::fclose(setting) == 0 && set_;
  }
  ~HardLinksUnprotected() {
    if (!set_) return;
    if (std::FILE* setting = std::fopen(kPath, "w")) {
      std::fputc(was_, setting);
      std::fclose(setting);
    }
  }
  HardLinksUnprotected(const HardLinksUnprotected&) = delete;
  HardLinksUnprotected& operator=(const HardLinksUnprotected&) = delete;
  bool set() const { return set_; }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/protected_hardlinks";
  int was_ = '1';
  bool set_ = false;
};

// A second name made by the user, as he makes it: true when it was made.
bool LinkAsUser(uid_t uid, gid_t gid, const std::string& from, const std::string& to) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
    _exit(link(from.c_str(), to.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}
}  // namespace

// Root's own link to a root-only file, given a second name by another user
// in his own directory and in a sticky one everyone may write: root reads
// nothing through it and writes nothing into it.
TEST_F(CommandLine, RootsLinkGivenASecondNameByAnotherUserIsHisLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own the link and set the sysctl";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  const std::string secret = RootOnlySecret(dir);
  ASSERT_EQ(symlink(secret.c_str(), dir.File("link").c_str()), 0);
  TempDir his;
  ASSERT_EQ(chmod(his.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(his.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  TempDir sticky;
  ASSERT_EQ(chmod(sticky.path().c_str(), 01777), 0);
  {
    const HardLinksUnprotected unprotected;
    if (!unprotected.set()) GTEST_SKIP() << "fs.protected_hardlinks cannot be set here";
    for (const TempDir* where : {&his, &sticky}) {
      ASSERT_TRUE(
          LinkAsUser(nobody->pw_uid, nobody->pw_gid, dir.File("link"), where->File("CONFIG.KST")));
    }
  }
  const std::string refusals[] = {
      ": a symbolic link in another user's directory to a file he does not own (error 75 at "
      "214)\n",
      ": a symbolic link with a second name in a directory others can write (error 75 at 214)\n"};
  int at = 0;
  for (const TempDir* where : {&his, &sticky}) {
    for (const char* argument : {"--show", "--printer=EPSON", "--mode=0666"}) {
      SCOPED_TRACE(where->path() + " " + argument);
      const ChildResult result = Run({"-C", where->path(), argument});
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "kestrova-install: " + where->File("CONFIG.KST") + refusals[at]);
    }
    ++at;
  }
  EXPECT_EQ(ReadWholeFile(secret), kStored);
  EXPECT_EQ(AttributesOf(secret), (FileAttributes{0600, 0, 0}));
}

// A record no one may write, as root and as an ordinary user, at each door
// that writes it: stopped with error 75 where it is opened, the file as it
// was; reading it still works.
TEST_F(LinksForAUser, ARecordNoOneMayWriteIsReadOnlyToEveryUser_Unprivileged) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  WriteWholeFile(Path(), kStored);
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  SetOldTime();
  const std::string refused =
      "kestrova-install: " + Path() + ": Permission denied (error 75 at 216)\n";
  for (const int as : {-1, 0}) {  // root where the tests run as root; then the user
    SCOPED_TRACE(as == -1 ? "as the one running the tests" : "as the user");
    const int who = as == -1 ? -1 : -2;
    const ChildResult set = RunAsUser({"-C", dir.path(), "--printer=EPSON"}, who);
    EXPECT_EQ(set.exit_status, 1);
    EXPECT_EQ(set.err, refused);
    const ChildResult lines = RunAsUser({"-C", dir.path(), "--line-mode"}, who);
    EXPECT_EQ(lines.exit_status, 1);
    EXPECT_NE(lines.out.find("Error 75  at pgm-ctr: 216"), std::string::npos) << lines.out;
    EXPECT_NE(lines.err.find(refused), std::string::npos) << lines.err;
    const ChildResult shown = RunAsUser({"-C", dir.path(), "--show"}, who);
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_EQ(shown.out, kStoredLines);
    EXPECT_EQ(ReadWholeFile(Path()), kStored);
    EXPECT_EQ(ModificationTime(), kOldTime);
  }
}

// A file system with no free inode: the record cannot be created, which is
// error 75 (no room for the name), not a damaged medium's 72.
TEST_F(CommandLine, NoRoomForTheRecordsNameIsError75) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  const std::string mounted = dir.File("full");
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "nr_inodes=1,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mounted};
  const ChildResult result = Run({"-C", mounted, "--printer=IBM"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: " + mounted +
                            "/CONFIG.KST: No space left on device (error 75 at 202)\n");
  EXPECT_FALSE(FileExists(mounted + "/CONFIG.KST"));
}

// A -C longer than PATH_MAX, relative and absolute, of nested directories:
// followed from inside, a piece at a time, as the record's walk goes.
TEST_F(CommandLine, ADirectoryLongerThanPathMaxIsFollowedFromInside) {
  const std::string name(99, 'n');
  const std::string script = "cd \"$1\" && for i in $(seq 48); do mkdir " + name + " && cd -P " +
                             name + " || exit 9; done";
  ChildOptions options;
  options.arguments = {"-c", script, "sh", dir.path()};
  ASSERT_EQ(RunChild("/bin/sh", options).exit_status, 0);
  std::string relative = name;
  for (int i = 1; i < 48; ++i) relative += "/" + name;
  ASSERT_GT(relative.size(), static_cast<std::size_t>(PATH_MAX));
  const std::string absolute = std::filesystem::canonical(dir.path()).string() + "//" + relative;
  for (const std::string& given : {relative, absolute + "/"}) {
    SCOPED_TRACE(given.substr(0, 20));
    const ChildResult set = Run({"-C", given, "--printer=IBM"});
    EXPECT_EQ(set.exit_status, 0) << set.err.substr(0, 200);
    const ChildResult shown = Run({"-C", given, "--show"});
    EXPECT_EQ(shown.exit_status, 0) << shown.err.substr(0, 200);
    EXPECT_EQ(shown.out, "data_dir=A:\\\ndisplay=640x200\nprinter=IBM\n");
    const ChildResult missing = Run({"-C", given + "/none", "--show"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_TRUE(missing.err.ends_with("/none: No such file or directory\n"))
        << missing.err.substr(missing.err.size() > 100 ? missing.err.size() - 100 : 0);
  }
  RunChild("/bin/rm", {{"-rf", dir.File(name)}});  // deeper than the test's own removal reaches
}

namespace {
// The names in the directory that look like a backup of CONFIG.KST.
std::vector<std::string> BackupsIn(const TempDir& where) {
  const std::regex backup(R"(CONFIG\.KST\.\d+\.\d{4}-\d\d-\d\d@\d\d:\d\d:\d\d~)");
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(where.path())) {
    const std::string name = entry.path().filename().string();
    if (std::regex_match(name, backup)) found.push_back(name);
  }
  return found;
}
}  // namespace

// A set with --backup copies the file as it was, whole, beside it and with
// its mode, before it writes; a set that writes nothing, or makes the
// record, or only checks, copies nothing.
TEST_F(CommandLine, ABackupIsTheFileAsItWasBesideIt) {
  const std::string longer = kStored + "and what follows";
  WriteWholeFile(Path(), longer);
  ASSERT_EQ(chmod(Path().c_str(), 0640), 0);
  const ChildResult set = Run({"--json", "--backup", "--printer=EPSON"});
  ASSERT_EQ(set.exit_status, 0) << set.err;
  const std::vector<std::string> made = BackupsIn(dir);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(ReadWholeFile(dir.File(made[0])), longer);
  EXPECT_EQ(AttributesOf(dir.File(made[0])).mode, 0640u);
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  EXPECT_TRUE(set.out.ends_with(",\"backup_file\":\"" + canonical + "/" + made[0] + "\"}\n"))
      << set.out;
  EXPECT_EQ(ReadWholeFile(Path()).substr(0, 42), RecordBytes("C:\\DATA\\", "720x348", "EPSON"));
  const std::vector<std::vector<std::string>> no_copy = {
      {"--backup", "--printer=EPSON"},           // nothing to write
      {"--backup", "--mode=0600"},               // the bytes stay
      {"--backup", "--check", "--printer=IBM"},  // only a check
  };
  for (const auto& arguments : no_copy) {
    SCOPED_TRACE(arguments[1]);
    const ChildResult result = Run(arguments);
    EXPECT_NE(result.exit_status, 1) << result.err;
    EXPECT_EQ(BackupsIn(dir).size(), 1u);
  }
  TempDir fresh;
  ASSERT_EQ(Run({"-C", fresh.path(), "--backup", "--printer=IBM"}).exit_status, 0);
  EXPECT_TRUE(BackupsIn(fresh).empty()) << "a new record has no old self to copy";
  const ChildResult alone = Run({"--backup"});
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.err,
            "kestrova-install: --backup needs --data-dir, --display, --printer, --owner, --group "
            "or --mode\n" +
                kTryHelp);
}

namespace {
// chattr's flag on a directory for as long as this lives, taken off again
// on every way out.
class ImmutableDirectory {
 public:
  explicit ImmutableDirectory(std::string path) : path_(std::move(path)) {
    set_ = RunChild("/usr/bin/chattr", {{"+i", path_}}).exit_status == 0;
  }
  ~ImmutableDirectory() {
    if (set_) RunChild("/usr/bin/chattr", {{"-i", path_}});
  }
  ImmutableDirectory(const ImmutableDirectory&) = delete;
  ImmutableDirectory& operator=(const ImmutableDirectory&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

// The one backup in the directory, or "" when there is none or more.
std::string TheBackupIn(const TempDir& where) {
  const std::vector<std::string> made = BackupsIn(where);
  return made.size() == 1 ? where.File(made[0]) : "";
}
}  // namespace

// A user who may write the record may give it any mode, set-user-ID on a
// copy of a program included: root's backup of it is his, with its
// permission bits only, never a set-user-ID program of root's.
TEST_F(CommandLine, ABackupBelongsToTheRecordsOwnerWithItsPermissionBitsOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to back up another user's record";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  const std::pair<unsigned, unsigned> cases[] = {
      {06755, 0755}, {04700, 0700}, {02640, 0640}, {01644, 0644}, {0600, 0600}};
  for (const auto& [record_mode, backup_mode] : cases) {
    SCOPED_TRACE((std::ostringstream() << std::oct << record_mode).str());
    TempDir his;
    ASSERT_EQ(chmod(his.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(his.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string record = his.File("CONFIG.KST");
    WriteWholeFile(record, kStored + "#!/bin/sh\n");
    ASSERT_EQ(chown(record.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chmod(record.c_str(), record_mode), 0);
    const ChildResult set = Run({"-C", his.path(), "--backup", "--printer=EPSON"});
    ASSERT_EQ(set.exit_status, 0) << set.err;
    const std::string backup = TheBackupIn(his);
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(AttributesOf(backup), (FileAttributes{backup_mode, nobody->pw_uid, nobody->pw_gid}));
    EXPECT_EQ(ReadWholeFile(backup), kStored + "#!/bin/sh\n");
  }
}

namespace {
// Another user trying, again and again, to open a name for writing and for
// reading; what he got, when he got it, comes back through a pipe.
class OpensAsUser {
 public:
  OpensAsUser(const std::string& path, uid_t uid, gid_t gid) {
    if (pipe(pipe_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      close(pipe_[1]);
      return;
    }
    close(pipe_[0]);
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(1);
    if (write(pipe_[1], "r", 1) != 1) _exit(1);  // running
    for (int tries = 0;; ++tries) {
      const int fd = open(path.c_str(), (tries % 2 == 0 ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
      if (fd >= 0 && write(pipe_[1], "g", 1) == 1) _exit(0);
    }
  }
  ~OpensAsUser() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pipe_[0] >= 0) close(pipe_[0]);
  }
  OpensAsUser(const OpensAsUser&) = delete;
  OpensAsUser& operator=(const OpensAsUser&) = delete;
  bool Running() {
    char c = 0;
    return pid_ > 0 && read(pipe_[0], &c, 1) == 1 && c == 'r';
  }
  // True once he has had a descriptor of it.
  bool Got() {
    pollfd ready{pipe_[0], POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

 private:
  int pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The umask for as long as this lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : was_(umask(mask)) {}
  ~Umask() { umask(was_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t was_;
};
}  // namespace

// A new record is its maker's alone from the moment it is made until it
// has the mode asked: another user opening its name again and again while
// root makes it with --mode=0600, under a umask that lets everyone in,
// never gets it open.
TEST_F(CommandLine, ANewRecordIsNeverOpenToOthersBeforeItHasTheModeAsked) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to race another user";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  OpensAsUser grabber(Path(), nobody->pw_uid, nobody->pw_gid);
  ASSERT_TRUE(grabber.Running());
  const Umask open_to_all(0);
  for (int run = 0; run < 300 && !grabber.Got(); ++run) {
    unlink(Path().c_str());
    const ChildResult set = Run({"--mode=0600", "--printer=IBM"});
    ASSERT_EQ(set.exit_status, 0) << set.err;
  }
  EXPECT_FALSE(grabber.Got()) << "another user had the new record open";
  EXPECT_EQ(AttributesOf(Path()).mode, 0600u);
}

// A set that fails, whatever stops it, leaves the record's owner and mode
// as they were: a read-only record whose mode asked keeps it read-only,
// and a backup that cannot be made.
TEST_F(CommandLine, ASetThatFailsLeavesTheOwnerAndModeAsTheyWere) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  struct Case {
    const char* name;
    unsigned mode;
    std::vector<std::string> arguments;
    std::string err;
    bool immutable;
  };
  const Case cases[] = {
      {"a read-only record and a mode that keeps it so",
       0444,
       {"--owner=nobody", "--mode=a+x", "--data-dir=Q"},
       "Permission denied (error 75 at 216)",
       false},
      {"a backup the directory takes no name for",
       0644,
       {"--mode=0600", "--owner=nobody", "--data-dir=X", "--backup"},
       "Operation not permitted (error 75 at 239)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(Path().c_str());
    WriteWholeFile(Path(), kStored);
    ASSERT_EQ(chmod(Path().c_str(), c.mode), 0);
    SetOldTime();
    ChildResult result;
    {
      const ImmutableDirectory fixed(dir.path());
      if (c.immutable && !fixed.set()) GTEST_SKIP() << "chattr +i does not work here";
      result = Run(c.arguments);
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "kestrova-install: CONFIG.KST: " + c.err + "\n");
    EXPECT_EQ(AttributesOf(Path()), (FileAttributes{c.mode, 0, 0}));
    EXPECT_EQ(ReadWholeFile(Path()), kStored);
    EXPECT_EQ(ModificationTime(), kOldTime);
  }
  ASSERT_EQ(chmod(Path().c_str(), 0444), 0);
  const ChildResult writable = Run({"--mode=0644", "--data-dir=Q"});
  EXPECT_EQ(writable.exit_status, 0) << "a mode that makes it writable again: " << writable.err;
  EXPECT_EQ(ReadWholeFile(Path()).substr(0, 2), "Q\\");
}

// Attributes alone never touch the bytes, of an empty record or a short one.
TEST_F(CommandLine, AttributesAloneNeverWriteTheRecordsBytes) {
  struct Case {
    std::string bytes;
    unsigned mode_before;
    const char* mode;
    unsigned mode_after;
  };
  const Case cases[] = {
      {"", 0644, "--mode=0600", 0600},
      {"C:\\TENBYTE", 0644, "--mode=0600", 0600},
      {"", 0444, "--mode=u+s", 04444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " on " + std::to_string(c.bytes.size()) + " bytes");
    unlink(Path().c_str());
    WriteWholeFile(Path(), c.bytes);
    ASSERT_EQ(chmod(Path().c_str(), c.mode_before), 0);
    SetOldTime();
    const ChildResult set = Run({"--json", c.mode});
    EXPECT_EQ(set.exit_status, 0) << set.err;
    EXPECT_NE(set.out.find("\"changed\":true"), std::string::npos) << set.out;
    EXPECT_EQ(ReadWholeFile(Path()), c.bytes);
    EXPECT_EQ(ModificationTime(), kOldTime);
    EXPECT_EQ(AttributesOf(Path()).mode, c.mode_after);
  }
}

// A mode bit the system drops without a word (set-group-ID for a group the
// owner is not in) is a failure, not a mode reported as given.
TEST_F(LinksForAUser, AModeBitTheSystemDropsFailsTheSet_Unprivileged) {
  if (uid < 0) GTEST_SKIP() << "needs root to give the user's record another group";
  TempDir own;
  ASSERT_EQ(chmod(own.path().c_str(), 0755), 0);
  GiveToUser(own.path());
  const std::string record = own.File("CONFIG.KST");
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"--mode=g+s"}, {"--mode=g+s", "--printer=EPSON"}}) {
    SCOPED_TRACE(asked.size() == 1 ? "the mode alone" : "with a setting");
    WriteWholeFile(record, kStored);
    ASSERT_EQ(lchown(record.c_str(), uid, 0), 0);
    ASSERT_EQ(chmod(record.c_str(), 0644), 0);
    std::vector<std::string> arguments = {"-C", own.path()};
    arguments.insert(arguments.end(), asked.begin(), asked.end());
    const ChildResult set = RunAsUser(arguments);
    EXPECT_EQ(set.exit_status, 1);
    EXPECT_EQ(set.err, "kestrova-install: " + record +
                           ": the system gave it mode 0644, not 2644 as asked, so its old mode "
                           "was put back (error 75 at 245)\n");
    EXPECT_EQ(AttributesOf(record), (FileAttributes{0644, static_cast<uid_t>(uid), 0}));
    EXPECT_EQ(ReadWholeFile(record), kStored);
  }
}

// A backup cut short (here by the file-size limit, as by a full disk)
// leaves nothing under a backup's name, and the record as it was.
TEST_F(CommandLine, ABackupThatFailsLeavesNoPartOfItself) {
  const std::string longer = kStored + std::string(100000, 'x');
  WriteWholeFile(Path(), longer);
  ChildOptions options;
  options.arguments = {"--backup", "--printer=EPSON"};
  options.directory = dir.path();
  options.file_size_limit = 50000;
  const ChildResult result = RunChild(kBinary, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(
      std::regex_match(result.err, std::regex(R"(kestrova-install: CONFIG\.KST\.\d+\.)"
                                              R"(\S+~: File too large \(error 72 at 242\)\n)")))
      << result.err;
  EXPECT_TRUE(BackupsIn(dir).empty());
  EXPECT_EQ(ReadWholeFile(Path()), longer);
}

// A record made long and sparse by whoever may write it: its backup keeps
// the holes, taking no more room on the disk than the record, with the
// same bytes and the same length, a hole at its end included.
TEST_F(CommandLine, ABackupOfASparseRecordKeepsItsHoles) {
  constexpr off_t kLength = off_t{200} << 20;
  constexpr off_t kMiddle = off_t{100} << 20;
  WriteWholeFile(Path(), kStored);
  {
    const int fd = open(Path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "middle", 6, kMiddle), 6);
    ASSERT_EQ(ftruncate(fd, kLength), 0);
    close(fd);
  }
  const ChildResult set = Run({"--backup", "--printer=EPSON"});
  ASSERT_EQ(set.exit_status, 0) << set.err;
  const std::string backup = TheBackupIn(dir);
  ASSERT_FALSE(backup.empty());
  struct stat record {};
  struct stat copy {};
  ASSERT_EQ(stat(Path().c_str(), &record), 0);
  ASSERT_EQ(stat(backup.c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, kLength);
  EXPECT_LE(copy.st_blocks, record.st_blocks + 64) << "holes written out as zeros";
  const int fd = open(backup.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string head(42, '\0');
  std::string middle(8, '\0');
  EXPECT_EQ(pread(fd, head.data(), head.size(), 0), 42);
  EXPECT_EQ(pread(fd, middle.data(), middle.size(), kMiddle - 1), 8);
  close(fd);
  EXPECT_EQ(head, kStored);
  EXPECT_EQ(middle, std::string("\0middle\0", 8));
}

// A newline or another control byte in a path is shown as \xNN in the one
// line a failure is said in, at every door: the set, the directory that is
// not there, and the line dialogue.
TEST_F(CommandLine, ControlBytesOfAPathAreShownEscapedInTheOneLineOfAFailure) {
  const std::string odd = dir.File("nl\nx\x1b");
  const std::string shown = dir.File("nl\\x0Ax\\x1B");
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((odd + "/CONFIG.KST").c_str(), 0755), 0);
  const std::string refused = "kestrova-install: " + shown +
                              "/CONFIG.KST: Is a directory (error "
                              "75 at 201)\n";
  const ExpectedRun runs[] = {
      {{"-C", odd, "--printer=IBM"}, 1, "", refused},
      {{"-C", odd + "/no\nne", "--show"},
       1,
       "",
       "kestrova-install: " + shown + "/no\\x0Ane: No such file or directory\n"},
  };
  for (const ExpectedRun& run : runs) {
    SCOPED_TRACE(run.arguments[1]);
    const ChildResult result = Run(run.arguments);
    EXPECT_EQ(result.exit_status, run.status);
    EXPECT_EQ(result.out, run.out);
    EXPECT_EQ(result.err, run.err);
  }
  const ChildResult lines = Run({"-C", odd, "--line-mode"});
  EXPECT_EQ(lines.exit_status, 1);
  EXPECT_NE(lines.err.find(refused), std::string::npos) << lines.err;
}

// A backup cut short by a signal that ends the program: the copy is taken
// away, the record stays as it was, and the program still ends by the
// signal, as its parent expects.
TEST_F(CommandLine, ABackupCutShortByASignalLeavesNoPartOfItself) {
  const std::string longer = kStored + std::string(std::size_t{4} << 20, 'x');
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    WriteWholeFile(Path(), longer);
    ChildOptions options;
    options.arguments = {"--backup", "--printer=EPSON"};
    options.directory = dir.path();
    options.environment = ShimEnvironment("KESTROVA_SHIM_SLOW_WRITES=20");
    ChildProcess child(kBinary, options);
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::string backup = TheBackupIn(dir);
          struct stat status {};
          return !backup.empty() && stat(backup.c_str(), &status) == 0 && status.st_size > 0;
        },
        10s))
        << "the copy never started";
    child.Signal(signal_number);
    const ChildResult result = child.Wait();
    EXPECT_EQ(result.signal_number, signal_number) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(BackupsIn(dir).empty());
    EXPECT_EQ(ReadWholeFile(Path()), longer);
  }
}

// Root sets a record with a backup in a directory a service account owns,
// while that account swaps the record's name with a link: a set that fails
// after its copy was made leaves no copy behind.
TEST_F(CommandLine, ASetThatFailsUnderASwapLeavesNoBackup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's directory";
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody on this machine";
  const std::string secret = RootOnlySecret(dir);
  TempDir his;
  ASSERT_NO_FATAL_FAILURE(GiveRecordAndSwapLink(his, *nobody, secret));
  const NameSwapper swapper(his.path(), nobody->pw_uid, nobody->pw_gid);
  int failed = 0;
  for (int run = 0; run < 300; ++run) {
    const std::size_t before = BackupsIn(his).size();
    const ChildResult result =
        Run({"-C", his.path(), run % 2 == 0 ? "--printer=EPSON" : "--printer=IBM", "--owner=root",
             "--mode=0666", "--backup", "--json"});
    ASSERT_NE(result.exit_status, -1) << result.err;
    if (result.exit_status == 0) continue;
    ++failed;
    ASSERT_EQ(BackupsIn(his).size(), before) << "run " << run << ": " << result.err;
  }
  if (failed == 0) GTEST_SKIP() << "the swapper never made a set fail";
}

// A full disk under the copy names the copy, the file that had no room.
TEST_F(CommandLine, NoRoomForTheBackupNamesTheBackup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  const std::string mounted = dir.File("small");
  ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
  if (mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mounted};
  const std::string record = mounted + "/CONFIG.KST";
  const std::string longer = kStored + std::string(std::size_t{700} * 1024, 'x');
  WriteWholeFile(record, longer);
  const ChildResult result = Run({"-C", mounted, "--printer=EPSON", "--backup"});
  EXPECT_EQ(result.exit_status, 1);
  const std::regex names_the_copy("kestrova-install: " + mounted +
                                  R"(/CONFIG\.KST\.\d+\.\S+~: No space left on device )"
                                  R"(\(error 72 at 242\)\n)");
  EXPECT_TRUE(std::regex_match(result.err, names_the_copy)) << result.err;
  EXPECT_EQ(ReadWholeFile(record), longer);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mounted),
                          std::filesystem::directory_iterator()),
            1);
}

namespace {
// The set run under a tracer that holds every sync back for 1.5 s, its
// process number left in `pid_file`.
ChildOptions WithSlowSyncs(const std::string& pid_file, const std::string& directory,
                           const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.arguments = {"-f",
                       "-o",
                       "/dev/null",
                       "-e",
                       "inject=fsync,fdatasync:delay_exit=1500000",
                       "/bin/sh",
                       "-c",
                       R"(echo $$ >"$0" && exec "$@")",
                       pid_file,
                       kBinary};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.directory = directory;
  return options;
}

pid_t PidIn(const std::string& pid_file) {
  return static_cast<pid_t>(std::stol(ReadWholeFile(pid_file)));
}
}  // namespace

// A termination signal while the set is still only making its copy ends it
// with nothing changed and no copy; one that comes once the record is being
// changed lets the set finish and report, as a set that was made.
TEST_F(CommandLine, ASignalBeforeTheCommitEndsTheSetAndAfterItWaitsForTheReport) {
  if (KESTROVA_SANITIZED) GTEST_SKIP() << "LeakSanitizer does not run under strace";
  const std::string strace = FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "no strace to slow the syncs with";
  const std::string pid_file = dir.File("pid");
  struct Case {
    const char* name;
    bool after_the_commit;
  };
  for (const Case c :
       {Case{"during the backup's sync", false}, Case{"during the record's sync", true}}) {
    SCOPED_TRACE(c.name);
    for (const std::string& backup : BackupsIn(dir)) unlink(dir.File(backup).c_str());
    unlink(pid_file.c_str());
    WriteWholeFile(Path(), kStored);
    ASSERT_EQ(chmod(Path().c_str(), 0644), 0);
    ChildProcess child(strace,
                       WithSlowSyncs(pid_file, dir.path(),
                                     {"--printer=EPSON", "--mode=0640", "--backup", "--json"}));
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (c.after_the_commit) return ReadWholeFile(Path()) != kStored;
          const std::vector<std::string> made = BackupsIn(dir);
          struct stat status {};
          return made.size() == 1 && stat(dir.File(made[0]).c_str(), &status) == 0 &&
                 status.st_size == static_cast<off_t>(kStored.size());
        },
        10s))
        << "the set never got there";
    ASSERT_TRUE(WaitUntil([&] { return FileExists(pid_file); }, 10s));
    ASSERT_EQ(kill(PidIn(pid_file), SIGTERM), 0);
    const ChildResult result = child.Wait();
    if (c.after_the_commit) {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      EXPECT_NE(result.out.find("\"EPSON\""), std::string::npos) << result.out;
      EXPECT_EQ(BackupsIn(dir).size(), 1u);
      EXPECT_EQ(AttributesOf(Path()).mode, 0640u);
    } else {
      EXPECT_EQ(result.signal_number, SIGTERM) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(BackupsIn(dir).empty());
      EXPECT_EQ(ReadWholeFile(Path()), kStored);
      EXPECT_EQ(AttributesOf(Path()).mode, 0644u);
    }
    EXPECT_EQ(result.err, "");
  }
}
