#include "system/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "system/signal_interrupts.h"
#include "system/signals.h"
#include "tests/support/wait_until.h"

namespace {
using namespace std::chrono_literals;

// A pseudo-terminal whose other end nobody reads: the writes stall.
class StalledTerminal : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    close(master_);
    close(terminal_);
  }
  int master_ = -1;
  int terminal_ = -1;
  SignalGuard signals_;
  SignalInterrupts interrupts_;
};

// The write waits for room until the signal comes, and not after it.
TEST_F(StalledTerminal, SigtermEndsAWriteThatWaitsForRoom) {
  TerminalOutput output(terminal_, interrupts_);
  std::atomic<bool> returned = false;
  std::thread writer([&] {
    output.Write(std::string(1 << 20, 'x'));
    returned = true;
  });
  const auto writing_started = [&] {
    int queued = 0;
    return ioctl(master_, FIONREAD, &queued) == 0 && queued > 0;
  };
  ASSERT_TRUE(WaitUntil(writing_started, 5s));
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, 100ms)) << "gave up before the signal";
  kill(getpid(), SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 5s)) << "still waiting after the signal";
  writer.join();
  // What comes after is not even tried: the terminal still takes nothing.
  const auto again = std::chrono::steady_clock::now();
  output.Write("more");
  EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
  EXPECT_FALSE(output.GaveUp()) << "the signal ended the wait, not the terminal";
}

// The terminal reads again just after the signal: what gives it back (the
// cursor, the colours) still reaches it.
TEST_F(StalledTerminal, AfterSigtermTheGiveBackStillReachesATerminalThatReadsAgain) {
  TerminalOutput output(terminal_, interrupts_);
  std::thread later([] {
    std::this_thread::sleep_for(100ms);
    kill(getpid(), SIGTERM);
  });
  output.Write(std::string(1 << 20, 'x'));
  later.join();
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(20ms);  // a moment after the signal
    const auto until = std::chrono::steady_clock::now() + 3s;
    char buffer[4096];
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    while (got.find("GIVEN BACK") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) std::this_thread::sleep_for(1ms);
    }
  });
  // More than the slack the terminal's buffers find meanwhile.
  output.WriteBriefly(std::string(16 << 10, 'g') + "GIVEN BACK");
  reader.join();
  EXPECT_NE(got.find("GIVEN BACK"), std::string::npos);
}

TEST_F(StalledTerminal, TheSharedDescriptorStaysBlockingAndGivingBackWaitsOnlyAMoment) {
  const int flags = fcntl(terminal_, F_GETFL);
  TerminalOutput output(terminal_, interrupts_);
  const auto start = std::chrono::steady_clock::now();
  output.WriteBriefly(std::string(1 << 20, 'x'));
  const auto took = std::chrono::steady_clock::now() - start;
  // Its quarter of a second, to the millisecond the wait counts in.
  EXPECT_GE(took, 249ms) << "gave up without waiting its moment";
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(output.GaveUp());
  EXPECT_EQ(fcntl(terminal_, F_GETFL), flags) << "the shell's descriptor is left as it was";
}
}  // namespace

namespace {
std::string ReadWhatCame(int master) {
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string got;
  char buffer[256];
  for (ssize_t n = 0; (n = read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  return got;
}

// The output's own descriptor is the terminal it was given, whether that
// one controls the process or another does, and the given one's flags stay
// as they were.
TEST(OwnDescriptorTest, WritesReachTheTerminalGivenWhicheverControlsTheProcess) {
  struct Case {
    const char* what;
    bool given_controls;
  };
  const Case cases[] = {{"the given terminal controls the process", true},
                        {"another terminal controls it", false}};
  for (const Case& c : cases) {
    int given_master = -1;
    int given = -1;
    int other_master = -1;
    int other = -1;
    ASSERT_EQ(openpty(&given_master, &given, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      if (ioctl(c.given_controls ? given : other, TIOCSCTTY, 0) != 0) _exit(2);
      const int flags = fcntl(given, F_GETFL);
      SignalInterrupts interrupts;
      TerminalOutput output(given, interrupts);
      output.Write("reached");
      _exit(fcntl(given, F_GETFL) == flags ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
    EXPECT_EQ(ReadWhatCame(given_master), "reached") << c.what;
    EXPECT_EQ(ReadWhatCame(other_master), "") << c.what;
    for (const int fd : {given_master, given, other_master, other}) close(fd);
  }
}
}  // namespace

namespace {
// Given the master of the controlling terminal (a broken set-up, but one a
// shell can make), the output does not go to the controlling terminal's
// screen: the master answers for its other side, which is not the one given.
TEST(OwnDescriptorTest, AMasterGivenIsNotTakenForTheTerminalItServes) {
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(2);
    SignalInterrupts interrupts;
    TerminalOutput output(master, interrupts);
    output.Write("reached");
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWhatCame(master), "") << "shown on the controlling terminal";
  close(master);
  close(terminal);
}
}  // namespace

namespace {
constexpr int kCannotTry = 77;

// A pseudo-terminal of a file system of its own (as a container has),
// numbered from 0 like every other one: the master, and the terminal.
bool OpenInOwnInstance(const std::string& directory, int& master, int& terminal) {
  if (mount("devpts", directory.c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
    return false;
  }
  master = open((directory + "/ptmx").c_str(), O_RDWR | O_NOCTTY);
  if (master < 0 || unlockpt(master) != 0) return false;
#ifdef TIOCGPTPEER
  terminal = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY);
#endif
  return terminal >= 0;
}

// Two terminals with the same device number, one controlling the process
// and the other given: what is written reaches the one given.
TEST(OwnDescriptorTest, ATerminalNumberedLikeTheControllingOneIsNotTakenForIt) {
  // Named before the fork, so that the parent can take them away: the
  // mounts go with the child's own view of them.
  const std::string first = "/tmp/kestrova-pts-" + std::to_string(getpid()) + "-a";
  const std::string second = "/tmp/kestrova-pts-" + std::to_string(getpid()) + "-b";
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(kCannotTry);
    int controlling_master = -1;
    int controlling = -1;
    int given_master = -1;
    int given = -1;
    if (mkdir(first.c_str(), 0700) != 0 || mkdir(second.c_str(), 0700) != 0 ||
        !OpenInOwnInstance(first, controlling_master, controlling) ||
        !OpenInOwnInstance(second, given_master, given)) {
      _exit(kCannotTry);
    }
    struct stat a {};
    struct stat b {};
    if (fstat(controlling, &a) != 0 || fstat(given, &b) != 0 || a.st_rdev != b.st_rdev) {
      _exit(kCannotTry);
    }
    setsid();
    if (ioctl(controlling, TIOCSCTTY, 0) != 0) _exit(kCannotTry);
    {
      SignalInterrupts interrupts;
      TerminalOutput output(given, interrupts);
      output.Write("reached");
    }
    const bool right = ReadWhatCame(given_master) == "reached";
    const bool wrong = !ReadWhatCame(controlling_master).empty();
    _exit(right && !wrong ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rmdir(first.c_str());
  rmdir(second.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kCannotTry)
    GTEST_SKIP() << "no second pseudo-terminal file system here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the writes went to the controlling terminal";
}
}  // namespace
