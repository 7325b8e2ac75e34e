// Another program holds the record's lock while the form or the line
// dialogue waits for it: Ctrl+C and Ctrl+Z act there as anywhere else,
// without waiting for the lock's deadline.
#include <fcntl.h>
#include <unistd.h>

#include "tests/e2e/end_to_end.h"

namespace {
// A classic fcntl lock on the whole record, as another program takes it;
// given up when this goes.
class AnotherProgramsLock {
 public:
  explicit AnotherProgramsLock(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~AnotherProgramsLock() {
    if (fd_ >= 0) close(fd_);
  }
  AnotherProgramsLock(const AnotherProgramsLock&) = delete;
  AnotherProgramsLock& operator=(const AnotherProgramsLock&) = delete;

  bool Take() { return Set(F_WRLCK); }
  bool GiveUp() { return Set(F_UNLCK); }

 private:
  bool Set(short type) const {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fd_ >= 0 && fcntl(fd_, F_SETLK, &lock) == 0;
  }
  int fd_;
};

// The process sleeps between two tries of the lock.
bool WaitingForTheLock(pid_t pid) {
  std::string wchan = ReadWholeFile("/proc/" + std::to_string(pid) + "/wchan");
  return wchan.find("nanosleep") != std::string::npos;
}

bool ShowsAnywhere(const PtySession& s, const std::string& text) {
  for (int row = 1; row <= s.Rows(); ++row) {
    if (s.Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// How the run meets the lock: at the start, the form or the line dialogue
// reading the record; or at the form's commit.
struct LockWait {
  const char* what;
  std::string arguments;
  bool at_commit;
  std::string says;  // on standard error at the end
};

void PrintTo(const LockWait& wait, std::ostream* out) {
  *out << wait.what;
}

class CtrlCInTheLockWait : public EndToEnd, public testing::WithParamInterface<LockWait> {};

TEST_P(CtrlCInTheLockWait, EndsTheRunAtOnceWith130) {
  const std::string stored = RecordBytes("C:\\OLD\\", "640x350", "IBM");
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  AnotherProgramsLock lock(dir.File("CONFIG.KST"));
  PtySession::Options options = Options();
  options.shell_command = "exec " + std::string(KESTROVA_BINARY) + " " + GetParam().arguments;
  PtySession s(options);
  if (GetParam().at_commit) {
    ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands?"));
    ASSERT_TRUE(lock.Take());
    s.Send("\r\r\r\r");
  } else {
    ASSERT_TRUE(lock.Take());
  }
  ASSERT_TRUE(s.WaitFor([&] { return WaitingForTheLock(s.pid()); }, 3s)) << "never waited";
  s.Send("\x03");
  // Well before the lock's deadline of five seconds.
  const auto status = s.WaitForExit(3s);
  ASSERT_TRUE(status) << "still waiting for the lock:\n" << s.Screen();
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 130) << s.Output();
  EXPECT_EQ(s.Output().find("211"), std::string::npos) << "reported as a lock not had";
  EXPECT_NE(s.Output().find(GetParam().says), std::string::npos) << s.Output();
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(ConfigBytes(), stored);
}

const LockWait kLockWaits[] = {
    {"the form starting", "", false, ""},
    {"the line dialogue starting", "--line-mode", false, "interrupted; nothing was written"},
    {"the form's commit", "", true, ""},
};
INSTANTIATE_TEST_SUITE_P(Waits, CtrlCInTheLockWait, testing::ValuesIn(kLockWaits),
                         [](const testing::TestParamInfo<LockWait>& info) {
                           return TestNameFrom(info.param.what);
                         });
}  // namespace

// Ctrl+Z while the form waits for the lock at its start: the shell has the
// terminal back at once; after fg the wait goes on, and once the lock is
// given up the form comes.
TEST_F(EndToEnd, CtrlZInTheLockWaitStopsTheProgramAndFgGoesOnWaiting) {
  AnotherProgramsLock lock(dir.File("CONFIG.KST"));
  ASSERT_TRUE(lock.Take());
  PtySession s(ShellOptions());
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(1).find("shell$") != std::string::npos; }));
  s.Send("sh -c 'echo $$ > pid; exec " + std::string(KESTROVA_BINARY) + "'\r");
  ASSERT_TRUE(s.WaitFor([&] { return FileExists(dir.File("pid")); }));
  const pid_t pid = std::stoi(ReadWholeFile(dir.File("pid")));
  ASSERT_TRUE(s.WaitFor([&] { return WaitingForTheLock(pid); }, 3s)) << "never waited";
  s.Send("\x1a");
  ASSERT_TRUE(s.WaitFor([&] { return ShowsAnywhere(s, "Stopped"); }, 3s))
      << "the shell reports the stopped job:\n"
      << s.Screen();
  EXPECT_TRUE(s.CursorVisible());
  s.Send("fg\r");
  ASSERT_TRUE(s.WaitFor([&] { return WaitingForTheLock(pid); }, 3s)) << "waits again";
  ASSERT_TRUE(lock.GiveUp());
  ASSERT_TRUE(s.WaitForText(18, 10, kPrinterQuestion)) << s.Screen();
  ASSERT_TRUE(s.WaitForCursor(14, 22));
  s.Send("\r\r\r\r");
  ASSERT_TRUE(s.WaitFor([&] { return ConfigBytes().size() == 42; }));
  EXPECT_EQ(ConfigBytes(), RecordBytes("A:\\", "640x200", "EPSON"));
  s.Send("exit\r");
  s.WaitForExit();
}
