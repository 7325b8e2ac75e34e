// Faults around the record that a user's machine makes: a file-size limit
// at its default signal action, links planted in a shared directory,
// sockets, files replaced or removed while the form is up, another writer's
// lock.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "tests/e2e/end_to_end.h"
#include "tests/support/child_process.h"

namespace {
constexpr uid_t kNobody = 65534;
const std::string kStored = "C:\\KEEP\\" + std::string(22, ' ') + "640x480IBM  ";
// What the commit writes after the directory is changed to D:\.
const std::string kChanged = "D:\\" + std::string(27, ' ') + "640x480IBM  ";

class RecordFaults : public EndToEnd {
 protected:
  // The program through a shell line, so that signals stay at the defaults
  // a shell leaves them.
  PtySession::Options Through(const std::string& command_line) {
    PtySession::Options options = Options();
    options.shell_command = command_line;
    return options;
  }
  static std::string Binary() { return KESTROVA_BINARY; }
  // Changes the directory to D:\ and confirms.
  static void ChangeAndConfirm(PtySession& s) {
    s.Send("\x1b");  // alone, or it would be Alt+D
    s.Pump(100ms);
    s.Send("d:\r\r\r");
    ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
    s.Send("\r");
  }
  // The form up with any stored values, waiting in the directory field.
  static bool WaitForFields(PtySession& s) {
    return s.WaitForText(18, 10, "Does your printer use EPSON commands?") &&
           s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 22; });
  }
  // A classic fcntl lock on the whole file, as another program takes it.
  static bool SetLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &lock) == 0;
  }
  // The stored record, opened as another program opens it; -1 if it cannot be.
  int StoredAndOpen() {
    WriteWholeFile(dir.File("CONFIG.KST"), kStored);
    return open(dir.File("CONFIG.KST").c_str(), O_RDWR);
  }
  // With the form up, another program takes the lock; then the commit.
  static void ConfirmWhileLocked(PtySession& s, int fd) {
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitForFields(s));
    ASSERT_TRUE(SetLock(fd, F_WRLCK));
    ChangeAndConfirm(s);
  }
  static std::string ReportRow(PtySession& s) {
    for (int row = 1; row <= 25; ++row) {
      const std::string text = s.Row(row);
      if (text.rfind("Error", 0) == 0) return text.substr(0, text.find_last_not_of(' ') + 2);
    }
    return "";
  }
};

// SIGXFSZ at its default action would kill the program in the middle of the
// record; instead the write fails, the old bytes come back and it says so.
TEST_F(RecordFaults, AFileSizeLimitAtTheDefaultSignalActionIsAReportedFault) {
  const std::pair<std::string, int> cases[] = {{"", 0}, {"", 20}, {kStored, 20}, {kStored, 41}};
  for (const auto& [before, limit] : cases) {
    SCOPED_TRACE("limit " + std::to_string(limit) + (before.empty() ? ", new file" : ""));
    TempDir here;
    if (!before.empty()) WriteWholeFile(here.File("CONFIG.KST"), before);
    PtySession::Options options =
        Through("exec prlimit --fsize=" + std::to_string(limit) + " " + Binary());
    options.directory = here.path();
    PtySession s(options);
    ASSERT_TRUE(WaitForFields(s));
    ChangeAndConfirm(s);
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << "killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(ReportRow(s), "Error 72  at pgm-ctr: 207 ");
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), before) << "old bytes and length";
    EXPECT_TRUE(s.CursorVisible());
  }
}

// A shared, sticky, world-writable directory such as /tmp.
class SharedDirectory : public RecordFaults {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files owned by another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    WriteWholeFile(target, kStored);
  }
  std::string Run() {
    PtySession s(Options());
    const auto status = s.WaitForExit(3s);
    if (!status) return "(still running)";
    return s.Text(2, 1, 26);
  }
  std::string config = dir.File("CONFIG.KST");
  std::string target = dir.File("target");
};

TEST_F(SharedDirectory, ALinkPlantedByAnotherUserIsRefusedAndWhatItNamesIsNotTouched) {
  struct Planted {
    const char* name;
    std::function<bool(const std::string& config, const std::string& target)> plant;
  };
  const Planted cases[] = {
      {"a symbolic link owned by another user",
       [](const std::string& config, const std::string& target) {
         return symlink(target.c_str(), config.c_str()) == 0 &&
                lchown(config.c_str(), kNobody, kNobody) == 0;
       }},
      {"a hard link to another user's file",
       [](const std::string& config, const std::string& target) {
         return chown(target.c_str(), kNobody, kNobody) == 0 &&
                link(target.c_str(), config.c_str()) == 0;
       }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(config.c_str());
    ASSERT_TRUE(c.plant(config, target));
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    EXPECT_EQ(Run(), "Error 75  at pgm-ctr: 214 ");
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(ReadWholeFile(target), kStored);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

// In a directory others can write, nobody can tell who made a second name,
// and another user's own file there is his: both are refused, whoever owns
// what they lead to, as the kernel's protected_hardlinks and
// protected_regular would where they are on. The directory owner's file is
// taken.
TEST_F(SharedDirectory, AHardLinkOrAnotherUsersFileThereIsRefusedWhoeverOwnsIt) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;  // "" when the set must work
  };
  const Case cases[] = {
      {"a hard link to root's own file",
       [&] { ASSERT_EQ(link(target.c_str(), config.c_str()), 0); },
       "a hard link in a directory others can write"},
      {"a hard link to another user's file",
       [&] {
         ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(link(target.c_str(), config.c_str()), 0);
       },
       "a hard link to another user's file"},
      {"another user's own file, writable by all",
       [&] {
         WriteWholeFile(config, kStored);
         ASSERT_EQ(chown(config.c_str(), kNobody, kNobody), 0);
         ASSERT_EQ(chmod(config.c_str(), 0666), 0);
       },
       "a file planted by another user"},
      {"the directory owner's file", [&] { WriteWholeFile(config, kStored); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(config.c_str());
    WriteWholeFile(target, kStored);
    ASSERT_EQ(chown(target.c_str(), 0, 0), 0);
    c.make();
    ChildOptions options;
    options.arguments = {"-C", dir.path(), "--printer=EPSON"};
    const ChildResult result = RunChild(Binary(), options);
    EXPECT_EQ(result.exit_status, c.reason.empty() ? 0 : 1);
    EXPECT_EQ(result.err, c.reason.empty() ? ""
                                           : "kestrova-install: " + config + ": " + c.reason +
                                                 " (error 75 at 214)\n");
    EXPECT_EQ(ReadWholeFile(target), kStored);
    if (!c.reason.empty()) {
      EXPECT_EQ(Run(), "Error 75  at pgm-ctr: 214 ") << "the form too";
    }
  }
}

// The planted link need not be the last name: the user's own link, or the
// directory given with -C, may lead through one.
TEST_F(SharedDirectory, APlantedLinkFurtherAlongThePathIsRefusedToo) {
  TempDir own;  // the user's own directory, which only he can write
  ASSERT_EQ(symlink(target.c_str(), dir.File("planted").c_str()), 0);
  ASSERT_EQ(lchown(dir.File("planted").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(symlink(dir.File("planted").c_str(), own.File("CONFIG.KST").c_str()), 0);
  TempDir elsewhere;  // where a planted link to a directory leads
  WriteWholeFile(elsewhere.File("CONFIG.KST"), kStored);
  ASSERT_EQ(symlink(elsewhere.path().c_str(), dir.File("records").c_str()), 0);
  ASSERT_EQ(lchown(dir.File("records").c_str(), kNobody, kNobody), 0);
  const std::pair<std::string, std::string> runs[] = {
      {own.path(), "exec " + Binary()},
      {own.path(), "exec " + Binary() + " -C " + dir.File("records")},
  };
  for (const auto& [where, command] : runs) {
    SCOPED_TRACE(command);
    PtySession::Options options = Through(command);
    options.directory = where;
    PtySession s(options);
    const auto status = s.WaitForExit(3s);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(s.Text(2, 1, 26), "Error 75  at pgm-ctr: 214 ");
  }
  EXPECT_EQ(ReadWholeFile(target), kStored);
  EXPECT_EQ(ReadWholeFile(elsewhere.File("CONFIG.KST")), kStored);
}

TEST_F(SharedDirectory, ALinkTheUserMadeHimselfIsFollowed) {
  ASSERT_EQ(symlink(target.c_str(), config.c_str()), 0);
  PtySession s(Options());
  ASSERT_TRUE(WaitForFields(s));
  EXPECT_EQ(s.Text(14, 22, 8), "C:\\KEEP\\");
  ChangeAndConfirm(s);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ReadWholeFile(target), kChanged) << "written through the link";
}

// The usual deployment: a data directory owned by a service account, set up
// by root. That account may point CONFIG.KST anywhere; root follows only
// where the account's own files are, and never creates through its links.
class AnotherUsersDirectory : public RecordFaults {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, working in another user's directory";
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    WriteWholeFile(roots.File("secret"), kStored);
  }
  // The owner's own file in his directory.
  std::string OwnersFile(const std::string& name) {
    WriteWholeFile(dir.File(name), kStored);
    EXPECT_EQ(chown(dir.File(name).c_str(), kNobody, kNobody), 0);
    return dir.File(name);
  }
  // A symbolic link the owner made.
  void OwnersLink(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), dir.File(name).c_str()), 0);
    ASSERT_EQ(lchown(dir.File(name).c_str(), kNobody, kNobody), 0);
  }
  // Root's -C run of the command line; its status and standard error.
  static ChildResult Set(const std::string& directory) {
    ChildOptions options;
    options.arguments = {"-C", directory, "--printer=EPSON"};
    return RunChild(Binary(), options);
  }
  // Root's form on the same directory, confirmed at once if it comes up.
  std::string Form(const std::string& directory) {
    PtySession s(Through("exec " + Binary() + " -C '" + directory + "'"));
    const auto up = [&] {
      return s.Text(18, 10, 5) == "Does " && s.CursorRow() == 14 && s.CursorColumn() == 22;
    };
    if (!s.WaitFor([&] { return s.Text(2, 1, 5) == "Error" || up(); })) return "(nothing shown)";
    if (s.Text(2, 1, 5) != "Error") s.Send("\r\r\r\r");
    const auto status = s.WaitForExit();
    if (!status) return "(still running)";
    return s.Text(2, 1, 5) == "Error" ? s.Text(2, 1, 26)
                                      : "exit " + std::to_string(WEXITSTATUS(*status));
  }

  TempDir roots;  // root's own files, which the owner must not reach
};

TEST_F(AnotherUsersDirectory, ItsOwnersLinksLeadOnlyToHisOwnFiles) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string directory;  // for -C, under dir
    std::string reason;     // "" when the run must work
  };
  const std::string kRootsFile =
      "a symbolic link in another user's directory to a file he does not own";
  const Case cases[] = {
      {"a link to a file of root's", [&] { OwnersLink(roots.File("secret"), "CONFIG.KST"); }, "",
       kRootsFile},
      {"a dangling link", [&] { OwnersLink(roots.File("made"), "CONFIG.KST"); }, "",
       "a symbolic link in another user's directory to a file that does not exist"},
      {"a hard link to a file of root's",
       [&] { ASSERT_EQ(link(roots.File("secret").c_str(), dir.File("CONFIG.KST").c_str()), 0); },
       "", "a hard link in another user's directory to a file he does not own"},
      {"a linked directory along the path", [&] { OwnersLink(roots.path(), "records"); },
       "/records", kRootsFile},
      {"the owner's link to his own file", [&] { OwnersLink(OwnersFile("real"), "CONFIG.KST"); },
       "", ""},
      {"the owner's link to his own directory",
       [&] {
         ASSERT_EQ(mkdir(dir.File("store").c_str(), 0755), 0);
         ASSERT_EQ(chown(dir.File("store").c_str(), kNobody, kNobody), 0);
         OwnersLink(dir.File("store"), "records");
       },
       "/records", ""},
      {"a plain file of root's", [&] { WriteWholeFile(dir.File("CONFIG.KST"), kStored); }, "", ""},
  };
  for (const Case& c : cases) {
    for (const bool form : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (form ? ", the form" : ", -C"));
      for (const char* name : {"CONFIG.KST", "real", "records", "store/CONFIG.KST", "store"}) {
        std::filesystem::remove_all(dir.File(name));
      }
      WriteWholeFile(roots.File("secret"), kStored);
      c.make();
      struct stat before {};
      ASSERT_EQ(stat(roots.File("secret").c_str(), &before), 0);
      const std::string directory = dir.path() + c.directory;
      if (form) {
        EXPECT_EQ(Form(directory), c.reason.empty() ? "exit 0" : "Error 75  at pgm-ctr: 214 ");
      } else {
        const ChildResult result = Set(directory);
        EXPECT_EQ(result.exit_status, c.reason.empty() ? 0 : 1);
        EXPECT_EQ(result.err, c.reason.empty()
                                  ? ""
                                  : "kestrova-install: " + directory + "/CONFIG.KST: " + c.reason +
                                        " (error 75 at 214)\n");
      }
      struct stat after {};
      ASSERT_EQ(stat(roots.File("secret").c_str(), &after), 0);
      EXPECT_EQ(ReadWholeFile(roots.File("secret")), kStored);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      EXPECT_FALSE(FileExists(roots.File("made"))) << "nothing created through the link";
      if (c.reason.empty()) {
        const std::string record = ReadWholeFile(directory + "/CONFIG.KST");
        ASSERT_EQ(record.size(), 42u) << "written there";
        if (!form) {
          EXPECT_EQ(record.substr(37, 5), "EPSON");
        }
      }
    }
  }
}

// The owner of the directory swaps his directory `d` with his link `l` to a
// directory only root may enter, again and again, while root sets the record
// in `d`: whatever the moment, nothing reaches root's own record there.
class SwapsDirectoryAndLink {
 public:
  SwapsDirectoryAndLink(const std::string& directory, const std::string& link) {
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
    for (;;) renameat2(AT_FDCWD, directory.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  }
  ~SwapsDirectoryAndLink() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SwapsDirectoryAndLink(const SwapsDirectoryAndLink&) = delete;
  SwapsDirectoryAndLink& operator=(const SwapsDirectoryAndLink&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

TEST_F(AnotherUsersDirectory, ADirectorySwappedWithALinkDuringTheWalkLeadsNowhereElse) {
  const std::string secret = roots.File("CONFIG.KST");
  WriteWholeFile(secret, kStored);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
  ASSERT_EQ(chown(dir.File("d").c_str(), kNobody, kNobody), 0);
  OwnersLink(roots.path(), "l");
  struct stat before {};
  ASSERT_EQ(stat(secret.c_str(), &before), 0);
  const SwapsDirectoryAndLink swapping(dir.File("d"), dir.File("l"));
  ASSERT_TRUE(swapping.running());
  int runs = 0;
  std::map<int, int> statuses;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    std::vector<std::unique_ptr<ChildProcess>> batch;
    for (int i = 0; i < 8; ++i, ++runs) {
      ChildOptions options;
      options.arguments = {"-C", dir.File("d"), runs % 2 == 0 ? "--data-dir=X:" : "--data-dir=Y:"};
      batch.push_back(std::make_unique<ChildProcess>(Binary(), options));
    }
    for (const auto& run : batch) ++statuses[run->Wait().exit_status];
    struct stat after {};
    ASSERT_EQ(stat(secret.c_str(), &after), 0);
    ASSERT_EQ(ReadWholeFile(secret), kStored) << "after " << runs << " runs";
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "after " << runs << " runs";
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  }
  for (const auto& [status, count] : statuses) {
    EXPECT_TRUE(status == 0 || status == 1) << count << " runs ended with " << status;
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(roots.path())) {
    names.insert(entry.path().filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"CONFIG.KST", "secret"})) << "nothing made there";
}

// A directory its group may write, but not the world: a link by a member of
// the group is refused as one planted in /tmp would be.
TEST_F(SharedDirectory, ALinkPlantedInAGroupWritableDirectoryIsRefused) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0775), 0);
  ASSERT_EQ(symlink(target.c_str(), config.c_str()), 0);
  ASSERT_EQ(lchown(config.c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(Run(), "Error 75  at pgm-ctr: 214 ");
  ChildOptions options;
  options.arguments = {"-C", dir.path(), "--printer=EPSON"};
  const ChildResult result = RunChild(Binary(), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "kestrova-install: " + config +
                            ": a symbolic link planted by another user (error 75 at 214)\n");
  EXPECT_EQ(ReadWholeFile(target), kStored);
}

// What is no regular file is refused without being opened.
TEST_F(RecordFaults, ASocketOrAFifoIsRefusedAtOnce) {
  const std::function<bool(const std::string&)> makers[] = {
      [](const std::string& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return made;
      },
      [](const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; },
  };
  for (const auto& make : makers) {
    TempDir here;
    ASSERT_TRUE(make(here.File("CONFIG.KST")));
    PtySession::Options options = Options();
    options.directory = here.path();
    PtySession s(options);
    const auto status = s.WaitForExit(3s);
    ASSERT_TRUE(status) << "never blocks on it";
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(s.Text(2, 1, 26), "Error 75  at pgm-ctr: 203 ");
  }
}

// While the form is up, the name is given to another file, or taken away
// with or without its directory: the commit writes nothing and says so.
TEST_F(RecordFaults, AFileReplacedOrRemovedDuringTheRunIsNotWrittenAndTheCommitFails) {
  struct Change {
    const char* name;
    std::function<void(const TempDir& parent, const std::string& here)> make;
    std::string expect_named;  // what the name holds afterwards, "(none)" when gone
  };
  const std::string kOther = "E:\\OTHER\\" + std::string(21, ' ') + "720x400EPSON";
  const Change changes[] = {
      {"renamed over",
       [&](const TempDir&, const std::string& here) {
         WriteWholeFile(here + "/new", kOther);
         ASSERT_EQ(rename((here + "/new").c_str(), (here + "/CONFIG.KST").c_str()), 0);
       },
       kOther},
      {"renamed away, a new file made under the name",
       [&](const TempDir& parent, const std::string& here) {
         ASSERT_EQ(rename((here + "/CONFIG.KST").c_str(), parent.File("renamed").c_str()), 0);
         WriteWholeFile(here + "/CONFIG.KST", kOther);
       },
       kOther},
      {"removed",
       [](const TempDir&, const std::string& here) {
         ASSERT_EQ(unlink((here + "/CONFIG.KST").c_str()), 0);
       },
       "(none)"},
      {"removed with its directory",
       [](const TempDir&, const std::string& here) {
         ASSERT_EQ(unlink((here + "/CONFIG.KST").c_str()), 0);
         ASSERT_EQ(rmdir(here.c_str()), 0);
       },
       "(none)"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempDir parent;
    const std::string here = parent.File("run");
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    WriteWholeFile(here + "/CONFIG.KST", kStored);
    PtySession::Options options = Options();
    options.directory = here;
    PtySession s(options);
    ASSERT_TRUE(WaitForFields(s));
    change.make(parent, here);
    ChangeAndConfirm(s);
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(ReportRow(s), "Error 75  at pgm-ctr: 210 ");
    const std::string path = here + "/CONFIG.KST";
    EXPECT_EQ(FileExists(path) ? ReadWholeFile(path) : "(none)", change.expect_named);
    if (FileExists(parent.File("renamed"))) {
      EXPECT_EQ(ReadWholeFile(parent.File("renamed")), kStored) << "nothing written into it";
    }
  }
}

// With the form up, a script changes the display and the printer; the
// form's commit then would put its older values back. It writes nothing,
// says why, and the script's record stays.
TEST_F(RecordFaults, ASetMadeWhileTheFormIsUpIsNotUndoneByItsCommit) {
  WriteWholeFile(dir.File("CONFIG.KST"), kStored);
  PtySession s(Options());
  ASSERT_TRUE(WaitForFields(s));
  ChildOptions options;
  options.arguments = {"-C", dir.path(), "--display=720x400", "--printer=EPSON"};
  const ChildResult set = RunChild(Binary(), options);
  ASSERT_EQ(set.exit_status, 0) << set.err;
  const std::string theirs = "C:\\KEEP\\" + std::string(22, ' ') + "720x400EPSON";
  ASSERT_EQ(ConfigBytes(), theirs);
  ChangeAndConfirm(s);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(ReportRow(s), "Error 75  at pgm-ctr: 215 ");
  EXPECT_NE(s.Output().find("kestrova-install: CONFIG.KST: the record was changed by another "
                            "program while the form was open; nothing was written (error 75 at "
                            "215)"),
            std::string::npos);
  EXPECT_EQ(ConfigBytes(), theirs);
}

// A lock never given up, while the window is resized again and again: each
// resize interrupts the wait, and still it ends at its one deadline.
TEST_F(RecordFaults, TheLockWaitEndsAtItsDeadlineWhateverSignalsArrive) {
  const int fd = StoredAndOpen();
  PtySession s(Options());
  ASSERT_NO_FATAL_FAILURE(ConfirmWhileLocked(s, fd));
  const auto start = std::chrono::steady_clock::now();
  std::optional<int> status;
  for (int i = 0; !status && i < 60; ++i) {
    s.Resize(i % 2 == 0 ? 30 : 25, 80);
    status = s.WaitForExit(250ms);
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  close(fd);
  ASSERT_TRUE(status) << "still waiting after 15 s";
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_GE(waited, 4500ms);
  EXPECT_LT(waited, 9s) << "one deadline, not a new one at each signal";
  EXPECT_EQ(ReportRow(s), "Error 75  at pgm-ctr: 211 ");
  EXPECT_EQ(ConfigBytes(), kStored);
}

// Another program holds a record lock (a classic fcntl lock, which the
// program's lock excludes too): the commit waits, then completes.
TEST_F(RecordFaults, TheCommitWaitsForAnotherWritersLock) {
  const int fd = StoredAndOpen();
  PtySession s(Options());
  ASSERT_NO_FATAL_FAILURE(ConfirmWhileLocked(s, fd));
  EXPECT_FALSE(s.WaitForExit(1s)) << "waits while the lock is held";
  EXPECT_EQ(ReadWholeFile(dir.File("CONFIG.KST")), kStored);
  ASSERT_TRUE(SetLock(fd, F_UNLCK));
  const auto status = s.WaitForExit();
  close(fd);
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ConfigBytes(), kChanged);
}
}  // namespace

namespace {
// Root may open any file for writing: a record no one may write is
// read-only to him too. The form stops with its report before anything of
// it is drawn, and the file stays as it was.
TEST_F(RecordFaults, ARecordNoOneMayWriteStopsTheFormOfRootToo) {
  WriteWholeFile(dir.File("CONFIG.KST"), kStored);
  ASSERT_EQ(chmod(dir.File("CONFIG.KST").c_str(), 0444), 0);
  PtySession s(Options());
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(s.Text(2, 1, 26), "Error 75  at pgm-ctr: 216 ");
  EXPECT_EQ(s.Row(3).substr(0, 65),
            "kestrova-install: CONFIG.KST: Permission denied (error 75 at 216)");
  for (int row : {4, 14, 18}) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << "nothing of the form";
  EXPECT_EQ(ConfigBytes(), kStored);
}
}  // namespace
