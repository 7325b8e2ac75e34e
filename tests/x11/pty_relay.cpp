// Runs a program in a pseudo-terminal of its own inside a terminal emulator's
// window, passing every byte through both ways unchanged, and leaves what it
// saw in a log directory: the program's output ("output"), the emulator's key
// bytes ("input"), and at the end the program's status ("status"). The test
// reads the output to follow the screen and count the bells the program rang,
// and the input to show what a key press arrived as.
//
//   x11_pty_relay LOG_DIR WORK_DIR PROGRAM [ARGUMENT...]
//
// The emulator's terminal is set raw, so Ctrl+C reaches the inner terminal as
// the byte it is and the inner line discipline turns it into SIGINT for the
// program, as the emulator's own would have done.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "x11_pty_relay: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(125);
}

bool WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

int OpenLog(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open " + path);
  return fd;
}

// Written whole under a temporary name and renamed, so a reader never sees
// half of it.
void WriteFileAtOnce(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const int fd = OpenLog(part);
  if (!WriteAll(fd, text.data(), text.size()) || close(fd) != 0) Fail("write " + part);
  if (rename(part.c_str(), path.c_str()) != 0) Fail("rename " + part);
}

// The program starts with every signal at its default action and none
// blocked, whatever the emulator left.
[[noreturn]] void RunProgram(const char* work_dir, char** argv) {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(work_dir) != 0) Fail(std::string("chdir ") + work_dir);
  execv(argv[0], argv);
  Fail(std::string("run ") + argv[0]);
}

std::string StatusText(int status) {
  if (WIFEXITED(status)) return "exited " + std::to_string(WEXITSTATUS(status)) + "\n";
  if (WIFSIGNALED(status)) return "killed " + std::to_string(WTERMSIG(status)) + "\n";
  return "unknown " + std::to_string(status) + "\n";
}

struct Relay {
  int outer;  // the emulator's terminal
  int inner;  // the master side of the program's terminal
  int output_log;
  int input_log;
};

// One read from one side, logged and passed to the other; false at the end
// of that side.
bool Pass(int from, int to, int log) {
  char buffer[4096];
  const ssize_t got = read(from, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) return false;
  const auto length = static_cast<std::size_t>(got);
  WriteAll(log, buffer, length);
  WriteAll(to, buffer, length);
  return true;
}

void CopyWindowSize(int from, int to) {
  winsize size{};
  if (ioctl(from, TIOCGWINSZ, &size) == 0) ioctl(to, TIOCSWINSZ, &size);
}

// Until the program's side of the terminal is closed (it ended); a window
// closed first hangs the program up by closing the master.
void RelayUntilEnd(const Relay& relay, int signals) {
  for (;;) {
    pollfd fds[3] = {{relay.inner, POLLIN, 0}, {relay.outer, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !Pass(relay.inner, relay.outer, relay.output_log)) {
      return;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
        !Pass(relay.outer, relay.inner, relay.input_log)) {
      close(relay.inner);
      return;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == sizeof info) {
        CopyWindowSize(relay.outer, relay.inner);
      }
    }
  }
}

// st starts its command before it gives the terminal its size; the program
// starts once the size is there (or after a while without it), as it would
// in a window that is already open.
void WaitForWindowSize(int signals, winsize& size) {
  for (int waits = 0; waits < 20; ++waits) {
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0) Fail("the emulator's window size");
    if (size.ws_row != 0 && size.ws_col != 0) return;
    pollfd resized{signals, POLLIN, 0};
    if (poll(&resized, 1, 100) > 0) {
      signalfd_siginfo info{};
      [[maybe_unused]] const ssize_t got = read(signals, &info, sizeof info);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "Usage: x11_pty_relay LOG_DIR WORK_DIR PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const std::string log_dir = argv[1];
  termios modes{};
  winsize size{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) Fail("the emulator's terminal");
  const Relay relay{STDIN_FILENO, -1, OpenLog(log_dir + "/output"), OpenLog(log_dir + "/input")};

  // The emulator's terminal hangs up when its window closes; the relay stays
  // to hang the program up in turn and to say how it ended.
  signal(SIGHUP, SIG_IGN);
  sigset_t resized;
  sigemptyset(&resized);
  sigaddset(&resized, SIGWINCH);
  sigprocmask(SIG_BLOCK, &resized, nullptr);
  const int signals = signalfd(-1, &resized, SFD_CLOEXEC);
  if (signals < 0) Fail("signalfd");

  WaitForWindowSize(signals, size);
  int inner = -1;
  const pid_t pid = forkpty(&inner, nullptr, &modes, &size);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) RunProgram(argv[2], argv + 3);

  termios raw = modes;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  // The window the keys go to, and the size and terminal type the program
  // was given.
  const char* window = std::getenv("WINDOWID");
  const char* term = std::getenv("TERM");
  WriteFileAtOnce(log_dir + "/started", std::string(window != nullptr ? window : "-") + " " +
                                            std::to_string(size.ws_col) + "x" +
                                            std::to_string(size.ws_row) + " " +
                                            (term != nullptr ? term : "-") + "\n");

  Relay running = relay;
  running.inner = inner;
  RelayUntilEnd(running, signals);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  WriteFileAtOnce(log_dir + "/status", StatusText(status));
  // Asked to, the window stays open with what the program left in it, for a
  // screenshot, until it is closed.
  if (std::getenv("KESTROVA_RELAY_HOLD") != nullptr) {
    char ignored[256];
    while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
  }
  return 0;
}
