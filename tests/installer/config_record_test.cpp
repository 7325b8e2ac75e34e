/*
 * Checks the record file against real files in temporary directories: starting bytes are written,
 * a ConfigFile is built on the path, the record is read, changed and committed, and the bytes left
 * behind are compared. A failure leaves that sequence as a stop, which StopOf catches, so tests
 * compare its message, exit status or signal and the error row on the scripted screen. Faults and
 * races come from subclasses of PosixFileSystem that alter a few calls and pass the others to the
 * real system. Tests of the set command go through SetRecord instead and judge the order of the
 * file calls from a log. Plain tables cover the failure texts, the error numbers and the mode
 * texts.
 */
#include "installer/config_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <utility>

#include "installer/form_record_frame.h"
#include "installer/unattended.h"
#include "system/posix_file_system.h"
#include "tests/support/console_harness.h"
#include "tests/support/temp_dir.h"

namespace {
// The layout in one line: 3 + 27 bytes of directory from offset 0, 7 of resolution from offset 30
// and 5 of printer from offset 37, 42 in all.
const std::string kDefaultRecord = "A:\\" + std::string(27, ' ') + "640x200" + "EPSON";

// A scripted console with the form's record frame on it.
struct FormHarness : ConsoleHarness {
  // The base class is built before this member, so the console exists by the time the frame is
  // given it.
  FormRecordFrame frame{console};
};

// The framework builds a new fixture for every test, so no test sees another's directory or
// screen. Tests that loop over cases and read the error row make a FormHarness of their own per
// case, so that row 2 cannot hold the text of the case before.
class ConfigFileTest : public testing::Test {
 protected:
  std::string Path() const { return dir.File("CONFIG.KST"); }
  // The record as read from the file, after defaults.
  ConfigRecord ReadWithDefaults() {
    // The file object lives only inside this call; the caller gets a copy of the record, and the
    // defaults are applied in memory without a commit.
    ConfigFile file(Services(files), h.frame, Path());
    file.ReadConfigRecord(1);
    file.record.ApplyDefaults();
    return file.record;
  }

  // The record file's services on the harness's clock and interrupts.
  static RecordServices Services(FileSystem& files, ConsoleHarness& harness) {
    // Static, with the harness as a parameter, so that a test with its own local harness gets that
    // one's clock and interrupts rather than the fixture's.
    return {files, harness.clock, harness.interrupts};
  }
  RecordServices Services(FileSystem& files) { return Services(files, h); }

  TempDir dir;
  PosixFileSystem files;
  FormHarness h;
};

TEST_F(ConfigFileTest, AMissingFileIsCreatedEmptyAndReadsAsZeros) {
  // The umask belongs to the whole process and takes bits away from a new file's mode. It is
  // pinned to 022 so that the 0644 expected below does not depend on the shell that started the
  // test, and put back afterwards for the tests that follow.
  const mode_t old_mask = umask(022);
  {
    // The inner block destroys the file object before the file is examined. The record reads as 42
    // zero bytes, yet the size must still be 0 afterwards: the zeros are filled in memory and not
    // written by a mere open and read.
    ConfigFile file(Services(files), h.frame, Path());
    file.ReadConfigRecord(1);
    EXPECT_EQ(std::string(file.record.bytes.data(), 42), std::string(42, '\0'));
    for (auto f : {RecordField::DataPath, RecordField::DisplayMode, RecordField::PrinterType}) {
      EXPECT_TRUE(file.record.IsBlank(f));
    }
  }
  umask(old_mask);
  struct stat status {};
  ASSERT_EQ(stat(Path().c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(status.st_size, 0);
}

TEST_F(ConfigFileTest, ShortFilesAreFilledWithZeroBytes) {
  // The first byte of a field decides: zero brings in the whole default, anything else keeps the
  // field as stored. So a zero followed by "20x350" becomes "640x200" and a zero followed by "OLD
  // TEXT" becomes the default directory, while "720" at the end of the file stays "720" with four
  // zero bytes. Thirty spaces are a stored value and remain.
  const std::pair<std::string, Settings<std::string>> cases[] = {
      {"", {"A:\\" + std::string(27, ' '), "640x200", "EPSON"}},
      {"C:\\KES\\ABC", {"C:\\KES\\ABC" + std::string(20, '\0'), "640x200", "EPSON"}},
      {std::string(30, 'D') + "720", {std::string(30, 'D'), "720" + std::string(4, '\0'), "EPSON"}},
      {std::string(30, 'D') + std::string(1, '\0') + "20x350",
       {std::string(30, 'D'), "640x200", "EPSON"}},
      {std::string(30, ' ') + "640x480IBM  ", {std::string(30, ' '), "640x480", "IBM  "}},
      {std::string(1, '\0') + "OLD TEXT" + std::string(21, ' ') + std::string(7, '\0') + "EPSON",
       {"A:\\" + std::string(27, ' '), "640x200", "EPSON"}},
  };
  for (const auto& [content, fields] : cases) {
    WriteWholeFile(Path(), content);
    const ConfigRecord record = ReadWithDefaults();
    for (const RecordField field : kRecordFields) {
      EXPECT_EQ(record.Read(field), fields[field]) << content.size() << " bytes";
    }
  }
}

TEST_F(ConfigFileTest, AssignFieldCutsOrFillsToTheWidth) {
  ConfigRecord record;
  // One byte too many for each of the first two fields: 31 becomes 30, and "640x4800" becomes
  // "640x480". The excess must not run into the neighbouring field, which the comparison of all 42
  // bytes would show. "IBM" is filled with two spaces, not zeros.
  record.AssignField(RecordField::DataPath, std::string(31, 'X'));
  record.AssignField(RecordField::DisplayMode, "640x4800");
  record.AssignField(RecordField::PrinterType, "IBM");
  EXPECT_EQ(std::string(record.bytes.data(), 42), std::string(30, 'X') + "640x480" + "IBM  ");
  // Assigning nothing stores spaces, whose first byte is not zero, so applying the defaults later
  // would not replace this field.
  record.AssignField(RecordField::DataPath, "");
  EXPECT_EQ(record.Read(RecordField::DataPath), std::string(30, ' '));
  EXPECT_FALSE(record.IsBlank(RecordField::DataPath)) << "spaces are not blank";
}

TEST_F(ConfigFileTest, WriteReplacesTheFirst42BytesInPlaceAndKeepsTheRest) {
  struct Case {
    std::string before;
    std::string after;
  };
  // A line feed and control bytes are in the tail so that any treatment of the file as text would
  // show.
  const std::string tail = "TAIL-BYTES\n\x01\x02";
  // The first two files, of 0 and 5 bytes, must grow to exactly 42. The third has 42 + 13 bytes
  // and must stay at 55, with only its first 42 replaced.
  const Case cases[] = {
      {"", kDefaultRecord},
      {"short", kDefaultRecord},
      {std::string(42, 'q') + tail, kDefaultRecord + tail},
  };
  for (const Case& c : cases) {
    WriteWholeFile(Path(), c.before);
    {
      ConfigFile file(Services(files), h.frame, Path());
      file.ReadConfigRecord(1);
      // Zeroing the record makes the defaults take every field. Without it the directory read from
      // "short" would start with 's', count as filled in and be kept, and the result would not be
      // the default record.
      file.record.bytes.fill(0);
      file.record.ApplyDefaults();
      file.WriteConfigRecord(1);
      // The explicit close is followed at once by the destructor, so this order of the two is
      // exercised as well.
      file.CloseConfigFile();
    }
    EXPECT_EQ(ReadWholeFile(Path()), c.after);
  }
}

TEST_F(ConfigFileTest, ADirectoryOrFifoOfThatNameIsRefusedWith75AtOnce) {
  // A pipe opened in the ordinary way for reading waits for a writer. None ever comes here, so
  // code that opened it like that would hang the test instead of failing it.
  for (const auto& make : std::vector<std::function<int(const std::string&)>>{
           [](const std::string& p) { return mkdir(p.c_str(), 0755); },
           [](const std::string& p) { return mkfifo(p.c_str(), 0644); }}) {
    // Both cases need the same file name free, so each gets its own directory.
    TempDir here;
    const std::string path = here.File("CONFIG.KST");
    ASSERT_EQ(make(path), 0);
    FormHarness local;
    // Only the constructor runs: the refusal has to come before any read or write is asked for.
    const auto stop =
        ConsoleHarness::StopOf([&] { ConfigFile file(Services(files, local), local.frame, path); });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->exit_status, 1);
    EXPECT_EQ(local.terminal.shown.RowText(2).substr(0, 8), "Error 75");
  }
}

// The directory "gone" is never made. A missing directory is error 76, as opposed to the 53 that
// stands for a missing file.
TEST_F(ConfigFileTest, AMissingDirectoryIsPathNotFound) {
  const auto stop = ConsoleHarness::StopOf(
      [&] { ConfigFile file(Services(files), h.frame, dir.File("gone/CONFIG.KST")); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(h.terminal.shown.RowText(2).substr(0, 8), "Error 76");
}

// ".." is the parent of the directory the walk stands in, as the kernel
// has it: after a link, the parent of where the link led.
TEST_F(ConfigFileTest, DotDotLeadsToTheParentOfTheDirectoryReached) {
  ASSERT_EQ(mkdir(dir.File("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("a/b").c_str(), 0755), 0);
  // The link's target is relative, so it is resolved from the directory that holds the link and
  // leads to a/b. Its parent is a, where the record is; dropping "l/.." from the text of the path
  // would look in the top directory instead.
  ASSERT_EQ(symlink("a/b", dir.File("l").c_str()), 0);
  WriteWholeFile(dir.File("a/CONFIG.KST"), kDefaultRecord);
  for (const char* path : {"l/../CONFIG.KST", "a/b/../CONFIG.KST", "a/./b/.././CONFIG.KST"}) {
    SCOPED_TRACE(path);
    FormHarness local;
    ConfigFile file(Services(files, local), local.frame, dir.File(path));
    file.ReadConfigRecord(1);
    EXPECT_EQ(std::string(file.record.bytes.data(), 42), kDefaultRecord);
  }
  // Opening creates a missing file, so a walk that went to the wrong directory would have left an
  // empty record here.
  EXPECT_FALSE(FileExists(dir.File("CONFIG.KST")));
}

// Another user renames a directory on the path, and puts a link to a
// directory of his choice under its name, between the walk and the create.
class SwappedBeforeTheCreate : public PosixFileSystem {
 public:
  std::function<void()> swap;
  FileResult<int> CreateNewAt(int directory_fd, const std::string& name,
                              std::uint32_t mode) override {
    // The exchange empties the hook before running it, so the swap happens once, and a second
    // create would go straight through.
    if (swap) std::exchange(swap, nullptr)();
    // The descriptor still refers to the directory that was opened, whatever its name is now, so
    // the create is not affected by the rename just made.
    return PosixFileSystem::CreateNewAt(directory_fd, name, mode);
  }
};

// The file is made in the directory the walk judged, which the walk holds
// open, wherever it has been renamed to; the link put in its place gets nothing.
TEST_F(ConfigFileTest, ADirectorySwappedBetweenTheWalkAndTheCreateGetsNoFile) {
  ASSERT_EQ(mkdir(dir.File("d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0700), 0);
  SwappedBeforeTheCreate swapping;
  swapping.swap = [&] {
    // A failed ASSERT inside the lambda leaves only the lambda, and the create then goes on. The
    // checks on d.old and elsewhere at the end of the test are what show the outcome.
    ASSERT_EQ(rename(dir.File("d").c_str(), dir.File("d.old").c_str()), 0);
    ASSERT_EQ(symlink("elsewhere", dir.File("d").c_str()), 0);
  };
  const auto stop = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(swapping), h.frame, dir.File("d/CONFIG.KST"));
    file.ReadConfigRecord(1);
    file.record.ApplyDefaults();
    file.WriteConfigRecord(1);
  });
  // The message after << is evaluated only when the check fails, which is exactly when there is a
  // stop to read it from.
  EXPECT_FALSE(stop) << stop->message;
  EXPECT_NE(access(dir.File("elsewhere/CONFIG.KST").c_str(), F_OK), 0) << "made through the link";
  EXPECT_EQ(ReadWholeFile(dir.File("d.old/CONFIG.KST")), kDefaultRecord);
}

// Fails chosen calls the way a full disk does.
class FullDisk : public PosixFileSystem {
 public:
  // How many bytes the disk still takes before it is full.
  explicit FullDisk(std::size_t room) : room_(room) {}
  // With room for 17, a 42-byte write is cut to 17 and reports 17, as a real short write does. The
  // next write, for the remaining 25, gets ENOSPC. That first refusal is taken as the start of the
  // rollback, and from then on writes succeed.
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override {
    if (rolling_back_) return PosixFileSystem::Write(fd, buffer, count);
    if (room_ == 0) {
      rolling_back_ = true;
      return {0, ENOSPC};
    }
    const std::size_t now = std::min(room_, count);
    room_ -= now;
    return PosixFileSystem::Write(fd, buffer, now);
  }

 private:
  std::size_t room_;
  bool rolling_back_ = false;
};

TEST_F(ConfigFileTest, AWriteThatTheDiskCompletesOnlyInPartIsAFaultAndPutsTheOldBytesBack) {
  // The 17 bytes end inside the directory field, and each old content needs a different repair. An
  // empty file must shrink back to nothing, one of 7 bytes must be rewritten and cut from 17 to 7,
  // and one of 46 keeps its length and needs only its overwritten bytes restored.
  for (const std::string& before :
       {std::string(), std::string("C:\\OLD\\"), std::string(42, 'o') + "tail"}) {
    WriteWholeFile(Path(), before);
    FullDisk disk(17);
    FormHarness local;
    const auto stop = ConsoleHarness::StopOf([&] {
      ConfigFile file(Services(disk, local), local.frame, Path());
      file.ReadConfigRecord(1);
      file.record.ApplyDefaults();
      file.WriteConfigRecord(1);
    });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->exit_status, 1);
    // The 26 characters take in the place number and the space after it, so a failure reported
    // from another step does not pass. 207 stands for the failed write, not for a failed rollback.
    EXPECT_EQ(local.terminal.shown.RowText(2).substr(0, 26), "Error 72  at pgm-ctr: 207 ");
    EXPECT_EQ(ReadWholeFile(Path()), before) << "old content and length come back";
  }
}

// A disk that takes `room` bytes, then fails every write until told to heal.
class BrokenDisk : public PosixFileSystem {
 public:
  explicit BrokenDisk(std::size_t room, bool heals) : room_(room), heals_(heals) {}
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override {
    if (room_ == 0) {
      // With `heals` set only the first refusal is an error and the rollback can write. Without it
      // every later write fails too, the rollback's included.
      if (heals_ && failed_) return PosixFileSystem::Write(fd, buffer, count);
      failed_ = true;
      return {0, EIO};
    }
    const std::size_t now = std::min(room_, count);
    room_ -= now;
    return PosixFileSystem::Write(fd, buffer, now);
  }

 private:
  std::size_t room_;
  bool heals_;
  bool failed_ = false;
};

// Another program's record, written between the read and the commit, is
// neither overwritten nor undone: the commit writes nothing and says so.
TEST_F(ConfigFileTest, ARecordChangedSinceItWasReadIsNotOverwritten) {
  const std::string grown = "C:\\GROWN\\" + std::string(40, '+');
  // The file starts as "C:\OLD\" and one space, 8 bytes. Besides the longer record of 49 bytes,
  // two changes differ from it only in trailing spaces, with 7 and 10 bytes. They name the same
  // directory and must still count as changes, so the comparison is of bytes and not of meaning.
  const std::string changes[] = {grown, "C:\\OLD\\", "C:\\OLD\\" + std::string(3, ' ')};
  for (const std::string& meanwhile : changes) {
    SCOPED_TRACE(meanwhile.size());
    WriteWholeFile(Path(), "C:\\OLD\\ ");
    FormHarness local;
    const auto stop = ConsoleHarness::StopOf([&] {
      ConfigFile file(Services(files, local), local.frame, Path());
      file.ReadConfigRecord(1);
      file.record.ApplyDefaults();
      WriteWholeFile(Path(), meanwhile);  // in place: the same file
      file.WriteConfigRecord(1);
    });
    ASSERT_TRUE(stop);
    EXPECT_EQ(local.terminal.shown.RowText(2).substr(0, 26), "Error 75  at pgm-ctr: 215 ");
    EXPECT_EQ(stop->message, Path() +
                                 ": the record was changed by another program while the form was "
                                 "open; nothing was written (error 75 at 215)");
    EXPECT_EQ(ReadWholeFile(Path()), meanwhile);
  }
}

TEST_F(ConfigFileTest, ARollbackThatFailsIsReportedAsItsOwn) {
  WriteWholeFile(Path(), "C:\\OLD\\" + std::string(40, '-'));
  // After 21 bytes, still inside the directory field, this disk takes nothing more, so the commit
  // fails and then so does the rollback. The stop must name the rollback at 212 and not the first
  // failure at 207, because the old record is not back. The file's content is therefore not
  // compared.
  BrokenDisk disk(21, /*heals=*/false);
  const auto stop = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(disk), h.frame, Path());
    file.ReadConfigRecord(1);
    file.record.ApplyDefaults();
    file.WriteConfigRecord(1);
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(h.terminal.shown.RowText(2).substr(0, 26), "Error 72  at pgm-ctr: 212 ");
  EXPECT_EQ(stop->message, Path() + ": could not put the old record back (error 72 at 212)");
}

// Every sync fails: the record's, then the rollback's own. The rollback
// has put the bytes back but cannot make them last, and says so.
class FailingSyncs : public PosixFileSystem {
 public:
  // The real sync is not called at all. The count lets the test tell a rollback that tried its own
  // sync from one that skipped it.
  FileResult<int> Sync(int /*fd*/) override {
    ++syncs;
    return {0, EIO};
  }
  int syncs = 0;
};

TEST_F(ConfigFileTest, ARollbackWhoseSyncFailsTooIsReportedAsItsOwn) {
  const std::string before = "C:\\OLD\\" + std::string(40, '-');
  WriteWholeFile(Path(), before);
  FailingSyncs disk;
  const auto stop = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(disk), h.frame, Path());
    file.ReadConfigRecord(1);
    // The new directory differs from the old one, so finding the old bytes at the end proves that
    // they were put back. Place 234 is the rollback's sync, where 212 is its write.
    file.record.AssignField(RecordField::DataPath, "D:\\");
    file.WriteConfigRecord(1);
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(disk.syncs, 2) << "the record's sync, then the rollback's";
  EXPECT_EQ(stop->message, Path() + ": could not put the old record back (error 72 at 234)");
  EXPECT_EQ(ReadWholeFile(Path()), before) << "the old bytes are back, if not yet on the disk";
}

// Whatever another program changed since the read, the last byte of the
// record or only the file's length, the commit writes nothing.
TEST_F(ConfigFileTest, AChangeInTheLastByteOrInTheLengthAloneIsSeen) {
  const std::string stored = kDefaultRecord + "tail";
  std::string last_byte = stored;
  last_byte[41] = 'X';
  // Against a stored file of 46 bytes: offset 41 changed, the tail cut off (42 bytes), the tail
  // lengthened (50 bytes), and the first byte changed. In the second and third the 42 record bytes
  // are identical, so only a comparison of the length can find them.
  const std::string changes[] = {last_byte, kDefaultRecord, stored + "more",
                                 "B" + stored.substr(1)};
  for (const std::string& meanwhile : changes) {
    SCOPED_TRACE(meanwhile);
    WriteWholeFile(Path(), stored);
    FormHarness local;
    const auto stop = ConsoleHarness::StopOf([&] {
      ConfigFile file(Services(files, local), local.frame, Path());
      file.ReadConfigRecord(1);
      file.record.AssignField(RecordField::DataPath, "D:\\");
      WriteWholeFile(Path(), meanwhile);  // in place: the same file
      file.WriteConfigRecord(1);
    });
    ASSERT_TRUE(stop);
    EXPECT_EQ(local.terminal.shown.RowText(2).substr(0, 26), "Error 75  at pgm-ctr: 215 ");
    EXPECT_EQ(ReadWholeFile(Path()), meanwhile);
  }
}

// The name given to a new file while the first is open under another name:
// only the check of the name can tell, and the record goes into neither.
TEST_F(ConfigFileTest, ACommitAfterTheFileWasRenamedAwayWritesNothing) {
  WriteWholeFile(Path(), kDefaultRecord);
  const auto stop = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(files), h.frame, Path());
    file.ReadConfigRecord(1);
    file.record.AssignField(RecordField::DataPath, "D:\\");
    // An open descriptor follows the file to its new name, so the bytes behind it are still those
    // that were read and comparing them finds nothing. Place 210 is the check of the name, 215 the
    // comparison of the content.
    ASSERT_EQ(rename(Path().c_str(), dir.File("renamed").c_str()), 0);
    WriteWholeFile(Path(), "new");
    file.WriteConfigRecord(1);
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(h.terminal.shown.RowText(2).substr(0, 26), "Error 75  at pgm-ctr: 210 ");
  EXPECT_EQ(ReadWholeFile(dir.File("renamed")), kDefaultRecord);
  EXPECT_EQ(ReadWholeFile(Path()), "new");
}

// Another descriptor's lock conflicts with ours as another program's would.
class HeldByAnother {
 public:
  explicit HeldByAnother(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {
    // Zeroed fields matter here: a length of 0 locks to the end of the file however long it grows,
    // and this kind of lock requires the process id to be 0. It belongs to the open file and not
    // to the process, so it conflicts even inside one process, where ordinary record locks would
    // not.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  // This is the only descriptor of that open file, so closing it also releases the lock.
  ~HeldByAnother() { close(fd_); }
  // A copy would close the same descriptor a second time and drop the lock too early.
  HeldByAnother(const HeldByAnother&) = delete;
  HeldByAnother& operator=(const HeldByAnother&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A clock on which every sleep is cut short after a millisecond, as by a
// signal that arrives all the time.
class InterruptedClock final : public Clock {
 public:
  TimePoint Now() override { return now_; }
  void SleepUntil(TimePoint when) override {
    ++sleeps;
    // Time moves only here, by at most a millisecond and not past the moment asked for. A wait
    // that started its full period again after each interruption would therefore overrun its
    // deadline by an amount the test can see.
    now_ = std::min(when, now_ + std::chrono::milliseconds(1));
  }
  int sleeps = 0;

 private:
  // Starts at the clock's zero point, so the test can state the deadline as zero plus the
  // patience.
  TimePoint now_{};
};

TEST_F(ConfigFileTest, TheLockWaitEndsAtOneDeadlineHoweverOftenItIsInterrupted) {
  WriteWholeFile(Path(), kDefaultRecord);
  HeldByAnother other(Path());
  ASSERT_TRUE(other.held());
  InterruptedClock clock;
  const RecordServices services{files, clock, h.interrupts};
  const auto stop = ConsoleHarness::StopOf([&] {
    ConfigFile file(services, h.frame, Path());
    file.ReadConfigRecord(1);
  });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->message, Path() + ": in use by another program (error 75 at 211)");
  EXPECT_EQ(clock.Now(), Clock::TimePoint{} + kLockPatience) << "ends at the deadline, not later";
  // No sleep moves the clock more than a millisecond, so the number of sleeps is at least the
  // patience in milliseconds.
  EXPECT_GT(clock.sleeps, 1000) << "each interruption ended a sleep early";
}

TEST_F(ConfigFileTest, TheLockWaitSleepsBetweenTriesAndEndsAtATerminationSignal) {
  WriteWholeFile(Path(), kDefaultRecord);
  HeldByAnother other(Path());
  ASSERT_TRUE(other.held());
  const auto start = h.clock.Now();
  const auto waited = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(files), h.frame, Path());
    file.WriteConfigRecord(1);
  });
  ASSERT_TRUE(waited);
  EXPECT_EQ(waited->exit_status, 1);
  // The stop must come when the patience has run out exactly, and the limit on the number of
  // sleeps rules out polling in very short steps.
  EXPECT_EQ(h.clock.Now() - start, kLockPatience);
  EXPECT_LT(h.clock.sleeps.size(), 200u) << "no busy waiting";

  FormHarness local;
  // The signal is already pending when the second run starts, while the other lock is still held.
  // The run must look for it before its first sleep and end with the signal itself, not with the
  // error for a file in use.
  local.interrupts.termination_signal = SIGTERM;
  const auto ended = ConsoleHarness::StopOf([&] {
    ConfigFile file(Services(files, local), local.frame, Path());
    file.ReadConfigRecord(1);
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->signal_number, SIGTERM);
  EXPECT_TRUE(local.clock.sleeps.empty()) << "at once";
  EXPECT_EQ(ReadWholeFile(Path()), kDefaultRecord);
}

TEST(FailureText, SaysTheFileTheReasonAndTheNumberAndPlace) {
  // The same ENOENT gives 53 where the file is opened and 76 where it is created or its directory
  // is needed, since there it is the directory that is missing. A refusal by policy carries its
  // own wording or that of the matching system error. In the last case there is neither a path nor
  // a system error, and only the number and place remain.
  const std::pair<Failure, std::string> cases[] = {
      {{ErrorNumber::kAccessDenied, Place::kOpenFile, EACCES, "CONFIG.KST", ""},
       "CONFIG.KST: Permission denied (error 75 at 216)"},
      {RefusalFailure(PolicyRefusal::kDirectory, Place::kRefuseDirectory, "CONFIG.KST"),
       "CONFIG.KST: Is a directory (error 75 at 201)"},
      {RefusalFailure(PolicyRefusal::kPlantedLink, Place::kRefuseLink, "/tmp/CONFIG.KST"),
       "/tmp/CONFIG.KST: a symbolic link planted by another user (error 75 at 214)"},
      {SystemFailure(ENOENT, Place::kCreateFile, "gone/CONFIG.KST"),
       "gone/CONFIG.KST: No such file or directory (error 76 at 202)"},
      {SystemFailure(ENOENT, Place::kDirectoryMissing, "gone/CONFIG.KST"),
       "gone/CONFIG.KST: No such file or directory (error 76 at 217)"},
      {SystemFailure(ENOENT, Place::kOpenDirectoryForSync, "gone/CONFIG.KST"),
       "gone/CONFIG.KST: No such file or directory (error 76 at 221)"},
      {SystemFailure(ENOENT, Place::kOpenFile, "CONFIG.KST"),
       "CONFIG.KST: No such file or directory (error 53 at 216)"},
      {RefusalFailure(PolicyRefusal::kTooManyLinks, Place::kTooManyLinks, "CONFIG.KST"),
       "CONFIG.KST: Too many levels of symbolic links (error 76 at 225)"},
      {{ErrorNumber::kConsoleArgument, Place::kMoveCursor, 0, "", ""}, "(error 5 at 101)"},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(FailureText(failure), text);
}

TEST(ErrnoTable, GivesTheProgramsErrorNumbers) {
  // This mapping knows nothing of the place, so ENOENT is 53 here, and the 76 for a missing
  // directory is decided elsewhere. A full disk and a broken one both come out as 72, which is why
  // the write tests above expect that number for either.
  const std::pair<int, int> cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {EMFILE, 67}, {ENFILE, 67}, {EACCES, 75}, {EPERM, 75},
      {EISDIR, 75}, {ENOMEM, 7},   {EXDEV, 74},  {EROFS, 70},  {ENXIO, 71},  {EIO, 72},
      {ENOSPC, 72}, {EDQUOT, 72},  {EFBIG, 72},  {EINVAL, 51}, {EFAULT, 51},
  };
  for (auto [error, number] : cases) {
    EXPECT_EQ(static_cast<int>(ErrorNumberForSystemError(error)), number) << "errno " << error;
  }
}
}  // namespace

namespace {
// The file calls of a run, in order, each with its descriptor, for what
// must come before what; a write also notes the mode its file had then.
class CallLog : public PosixFileSystem {
 public:
  // The position in the list is the time order. The mode is the one asked for in a "mode" entry,
  // the one found on the file in a "write" entry, and 0 in the others.
  struct Call {
    std::string what;
    int fd;
    unsigned mode = 0;
  };
  FileResult<int> CreateNewAt(int directory_fd, const std::string& name,
                              std::uint32_t mode) override {
    const auto made = PosixFileSystem::CreateNewAt(directory_fd, name, mode);
    // One create leaves two entries, since two descriptors matter later: the directory's, to match
    // its sync, and the new file's, to match its owner, mode, writes and sync.
    calls.push_back({"create in", directory_fd});
    calls.push_back({"created", made.value});
    return made;
  }
  FileResult<int> ChangeMode(int fd, std::uint32_t mode) override {
    calls.push_back({"mode", fd, mode});
    return PosixFileSystem::ChangeMode(fd, mode);
  }
  FileResult<int> ChangeOwner(int fd, std::uint32_t owner, std::uint32_t group) override {
    calls.push_back({"owner", fd});
    return PosixFileSystem::ChangeOwner(fd, owner, group);
  }
  FileResult<std::size_t> Write(int fd, const char* buffer, std::size_t count) override {
    // The mode is asked of the descriptor just before the bytes go in, so it is what a reader
    // would have met at that moment. The mask drops the file type and keeps the permission and
    // special bits.
    struct stat status {};
    fstat(fd, &status);
    calls.push_back({"write", fd, static_cast<unsigned>(status.st_mode & 07777)});
    return PosixFileSystem::Write(fd, buffer, count);
  }
  FileResult<int> Sync(int fd) override {
    calls.push_back({"sync", fd});
    return PosixFileSystem::Sync(fd);
  }
  FileResult<int> SyncDirectory(int directory_fd) override {
    calls.push_back({"sync directory", directory_fd});
    return PosixFileSystem::SyncDirectory(directory_fd);
  }

  // Where the first call of that kind on that descriptor stands, or -1.
  int First(const std::string& what, int fd) const { return Find(what, fd, false); }
  int Last(const std::string& what, int fd) const { return Find(what, fd, true); }
  // Gives the descriptor of the first such call whatever file it was on, or -1 when there was
  // none.
  int Of(const std::string& what) const {
    const auto found =
        std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; });
    return found == calls.end() ? -1 : found->fd;
  }

  std::vector<Call> calls;

 private:
  // Both searches share this scan: the first match ends it, or later matches overwrite the
  // position until the list is done. The result is a position in the log, so two results compare
  // as earlier and later.
  int Find(const std::string& what, int fd, bool last) const {
    int at = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].what == what && calls[i].fd == fd) {
        at = static_cast<int>(i);
        if (!last) break;
      }
    }
    return at;
  }
};

// A new record is made, given its owner and mode, then written and synced,
// and then its new name synced in the directory it was made in: its bytes
// never stand under a mode or owner that was not asked, and a power cut
// after the set leaves the record, not the old state.
TEST_F(ConfigFileTest, ANewRecordHasItsModeBeforeItsBytesAndBothAreSynced) {
  CallLog log;
  SettingChanges changes;
  changes.printer = "IBM";
  // Under a umask of 022 an ordinary new file would not be 0640, so that mode can only come from
  // the change asked for.
  changes.attributes.mode = "0640";
  changes.attributes.owner = std::to_string(geteuid());
  // The owner is the user himself, which needs no privilege, but the group is one number above his
  // own, which usually does.
  changes.attributes.group = std::to_string(getegid() + 1);
  CommandLineRecordFrame frame;
  const mode_t old_mask = umask(022);
  const auto stop =
      ConsoleHarness::StopOf([&] { SetRecord(Services(log), frame, Path(), changes, false); });
  // Restored before the skip and the first ASSERT, since either of them leaves the test.
  umask(old_mask);
  // Only a failure without root is skipped. When the run succeeds anyway, or fails as root, the
  // test goes on and judges it.
  if (stop && geteuid() != 0) GTEST_SKIP() << "another group needs root: " << stop->message;
  ASSERT_FALSE(stop) << stop->message;
  const int record = log.Of("created");
  const int directory = log.Of("create in");
  ASSERT_GE(record, 0);
  const int first_write = log.First("write", record);
  ASSERT_GE(first_write, 0);
  // A call that never happened has position -1, which is also less than the first write. The
  // second check of each pair is what proves that the call was made at all.
  EXPECT_LT(log.First("owner", record), first_write);
  EXPECT_GE(log.First("owner", record), 0);
  EXPECT_LT(log.First("mode", record), first_write);
  EXPECT_GE(log.First("mode", record), 0);
  // The order of the calls alone would not show that the change took effect; the mode found on the
  // file at the first write does.
  EXPECT_EQ(log.calls[static_cast<std::size_t>(first_write)].mode, 0640u);
  EXPECT_GT(log.Last("sync", record), log.Last("write", record)) << "the record synced after";
  // Syncing a file does not make its entry in the directory last, so the directory needs its own
  // sync, on the same descriptor the create used.
  EXPECT_GT(log.Last("sync directory", directory), log.First("created", record))
      << "the new name synced in the directory it was made in";
  struct stat status {};
  ASSERT_EQ(stat(Path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_gid, getegid() + 1);
}

// An existing record set again: its bytes are synced after they are
// written; a sync that fails is a failure, never "written".
TEST_F(ConfigFileTest, AnExistingRecordIsSyncedAfterItsWriteAndAFailedSyncIsReported) {
  WriteWholeFile(Path(), kDefaultRecord);
  CallLog log;
  SettingChanges changes;
  changes.printer = "IBM";
  CommandLineRecordFrame frame;
  ASSERT_FALSE(
      ConsoleHarness::StopOf([&] { SetRecord(Services(log), frame, Path(), changes, false); }));
  // No file is created here, so there is no "created" entry to take the descriptor from, and it
  // comes from the last write instead.
  int record = -1;
  for (const auto& call : log.calls) {
    if (call.what == "write") record = call.fd;
  }
  ASSERT_GE(record, 0);
  EXPECT_GT(log.Last("sync", record), log.Last("write", record));
  EXPECT_EQ(log.Of("sync directory"), -1) << "no new name to sync";
  // The first run left "IBM" in the record. Putting the default back gives the second run a real
  // change to write before its sync fails.
  WriteWholeFile(Path(), kDefaultRecord);
  FailingSyncs failing;
  const auto stop =
      ConsoleHarness::StopOf([&] { SetRecord(Services(failing), frame, Path(), changes, false); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 1);
  // Only the first digit of the place is compared, so the check holds whether the stop names the
  // record's own sync or the rollback's.
  EXPECT_NE(stop->message.find("(error 72 at 2"), std::string::npos) << stop->message;
}
}  // namespace

namespace {
// What the machine shows where another user gave the user's own link a
// second name in a directory of his: the link with two names, and the
// directory his. Made through the seam, for a machine whose
// protected_hardlinks cannot be turned off.
class SecondNameInHisDirectory : public PosixFileSystem {
 public:
  explicit SecondNameInHisDirectory(const std::string& directory) {
    struct stat status {};
    stat(directory.c_str(), &status);
    // The directory is recognised by its inode, so only this one appears to be another user's and
    // the rest of the path keeps its real owner.
    directory_inode_ = status.st_ino;
  }
  // The real status is taken first and then altered: any symbolic link seems to have two names,
  // and the chosen directory belongs to the next user id, which differs from the running user's
  // whoever that is.
  FileResult<FileStatus> StatOpen(int fd) override {
    auto status = PosixFileSystem::StatOpen(fd);
    if (status.value.type == FileType::kSymbolicLink) status.value.links = 2;
    if (status.value.type == FileType::kDirectory && status.value.inode == directory_inode_) {
      status.value.owner = UserId() + 1;
    }
    return status;
  }

 private:
  ino_t directory_inode_ = 0;
};
}  // namespace

TEST_F(ConfigFileTest, ALinkWithASecondNameInAnotherUsersDirectoryIsHisLink) {
  TempDir elsewhere;
  WriteWholeFile(elsewhere.File("secret"), kDefaultRecord);
  ASSERT_EQ(symlink(elsewhere.File("secret").c_str(), Path().c_str()), 0);
  SecondNameInHisDirectory disk(dir.path());
  // A run that only reads must refuse the link just as one that may create does. Only the message
  // is compared, so one harness can serve both rounds.
  for (const OpenMode mode : {OpenMode::kExistingReadOnly, OpenMode::kOpenOrCreate}) {
    const auto stop = ConsoleHarness::StopOf([&] {
      ConfigFile file(Services(disk), h.frame, Path(), mode);
      file.ReadConfigRecord(1);
    });
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->message, Path() +
                                 ": a symbolic link in another user's directory to a file he does "
                                 "not own (error 75 at 214)");
  }
}

namespace {
// What a mode text makes of a mode, as chmod(1) would; none: refused.
struct ModeCase {
  const char* text;
  // The mode before and the umask count only for symbolic texts; an octal text such as "0644"
  // gives the same result from any starting mode.
  std::uint32_t current;
  std::uint32_t umask;
  std::optional<std::uint32_t> after;
};

// Some results worked out: "=r" on 0666 with umask 022 gives 0466, because the write bits for
// group and others are masked and so stay. "o=u-w" on 0600 copies rw from the owner, removes w and
// gives 0604. "a+X" adds execute only if someone already has it, so 0644 stays and 0744 becomes
// 0755. "10000" is above 07777 and refused, while extra leading zeros are allowed. An empty clause
// between, before or after commas is refused.
const ModeCase kModes[] = {
    {"0644", 0777, 022, 0644},
    {"644", 0, 022, 0644},
    {"4755", 0, 022, 04755},
    {"000007777", 0, 0, 07777},
    {"10000", 0, 0, std::nullopt},
    {"0648", 0, 0, std::nullopt},
    {"u=rw,g=r,o=", 0777, 022, 0640},
    {"ug+rw", 0400, 0, 0660},
    {"go-w", 0666, 0, 0644},
    {"a=r", 0666, 022, 0444},
    // Naming no one leaves alone what the umask keeps from new files.
    {"+x", 0644, 022, 0755},
    {"+w", 0444, 022, 0644},
    {"=r", 0666, 022, 0466},
    {"a+X", 0644, 0, 0644},
    {"a+X", 0744, 0, 0755},
    {"u+s,g+s", 0755, 0, 06755},
    {"+t", 0644, 0, 01644},
    {"u+t", 0644, 0, 0644},
    {"g=u", 0640, 0, 0660},
    {"o=u-w", 0600, 0, 0604},
    {"u=", 0644, 0, 0044},
    {"", 0644, 0, std::nullopt},
    {"u", 0644, 0, std::nullopt},
    {"u=rwq", 0644, 0, std::nullopt},
    {"q+r", 0644, 0, std::nullopt},
    {"u+r,", 0644, 0, std::nullopt},
    {",u+r", 0644, 0, std::nullopt},
    {"u+r,,g+r", 0644, 0, std::nullopt},
    {"0x644", 0644, 0, std::nullopt},
};

TEST(RecordAttributes, ModeTextsAreReadAsChmodReadsThem) {
  for (const ModeCase& c : kModes) {
    // The quotes keep the empty text visible in a failure report.
    SCOPED_TRACE(std::string("'") + c.text + "'");
    EXPECT_EQ(ModeAfter(c.text, c.current, c.umask), c.after);
    // Whether a text is valid depends on the text alone, so this answer must agree with ModeAfter
    // for any current mode and umask.
    EXPECT_EQ(IsModeText(c.text), c.after.has_value());
  }
}
}  // namespace
