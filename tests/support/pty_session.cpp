/*
 * Runs a program on a pseudo-terminal and keeps a libvterm screen of what it draws, so a test can
 * type to it and read rows, colours, bells and the cursor. Output takes one path: ReadOnce moves
 * it from master_ into output_ and vterm_, whose callbacks count bells and follow the cursor's
 * visibility. Nothing reads in the background, so the screen changes only while Pump, a Wait
 * method or a blocked Send runs, and a test must wait before it looks. Rows and columns count from
 * 1 here and from 0 in libvterm.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty text is found at every position, so the loop would never end.
  if (from.empty()) return text;
  // The search goes on after the inserted text, so a replacement that contains the original is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A sanitizer opens its suppressions file by path, so the other user needs a
// copy it can read, or the run dies before the program starts.
void ShareSuppressions(std::map<std::string, std::string>& environment, SharedCopies& shared) {
  static const std::string kKey = "suppressions=";
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const auto given = environment.find(name);
    const char* inherited = std::getenv(name);
    // A value in the given environment wins over the inherited one, as it will in the child.
    std::string value = given != environment.end() ? given->second : inherited ? inherited : "";
    // The key counts only at the start or after a colon, so a longer option name that ends the
    // same way is not taken for it. In "a=1:suppressions=/t/s.txt:b=2" the colon is found at 3,
    // the key starts at 4, and the path runs from 17 up to 25.
    std::size_t start = value.rfind(kKey, 0) == 0 ? 0 : value.find(":" + kKey);
    if (start == std::string::npos) continue;
    if (start != 0) ++start;
    start += kKey.size();
    // With no colon after the path, find gives npos and the path runs to the end of the value.
    const std::size_t end = std::min(value.find(':', start), value.size());
    const std::string path = value.substr(start, end - start);
    if (path.empty() || !FileExists(path)) continue;
    environment[name] = value.replace(start, end - start, shared.Add(path));
  }
}

gid_t PrimaryGroup(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  // A uid without a passwd entry gets the group of the same number.
  return entry != nullptr ? entry->pw_gid : static_cast<gid_t>(uid);
}

// Root's supplementary groups go first: a user still in group root may write
// what the test means to forbid.
bool BecomeUser(uid_t uid, gid_t gid) {
  // setuid comes last, because the two group calls need the root rights it gives up.
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
}

// Said on the terminal, so a test that fails here shows why, not only a status.
[[noreturn]] void ChildFails(int status, const std::string& what) {
  const std::string line = "pty_session: " + what + ": " + std::strerror(errno) + "\r\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  _exit(status);
}

// A cell's character in UTF-8, as the expected rows are written; the
// harness's own, so that it does not check the program with the program.
void AppendCellUtf8(std::string& out, uint32_t code_point) {
  const auto byte = [&](uint32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // Three bytes take 4, 6 and 6 bits: U+2500 gives 0xE0 | 2, 0x80 | 0x14 and 0x80 | 0, which is
    // E2 94 80.
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}
}  // namespace

PtySession::PtySession(const Options& given) : rows_(given.rows), columns_(given.columns) {
  Options options = given;
  const gid_t gid = options.uid >= 0 ? PrimaryGroup(static_cast<uid_t>(options.uid)) : 0;
  if (options.uid >= 0) {
    // The copies are made by the parent before the fork and kept in shared_ for the session, since
    // the program runs from them.
    shared_ = std::make_unique<SharedCopies>();
    if (!options.binary.empty()) {
      const std::string copy = shared_->Add(options.binary);
      // The shell command names the program by its path too. This must come before options.binary
      // is overwritten, as the old path is what is searched for.
      options.shell_command = ReplaceAll(options.shell_command, options.binary, copy);
      options.binary = copy;
    }
    ShareSuppressions(options.environment, *shared_);
  }
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // Entered before the user changes, so the directories above it need not
    // be open to that user.
    if (chdir(options.directory.c_str()) != 0) ChildFails(126, "chdir " + options.directory);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across exec; at its default action SIGXFSZ would end the
      // program.
      signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    }
    if (options.uid >= 0 && !BecomeUser(static_cast<uid_t>(options.uid), gid)) {
      ChildFails(125, "become user " + std::to_string(options.uid));
    }
    if (!options.shell_command.empty()) {
      execl("/bin/sh", "sh", "-c", options.shell_command.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails, since a successful exec does not return.
      ChildFails(127, "run /bin/sh");
    }
    execl(options.binary.c_str(), options.binary.c_str(), static_cast<char*>(nullptr));
    ChildFails(127, "run " + options.binary);
  }
  // A blocking write could hang in Send when the terminal's input is full; this way it gets EAGAIN
  // and can read meanwhile.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vterm_ = vterm_new(options.rows, options.columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // Static because libvterm keeps the pointer, not a copy. One table serves every session; the
  // session itself comes back as the callbacks' last argument.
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
  // Once WaitForExit has reaped the child its pid may be reused, so it is killed only while
  // status_ is empty.
  if (!status_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_ != nullptr) vterm_free(vterm_);
}

int PtySession::OnBell(void* self) {
  auto* session = static_cast<PtySession*>(self);
  ++session->bells_;
  session->bell_times_.push_back(Clock::now());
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
      // A program blocked on its own output does not read its input, so output must be taken in
      // here or both sides would wait for ever.
      Pump(std::chrono::milliseconds(1));
      continue;
    }
    // Any other failure drops the rest of the bytes without a report.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

// True only when bytes arrived. A timeout of 0 just takes what is already waiting.
bool PtySession::ReadOnce(int timeout_ms) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  // On Linux the master reads EIO once no process holds the terminal open, so an ended program and
  // a silent one both give false.
  if (got <= 0) return false;
  last_output_ = Clock::now();
  output_.append(buffer, static_cast<std::size_t>(got));
  vterm_input_write(vterm_, buffer, static_cast<std::size_t>(got));
  return true;
}

void PtySession::Pump(std::chrono::milliseconds for_how_long) {
  const auto end = Clock::now() + for_how_long;
  while (Clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Less than a millisecond left is cut to 0, which would make poll return at once and the loop
    // spin, so it waits at least 1.
    ReadOnce(static_cast<int>(std::max<long>(1, left.count())));
  }
}

bool PtySession::WaitFor(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // The condition is looked at before the deadline, so one that already holds succeeds even with a
  // deadline of 0.
  while (!condition()) {
    if (Clock::now() >= end) return false;
    ReadOnce(20);
  }
  return true;
}

bool PtySession::WaitForText(int row, int column, std::string_view text,
                             std::chrono::milliseconds deadline) {
  // The length in bytes is used as the number of cells, so the text must be ASCII.
  return WaitFor([&] { return Text(row, column, static_cast<int>(text.size())) == text; },
                 deadline);
}

bool PtySession::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // What is waiting already came during the quiet, not before it.
  while (ReadOnce(0)) {
  }
  // The quiet is counted from this call. With the old time kept, a program silent for 200 ms would
  // pass a quiet of 50 ms at once, before it could answer a key just sent.
  last_output_ = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    // Each output moves this on: with a quiet of 50 ms, output 30 ms after the call puts the end
    // at 80 ms.
    const auto quiet_at = last_output_ + quiet;
    if (now >= quiet_at) return true;
    if (now >= end) return false;
    // Rounded up, so that poll does not wake just before the moment it waits for.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::min(quiet_at, end) - now);
    ReadOnce(static_cast<int>(std::max<long>(1, left.count())));
  }
}

bool PtySession::WaitForCursor(int row, int column, std::chrono::milliseconds deadline) {
  return WaitFor([&] { return CursorRow() == row && CursorColumn() == column; }, deadline);
}

bool PtySession::WaitForScreenText(std::string_view text, std::chrono::milliseconds deadline) {
  return WaitFor([&] { return ScreenShows(text); }, deadline);
}

bool PtySession::WaitForBells(int count, std::chrono::milliseconds deadline) {
  // The count must match exactly; one bell too many keeps this false until the deadline.
  return WaitFor([&] { return bells_ == count; }, deadline);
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
    // Output is taken in while waiting, because a program blocked on a full terminal cannot exit.
    ReadOnce(10);
  }
  // What the program wrote just before it ended may still be waiting in the terminal.
  while (ReadOnce(0)) {
  }
  // This is the raw wait status, to be taken apart with WIFEXITED and the like. A later call
  // returns it again without waiting.
  return status_;
}

std::string PtySession::Text(int row, int column, int length) const {
  std::string out;
  // Cut at the right edge: 5 cells from column 79 of 80 give 2.
  for (int c = column; c < column + length && c <= columns_; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c - 1}, &cell);
    // A cell never written holds 0 and reads as a space. Only the first character of a cell is
    // taken, without combining marks.
    AppendCellUtf8(out, cell.chars[0] == 0 ? ' ' : cell.chars[0]);
  }
  return out;
}

std::pair<int, int> PtySession::CellColours(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  auto index = [](const VTermColor& colour, bool is_default) {
    // -1 stands for the default colour and for any colour not given as a palette index.
    return is_default || !VTERM_COLOR_IS_INDEXED(&colour) ? -1 : colour.indexed.idx;
  };
  return {index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)),
          index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))};
}

std::string PtySession::Row(int row) const {
  return Text(row, 1, columns_);
}

bool PtySession::ScreenShows(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    // Rows are searched one at a time, so text that wraps onto the next row is not found.
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string PtySession::Screen() const {
  std::string screen;
  for (int row = 1; row <= rows_; ++row) screen += Row(row) + "\n";
  return screen;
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
  // The kernel tells the foreground program with SIGWINCH; libvterm has to be given the same size
  // separately.
  ioctl(master_, TIOCSWINSZ, &size);
  vterm_set_size(vterm_, rows, columns);
}

std::string TerminfoKey(const std::string& term, const char* capability) {
  // tput's complaints are thrown away, so a capability the terminal lacks gives an empty string.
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

std::optional<int> UnprivilegedUid(std::string* reason) {
  // Without root there is no user to switch to, and -1 tells PtySession to stay as it is. An empty
  // result means the test cannot run, and *reason says why.
  if (geteuid() != 0) return -1;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    *reason = "no user 'nobody' on this machine to run the program as";
    return std::nullopt;
  }
  // Copied out because getpwnam's entry is in storage that a later lookup may overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // A user namespace that maps only root refuses the switch.
  const pid_t probe = fork();
  // The switch cannot be undone, so a child tries it and hands its errno back as the exit status.
  if (probe == 0) _exit(BecomeUser(uid, gid) ? 0 : errno);
  int status = 0;
  if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *reason = "cannot switch to user 'nobody' here: " +
              std::string(std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EPERM));
    return std::nullopt;
  }
  return static_cast<int>(uid);
}

std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // one and opens it again: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}
