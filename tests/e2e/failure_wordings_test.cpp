// Each failure is told in one line of one wording, whichever door the run
// takes: a set, a show, the questions line by line, or the form without a
// terminal. The real binary, run as a script runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {
const std::string kBinary = KESTROVA_BINARY;

// The doors, after any -C option.
const std::vector<std::vector<std::string>> kDoors = {
    {"--show"}, {"--printer=IBM"}, {"--check", "--printer=IBM"}, {"--line-mode"}, {}};

std::string Said(const std::vector<std::string>& arguments) {
  std::string said;
  for (const std::string& argument : arguments) said += " " + argument;
  return said.empty() ? " (the form)" : said;
}

// Through the shell, which runs the program in a directory it has just
// removed: the program's current directory is gone before it starts.
ChildResult RunInRemovedDirectory(const TempDir& dir, const std::vector<std::string>& arguments) {
  ChildOptions options;
  options.directory = dir.path();
  options.arguments = {"-c", R"(mkdir gone && cd gone && rmdir ../gone && exec "$0" "$@")",
                       kBinary};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  return RunChild("/bin/sh", options);
}

TEST(FailureWordings, ADirectoryThatIsNotThereIsOneLineThroughEveryDoor) {
  for (const std::vector<std::string>& door : kDoors) {
    SCOPED_TRACE(Said(door));
    TempDir dir;
    {
      std::vector<std::string> arguments = {"-C", "no-such-dir"};
      arguments.insert(arguments.end(), door.begin(), door.end());
      ChildOptions options;
      options.directory = dir.path();
      options.arguments = arguments;
      const ChildResult result = RunChild(kBinary, options);
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "kestrova-install: no-such-dir: No such file or directory\n");
    }
    // The current directory removed: the same failure, in the same words,
    // and no defaults shown for a record that cannot be there.
    const ChildResult result = RunInRemovedDirectory(dir, door);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kestrova-install: .: No such file or directory\n");
  }
}

// Output that cannot be written ends every printing door in one wording.
TEST(FailureWordings, AFullStandardOutputIsOneLineForEveryPrint) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  for (const char* printing :
       {"--show", "--show --json", "--help", "--version", "--printer=IBM --json"}) {
    SCOPED_TRACE(printing);
    TempDir dir;
    ChildOptions options;
    options.directory = dir.path();
    options.arguments = {"-c", std::string("exec \"$0\" ") + printing + " >/dev/full", kBinary};
    const ChildResult result = RunChild("/bin/sh", options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "kestrova-install: standard output: No space left on device\n");
  }
}
}  // namespace
