#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/cp437.h"

PtySession::PtySession(const Options& options) : rows_(options.rows), columns_(options.columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    if (options.uid >= 0 && (setgid(options.uid) != 0 || setuid(options.uid) != 0)) _exit(125);
    if (!options.shell_command.empty()) {
      execl("/bin/sh", "sh", "-c", options.shell_command.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(options.binary.c_str(), options.binary.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vterm_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  static VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &PtySession::OnBell;
    c.settermprop = [](VTermProp prop, VTermValue* value, void* self) {
      return PtySession::OnTermProp(static_cast<int>(prop), value, self);
    };
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Like a real xterm, so a program left on the alternate screen is caught.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Answers to the terminal's queries go back to the program.
  vterm_output_set_callback(
      vterm_,
      [](const char* bytes, size_t length, void* self) {
        auto* session = static_cast<PtySession*>(self);
        [[maybe_unused]] ssize_t ignored = write(session->master_, bytes, length);
      },
      this);
}

PtySession::~PtySession() {
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

int PtySession::OnBell(void* self) {
  ++static_cast<PtySession*>(self)->bells_;
  return 1;
}

int PtySession::OnTermProp(int prop, void* value, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<PtySession*>(self)->cursor_visible_ = static_cast<VTermValue*>(value)->boolean;
  }
  return 1;
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(master_, bytes.data(), bytes.size());
    if (put < 0 && errno == EAGAIN) {
      Pump(std::chrono::milliseconds(1));
      continue;
    }
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool PtySession::ReadOnce(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(got));
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(got));
  return true;
}

void PtySession::Pump(std::chrono::milliseconds for_how_long) {
  const auto end = Clock::now() + for_how_long;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    ReadOnce(static_cast<int>(std::max<long>(1, left.count())));
  }
}

bool PtySession::WaitFor(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    ReadOnce(20);
  }
  return true;
}

bool PtySession::WaitForText(int row, int column, std::string_view text,
                             std::chrono::milliseconds deadline) {
  return WaitFor([&] { return Text(row, column, static_cast<int>(text.size())) == text; },
                 deadline);
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (Clock::now() >= end) return std::nullopt;
    ReadOnce(10);
  }
  while (ReadOnce(0)) {
  }
  return status_;
}

std::string PtySession::Text(int row, int column, int length) const {
  std::string out;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    AppendUtf8(out, cell.chars[0] == 0 ? ' ' : cell.chars[0]);
  }
  return out;
}

std::pair<int, int> PtySession::CellColours(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  auto index = [](const VTermColor& colour, bool is_default) {
    return is_default || !VTERM_COLOR_IS_INDEXED(&colour) ? -1 : colour.indexed.idx;
  };
  return {index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)),
          index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))};
}

std::string PtySession::Row(int row) const {
  return Text(row, 1, columns_);
}

int PtySession::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtySession::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

void PtySession::Resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
}

std::string TerminfoKey(const std::string& term, const char* capability) {
  const std::string command = "tput -T" + term + " " + capability + " 2>/dev/null";
  std::string bytes;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[64];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) bytes.append(buffer, got);
    pclose(pipe);
  }
  return bytes;
}
