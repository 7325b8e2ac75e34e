// Every file call of a whole run fails in turn: the error shown, its place,
// and the file afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "installer/installer.h"
#include "installer/unattended.h"
#include "tests/support/console_harness.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"

namespace {
const std::string kOld = "C:\\OLD\\" + std::string(23, ' ') + "720x348IBM  " + "tail bytes";
const std::string kNew = "D:\\" + std::string(27, ' ') + "720x348IBM  " + "tail bytes";
// What a run writes into a file it created.
const std::string kNewFromEmpty = "D:\\" + std::string(27, ' ') + "640x200EPSON";

struct RunOutcome {
  std::optional<ProgramStop> stop;
  std::string file;  // what CONFIG.KST holds afterwards; "(none)" when it does not exist
  std::string report;
  std::size_t open_descriptors = 0;
};

// One whole run that changes the directory and confirms.
RunOutcome RunWith(FaultyFileSystem& files, const std::optional<std::string>& before) {
  TempDir dir;
  const std::string path = dir.File("CONFIG.KST");
  if (before) WriteWholeFile(path, *before);
  ConsoleHarness h;
  h.terminal.Press(keys::kDelete);
  h.terminal.Type("d:");
  for (int i = 0; i < 4; ++i) h.terminal.Press(keys::kEnter);
  RunOutcome run;
  run.stop = ConsoleHarness::StopOf([&] {
    return Installer(h.console, {files, h.clock, h.interrupts}, path).Run();
  });
  run.file = FileExists(path) ? ReadWholeFile(path) : "(none)";
  for (int row = 1; row <= 25; ++row) {
    const std::string text = h.terminal.shown.RowText(row);
    if (text.rfind("Error", 0) == 0) run.report = text.substr(0, text.find_last_not_of(' ') + 2);
  }
  run.open_descriptors = files.open_descriptors();
  return run;
}

struct FaultCase {
  FileOp op;
  int nth;  // which call of that operation
  Fault fault;
  bool file_exists;
  std::string report;  // "" when the run must complete
};

// At start-up the record file looks at each name of the path, opens,
// checks what it opened, and reads under a shared lock (one position, one
// read); at the commit it locks, checks where the name leads, takes a
// snapshot (status, position, read), then positions and writes.
const FaultCase kCases[] = {
    {FileOp::kStatPath, 1, {EIO}, true, "Error 72  at pgm-ctr: 222 "},
    {FileOp::kStatPath, 1, {ENOMEM}, true, "Error 7  at pgm-ctr: 222 "},
    {FileOp::kStatPath, 1, {EACCES}, true, "Error 75  at pgm-ctr: 222 "},
    {FileOp::kStatPath, 1, {EINTR}, true, ""},
    {FileOp::kOpenStep, 1, {EIO}, true, "Error 72  at pgm-ctr: 223 "},
    {FileOp::kOpenStep, 2, {EACCES}, true, "Error 75  at pgm-ctr: 224 "},
    {FileOp::kOpenStep, 3, {ENOMEM}, false, "Error 7  at pgm-ctr: 224 "},
    {FileOp::kOpenStep, 1, {EINTR}, false, ""},
    {FileOp::kOpenDirectory, 1, {EACCES}, false, "Error 75  at pgm-ctr: 221 "},
    {FileOp::kOpenDirectory, 1, {EINTR}, false, ""},
    {FileOp::kOpen, 1, {EACCES}, true, "Error 75  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EPERM}, true, "Error 75  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EISDIR}, true, "Error 75  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EROFS}, true, "Error 70  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EMFILE}, true, "Error 67  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {ENFILE}, true, "Error 67  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {ENOMEM}, true, "Error 7  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EIO}, true, "Error 72  at pgm-ctr: 216 "},
    {FileOp::kOpen, 1, {EINTR}, true, ""},
    {FileOp::kCreateNew, 1, {EACCES}, false, "Error 75  at pgm-ctr: 202 "},
    {FileOp::kCreateNew, 1, {EROFS}, false, "Error 70  at pgm-ctr: 202 "},
    {FileOp::kCreateNew, 1, {ENOENT}, false, "Error 76  at pgm-ctr: 202 "},
    {FileOp::kCreateNew, 1, {EMFILE}, false, "Error 67  at pgm-ctr: 202 "},
    {FileOp::kCreateNew, 1, {ENOSPC}, false, "Error 75  at pgm-ctr: 202 "},
    {FileOp::kCreateNew, 1, {EINTR}, false, ""},
    {FileOp::kStatOpen, 1, {EIO}, true, "Error 72  at pgm-ctr: 219 "},
    {FileOp::kStatOpen, 1, {ENOMEM}, true, "Error 7  at pgm-ctr: 219 "},
    // Another file under the name between the look and the open.
    {FileOp::kStatOpen, 1, {0, false, true}, true, "Error 75  at pgm-ctr: 220 "},
    {FileOp::kStatOpen, 2, {EIO}, true, "Error 72  at pgm-ctr: 228 "},
    {FileOp::kPosition, 1, {EIO}, true, "Error 72  at pgm-ctr: 204 "},
    {FileOp::kPosition, 1, {EINTR}, true, ""},
    {FileOp::kRead, 1, {EIO}, true, "Error 72  at pgm-ctr: 205 "},
    {FileOp::kRead, 1, {EISDIR}, true, "Error 75  at pgm-ctr: 205 "},
    {FileOp::kRead, 1, {ENOMEM}, true, "Error 7  at pgm-ctr: 205 "},
    {FileOp::kRead, 1, {EINTR}, true, ""},
    // A lock held by another program is tried again; a file system without
    // locks lets the reader go on and stops the writer.
    {FileOp::kLock, 1, {EAGAIN}, true, ""},
    {FileOp::kLock, 1, {ENOLCK}, true, "Error 51  at pgm-ctr: 235 "},
    {FileOp::kLock, 1, {EOPNOTSUPP}, true, "Error 51  at pgm-ctr: 235 "},
    {FileOp::kLock, 1, {ENOMEM}, true, "Error 7  at pgm-ctr: 235 "},
    {FileOp::kLock, 1, {EINTR}, true, ""},
    {FileOp::kLockShared, 1, {EACCES}, true, ""},
    {FileOp::kLockShared, 1, {ENOLCK}, true, ""},
    {FileOp::kLockShared, 1, {EINVAL}, true, ""},
    {FileOp::kLockShared, 1, {EINTR}, true, ""},
    // At the commit the name leads nowhere, or to another file.
    {FileOp::kStatTarget, 1, {ENOENT}, true, "Error 75  at pgm-ctr: 210 "},
    {FileOp::kStatTarget, 1, {ENOENT}, false, "Error 75  at pgm-ctr: 210 "},
    {FileOp::kStatTarget, 1, {0, false, true}, true, "Error 75  at pgm-ctr: 210 "},
    {FileOp::kStatOpen, 3, {EIO}, true, "Error 72  at pgm-ctr: 231 "},
    {FileOp::kPosition, 2, {EIO}, true, "Error 72  at pgm-ctr: 229 "},
    {FileOp::kRead, 2, {EIO}, true, "Error 72  at pgm-ctr: 230 "},
    {FileOp::kPosition, 3, {EIO}, true, "Error 72  at pgm-ctr: 206 "},
    {FileOp::kWrite, 1, {EIO}, true, "Error 72  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {ENOSPC}, true, "Error 72  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {EFBIG}, true, "Error 72  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {EROFS}, true, "Error 70  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {EACCES}, true, "Error 75  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {0, true}, true, "Error 72  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {0, true}, false, "Error 72  at pgm-ctr: 207 "},
    {FileOp::kWrite, 1, {EINTR}, true, ""},
    {FileOp::kSync, 1, {EIO}, true, "Error 72  at pgm-ctr: 208 "},
    {FileOp::kSync, 1, {ENOSPC}, true, "Error 72  at pgm-ctr: 208 "},
    {FileOp::kSync, 1, {EROFS}, false, "Error 70  at pgm-ctr: 208 "},
    {FileOp::kSync, 1, {EINTR}, true, ""},
    {FileOp::kSyncDirectory, 1, {EIO}, false, "Error 72  at pgm-ctr: 213 "},
    {FileOp::kSyncDirectory, 1, {EINTR}, false, ""},
    {FileOp::kClose, 1, {EIO}, true, "Error 72  at pgm-ctr: 209 "},
    {FileOp::kClose, 1, {EINTR}, true, ""},
};

TEST(FileFaults, EachFailureShowsItsNumberAndPlaceAndKeepsTheFile) {
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.report.empty() ? "a retried interruption" : c.report);
    FaultyFileSystem files;
    files.FailNth(c.op, c.nth, c.fault);
    const std::optional<std::string> before = c.file_exists ? std::optional(kOld) : std::nullopt;
    const RunOutcome run = RunWith(files, before);
    ASSERT_TRUE(run.stop);
    EXPECT_TRUE(files.fault_happened());
    EXPECT_EQ(run.report, c.report);
    EXPECT_EQ(run.stop->exit_status, c.report.empty() ? 0 : 1);
    EXPECT_EQ(run.open_descriptors, 0u) << "the file is closed on every way out";
    const std::string old_content = c.file_exists ? kOld : "";
    const std::string new_content = c.file_exists ? kNew : kNewFromEmpty;
    std::string expected = old_content;
    if (c.report.empty() || c.op == FileOp::kClose || c.op == FileOp::kSyncDirectory) {
      expected = new_content;  // written and synced before these
    } else if (!c.file_exists && (c.op == FileOp::kCreateNew || c.op == FileOp::kOpenStep ||
                                  c.op == FileOp::kOpenDirectory)) {
      expected = "(none)";
    }
    EXPECT_EQ(run.file, expected);
  }
}

using RunOf = std::function<RunOutcome(FaultyFileSystem&, const std::optional<std::string>&)>;
// What must hold after a run: whether the file existed, and the fault.
using CheckOf = std::function<void(const RunOutcome&, bool, const Fault&)>;

// For N = 1, 2, 3 ... the Nth file call of a run fails, with each kind of
// failure in turn, until a run makes fewer calls than N; the file there
// beforehand or not. Every run ends, and leaves no descriptor open.
void FailEveryCallInTurn(const std::vector<Fault>& kinds, int fewest_calls, const RunOf& run_with,
                         const CheckOf& check) {
  for (const bool existed : {true, false}) {
    for (const Fault& fault : kinds) {
      for (int n = 1;; ++n) {
        FaultyFileSystem files;
        files.FailNth(std::nullopt, n, fault);
        const RunOutcome run = run_with(files, existed ? std::optional(kOld) : std::nullopt);
        if (!files.fault_happened()) {
          EXPECT_GT(n, fewest_calls) << "a run makes at least this many calls";
          break;
        }
        SCOPED_TRACE("call " + std::to_string(n) + ", errno " + std::to_string(fault.error) +
                     (existed ? "" : ", no file"));
        ASSERT_TRUE(run.stop);
        EXPECT_EQ(run.open_descriptors, 0u);
        check(run, existed, fault);
      }
    }
  }
}

// After every run of the form the file holds its old bytes and length or
// the whole new record.
TEST(FileFaults, FailingEveryCallInTurnNeverLeavesATornRecord) {
  FailEveryCallInTurn({{EIO}, {ENOSPC}, {0, true}, {EINTR}, {EROFS}}, 5, RunWith,
                      [](const RunOutcome& run, bool existed, const Fault& /*fault*/) {
                        const std::string old_content = existed ? kOld : "";
                        const std::string new_content = existed ? kNew : kNewFromEmpty;
                        const bool whole = run.file == old_content || run.file == new_content ||
                                           (!existed && run.file == "(none)");
                        EXPECT_TRUE(whole) << "torn file: [" << run.file << "]";
                        EXPECT_EQ(run.stop->exit_status == 1, !run.report.empty());
                      });
}
}  // namespace

namespace {
// One set from the command line, as the program runs it without a terminal.
RunOutcome SetWith(FaultyFileSystem& files, const std::optional<std::string>& before) {
  TempDir dir;
  const std::string path = dir.File("CONFIG.KST");
  if (before) WriteWholeFile(path, *before);
  ConsoleHarness h;
  CommandLineRecordFrame frame;
  SettingChanges changes;
  changes.data_dir = "D:\\";
  RunOutcome run;
  run.stop = ConsoleHarness::StopOf([&] {
    SetRecord({files, h.clock, h.interrupts}, frame, path, changes, false);
    throw ProgramStop{0, 0, ""};
  });
  run.file = FileExists(path) ? ReadWholeFile(path) : "(none)";
  run.open_descriptors = files.open_descriptors();
  return run;
}

// The same countdown over a set: after every run the file holds its old
// bytes and length or the whole new record, and a file the set made is gone
// again when the set failed before its record was on the disk.
TEST(FileFaults, FailingEveryCallOfASetInTurnNeverLeavesATornRecord) {
  FailEveryCallInTurn({{EIO}, {ENOSPC}, {EACCES}, {EINTR}, {0, true}}, 10, SetWith,
                      [](const RunOutcome& run, bool existed, const Fault& fault) {
                        const std::string old_content = existed ? kOld : "(none)";
                        const std::string new_content = existed ? kNew : kNewFromEmpty;
                        const bool failed = run.stop->exit_status != 0;
                        EXPECT_TRUE(run.file == old_content || run.file == new_content)
                            << "torn file: [" << run.file << "]";
                        if (!failed) {
                          EXPECT_EQ(run.file, new_content);
                        }
                        if (fault.error == EINTR) {
                          EXPECT_FALSE(failed) << run.stop->message;
                        }
                      });
}
}  // namespace
