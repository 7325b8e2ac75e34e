// A place number tells the failing operation: every place of the record
// file is made to fail here and its report must name it; no two spots in
// the program report the same place, and the manual lists each one once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "installer/installer.h"
#include "installer/unattended.h"
#include "tests/support/console_harness.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_dir.h"

namespace {
const std::filesystem::path kSource = KESTROVA_SOURCE_DIR;
const std::string kOld = "C:\\OLD\\" + std::string(23, ' ') + "720x348IBM  ";
constexpr uid_t kNobody = 65534;

std::string TextOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every place the program knows, by name, as the enum gives them.
std::map<std::string, int> PlacesOfTheEnum() {
  const std::string header = TextOf(kSource / "platform/error_numbers.h");
  const auto begin = header.find("enum class Place");
  const std::string body = header.substr(begin, header.find("};", begin) - begin);
  std::map<std::string, int> places;
  const std::regex entry(R"((k\w+) = (\d+),)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), entry);
       it != std::sregex_iterator(); ++it) {
    places[(*it)[1]] = std::stoi((*it)[2]);
  }
  return places;
}

// The seam, where one call can also fail every time it is made.
class Seam : public FaultyFileSystem {
 public:
  bool name_always_taken = false;  // another program makes the name first, every time

  FileResult<int> CreateNewAt(int directory_fd, const std::string& name,
                              std::uint32_t mode) override {
    if (name_always_taken) return {-1, EEXIST};
    return FaultyFileSystem::CreateNewAt(directory_fd, name, mode);
  }
};

// What a row works on: the file, two seams (the outer one fails a first
// call, the inner one a second, as a rollback after a failed write) and the
// console.
struct Bench {
  TempDir dir;
  std::string path = dir.File("CONFIG.KST");
  bool file_before = true;
  Seam inner;
  FaultyFileSystem outer{static_cast<FileSystem&>(inner)};
  ConsoleHarness h;
  int held_fd = -1;  // another program's descriptor, closed afterwards
};

struct PlaceCase {
  Place place;
  ErrorNumber number;
  std::function<bool(Bench&)> make;  // false when this machine cannot make it
  // The form; or a set of the command line that gives the record another
  // owner and mode, or that backs the record up: only a set does those.
  enum class Door { kForm, kAttributes, kBackup } door = Door::kForm;
};

void Fail(FaultyFileSystem& files, FileOp op, int nth, Fault fault) {
  files.FailNth(op, nth, fault);
}

bool NoFile(Bench& b) {
  b.file_before = false;
  return true;
}

// Another program's record lock, held for as long as the row runs.
bool HoldTheLock(Bench& b) {
  WriteWholeFile(b.path, kOld);
  b.file_before = false;
  b.held_fd = open(b.path.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return b.held_fd >= 0 && fcntl(b.held_fd, F_OFD_SETLK, &lock) == 0;
}

// CONFIG.KST, a link to a link ... 41 deep, to a real file.
bool ChainOf41Links(Bench& b) {
  WriteWholeFile(b.dir.File("real"), kOld);
  b.file_before = false;
  std::string next = "real";
  for (int i = 1; i < 41; ++i) {
    const std::string name = "link" + std::to_string(i);
    if (symlink(next.c_str(), b.dir.File(name).c_str()) != 0) return false;
    next = name;
  }
  return symlink(next.c_str(), b.path.c_str()) == 0;
}

// A symbolic link of another user's: in a directory others may write, or in
// a directory of his. Only root can give a link away.
bool OthersLink(Bench& b, bool in_his_directory) {
  if (geteuid() != 0) return false;
  b.file_before = false;
  WriteWholeFile(b.dir.File("real"), kOld);
  const std::string where = b.dir.File("his");
  if (mkdir(where.c_str(), in_his_directory ? 0755 : 0777) != 0) return false;
  if (chmod(where.c_str(), in_his_directory ? 0755 : 0777) != 0) return false;
  if (in_his_directory && chown(where.c_str(), kNobody, kNobody) != 0) return false;
  b.path = where + "/CONFIG.KST";
  return symlink(b.dir.File("real").c_str(), b.path.c_str()) == 0 &&
         lchown(b.path.c_str(), kNobody, kNobody) == 0;
}

// A form run reads the record at start-up (one position, one read) and at
// the commit checks the name, reads again to compare, positions and writes,
// syncs; positions count 1, 2, 3 in that order.
const PlaceCase kPlaces[] = {
    {Place::kRefuseDirectory, ErrorNumber::kAccessDenied,
     [](Bench& b) { return mkdir(b.path.c_str(), 0755) == 0 && NoFile(b); }},
    {Place::kCreateFile, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kCreateNew, 1, {EACCES}), NoFile(b); }},
    {Place::kCheckFileType, ErrorNumber::kAccessDenied,
     [](Bench& b) { return mkfifo(b.path.c_str(), 0666) == 0 && NoFile(b); }},
    {Place::kPositionForRead, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kPosition, 1, {EIO}), true; }},
    {Place::kReadRecord, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kRead, 1, {EIO}), true; }},
    {Place::kPositionForWrite, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kPosition, 3, {EIO}), true; }},
    {Place::kWriteRecord, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kWrite, 1, {EIO}), true; }},
    {Place::kSyncRecord, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kSync, 1, {EIO}), true; }},
    {Place::kCloseFile, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kClose, 1, {EIO}), true; }},
    {Place::kCheckFileIdentity, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatTarget, 1, {ENOENT}), true; }},
    {Place::kLockRecord, ErrorNumber::kAccessDenied, HoldTheLock},
    {Place::kRollBack, ErrorNumber::kMediumError,
     [](Bench& b) {
       Fail(b.outer, FileOp::kWrite, 1, {0, true});  // half, then a full disk
       return Fail(b.inner, FileOp::kWrite, 2, {EIO}), true;
     }},
    {Place::kSyncDirectory, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kSyncDirectory, 1, {EIO}), NoFile(b); }},
    {Place::kRefuseLink, ErrorNumber::kAccessDenied, [](Bench& b) { return OthersLink(b, false); }},
    {Place::kCompareRecord, ErrorNumber::kAccessDenied,
     [](Bench& b) {
       b.h.terminal.Then([&b] { WriteWholeFile(b.path, "E:\\" + kOld.substr(3)); });
       b.file_before = false;
       WriteWholeFile(b.path, kOld);
       return true;
     }},
    {Place::kOpenFile, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kOpen, 1, {EACCES}), true; }},
    {Place::kDirectoryMissing, ErrorNumber::kPathNotFound,
     [](Bench& b) {
       b.path = b.dir.File("missing/CONFIG.KST");
       return NoFile(b);
     }},
    {Place::kNameTakenAgain, ErrorNumber::kAccessDenied,
     [](Bench& b) {
       b.inner.name_always_taken = true;
       return NoFile(b);
     }},
    {Place::kCheckOpenedFile, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatOpen, 1, {EIO}), true; }},
    {Place::kChangedWhileOpening, ErrorNumber::kAccessDenied,
     [](Bench& b) {
       return Fail(b.outer, FileOp::kStatOpen, 1, {0, false, true}), true;
     }},
    {Place::kOpenDirectoryForSync, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kOpenDirectory, 1, {EACCES}), NoFile(b); }},
    {Place::kStatPathName, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatPath, 1, {EIO}), true; }},
    {Place::kOpenPathStart, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kOpenStep, 1, {EIO}), true; }},
    // A directory the user may not search (root may search any).
    {Place::kOpenPathName, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kOpenStep, 2, {EACCES}), true; }},
    {Place::kTooManyLinks, ErrorNumber::kPathNotFound, ChainOf41Links},
    {Place::kReadLink, ErrorNumber::kMediumError,
     [](Bench& b) {
       WriteWholeFile(b.dir.File("real"), kOld);
       Fail(b.outer, FileOp::kReadLink, 1, {EIO});
       return symlink("real", b.path.c_str()) == 0 && NoFile(b);
     }},
    {Place::kStatLinkTarget, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatTarget, 1, {EIO}), OthersLink(b, true); }},
    {Place::kRecordLength, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatOpen, 2, {EIO}), true; }},
    {Place::kPositionForCompare, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kPosition, 2, {EIO}), true; }},
    {Place::kReadForCompare, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kRead, 2, {EIO}), true; }},
    {Place::kStatOpenForCommit, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatOpen, 3, {EIO}), true; }},
    {Place::kRollBackPosition, ErrorNumber::kMediumError,
     [](Bench& b) {
       Fail(b.outer, FileOp::kWrite, 1, {EIO});
       return Fail(b.inner, FileOp::kPosition, 4, {EIO}), true;
     }},
    // A new file made longer by half a record, then cut back.
    {Place::kRollBackLength, ErrorNumber::kMediumError,
     [](Bench& b) {
       Fail(b.outer, FileOp::kWrite, 1, {0, true});
       return Fail(b.inner, FileOp::kTruncate, 1, {EIO}), NoFile(b);
     }},
    {Place::kRollBackSync, ErrorNumber::kMediumError,
     [](Bench& b) {
       Fail(b.outer, FileOp::kSync, 1, {EIO});
       return Fail(b.inner, FileOp::kSync, 1, {EIO}), true;
     }},
    {Place::kLockCall, ErrorNumber::kOtherSystemError,
     [](Bench& b) { return Fail(b.outer, FileOp::kLock, 1, {ENOLCK}), true; }},
    {Place::kChangeOwner, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kChangeOwner, 1, {EPERM}), true; },
     PlaceCase::Door::kAttributes},
    {Place::kChangeMode, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kChangeMode, 1, {EPERM}), true; },
     PlaceCase::Door::kAttributes},
    {Place::kModeNotTaken, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kChangeMode, 1, {.dropped = true}), true; },
     PlaceCase::Door::kAttributes},
    // A set's first look: the open's status, the length read with the
    // record, then the attributes.
    {Place::kStatForAttributes, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kStatOpen, 3, {EIO}), true; },
     PlaceCase::Door::kAttributes},
    // A set with a backup reads the record once for its look and once under
    // the lock before the copy; the copy is written and synced before the
    // record is.
    {Place::kCreateBackup, ErrorNumber::kAccessDenied,
     [](Bench& b) { return Fail(b.outer, FileOp::kCreateBackup, 1, {EACCES}), true; },
     PlaceCase::Door::kBackup},
    {Place::kPositionForBackup, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kPosition, 3, {EIO}), true; },
     PlaceCase::Door::kBackup},
    {Place::kReadForBackup, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kRead, 3, {EIO}), true; },
     PlaceCase::Door::kBackup},
    {Place::kWriteBackup, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kWrite, 1, {ENOSPC}), true; },
     PlaceCase::Door::kBackup},
    {Place::kBackupLength, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kTruncate, 1, {EIO}), true; },
     PlaceCase::Door::kBackup},
    {Place::kSyncBackup, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kSync, 1, {EIO}), true; },
     PlaceCase::Door::kBackup},
    {Place::kSyncBackupName, ErrorNumber::kMediumError,
     [](Bench& b) { return Fail(b.outer, FileOp::kSyncDirectory, 1, {EIO}), true; },
     PlaceCase::Door::kBackup},
};

// The form, or a set that gives the record another owner and mode, or one
// that backs it up.
std::optional<ProgramStop> RunOn(Bench& b, PlaceCase::Door door) {
  if (door == PlaceCase::Door::kForm) {
    return ConsoleHarness::StopOf([&] {
      return Installer(b.h.console, {b.outer, b.h.clock, b.h.interrupts}, b.path).Run();
    });
  }
  SettingChanges changes;
  if (door == PlaceCase::Door::kAttributes) {
    changes.attributes.owner = geteuid() == 0 ? "65534" : "0";
    changes.attributes.mode = "0600";
  } else {
    changes.data_dir = "D:\\";
    changes.backup = true;
  }
  CommandLineRecordFrame frame;
  return ConsoleHarness::StopOf([&] {
    SetRecord({b.outer, b.h.clock, b.h.interrupts}, frame, b.path, changes, false);
    throw ProgramStop{0, 0, ""};
  });
}

std::string NumberAndPlace(ErrorNumber number, Place place) {
  return "(error " + std::to_string(static_cast<int>(number)) + " at " +
         std::to_string(static_cast<int>(place)) + ")";
}

TEST(Places, EachFailingOperationOfTheRecordFileReportsItsOwnPlace) {
  for (const PlaceCase& c : kPlaces) {
    SCOPED_TRACE("place " + std::to_string(static_cast<int>(c.place)));
    Bench b;
    if (!c.make(b)) {
      std::cout << "place " << static_cast<int>(c.place) << " not made: needs root\n";
      continue;
    }
    if (b.file_before) WriteWholeFile(b.path, kOld);
    b.h.terminal.Press(keys::kDelete);
    b.h.terminal.Type("d:");
    for (int i = 0; i < 4; ++i) b.h.terminal.Press(keys::kEnter);
    const auto stop = RunOn(b, c.door);
    if (b.held_fd >= 0) close(b.held_fd);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->exit_status, 1);
    const std::string expected = NumberAndPlace(c.number, c.place);
    EXPECT_TRUE(stop->message.ends_with(expected)) << stop->message << ", not " << expected;
    EXPECT_EQ(b.outer.open_descriptors(), 0u);
  }
}

// Every place of the record file has its row above.
TEST(Places, TheTableDrivesEveryPlaceOfTheRecordFile) {
  std::set<int> driven;
  for (const PlaceCase& c : kPlaces) {
    EXPECT_TRUE(driven.insert(static_cast<int>(c.place)).second)
        << static_cast<int>(c.place) << " twice";
  }
  for (const auto& [name, number] : PlacesOfTheEnum()) {
    if (number >= 200) {
      EXPECT_TRUE(driven.contains(number)) << name << " (" << number << ")";
    }
  }
}

TEST(Places, NoTwoPlacesShareANumber) {
  std::map<int, std::string> by_number;
  for (const auto& [name, number] : PlacesOfTheEnum()) {
    EXPECT_TRUE(by_number.emplace(number, name).second)
        << name << " and " << by_number[number] << " are both " << number;
  }
  EXPECT_GE(by_number.size(), 40u) << "the enum was read";
}

// Each place is named at one spot of the program's code (error_numbers
// itself aside), so no two failing calls can report the same one.
TEST(Places, EachPlaceIsReportedFromOneSpotOfTheCode) {
  std::map<std::string, std::vector<std::string>> spots;
  const std::set<std::string> not_code = {"tests", "bench", "contrib", "debian", "docs", "scripts"};
  const std::regex named(R"(Place::(k\w+))");
  for (auto it = std::filesystem::recursive_directory_iterator(kSource);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name.starts_with(".") || name.starts_with("build") || not_code.contains(name))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    if (name.starts_with("error_numbers.")) continue;
    const std::string text = TextOf(it->path());
    for (auto m = std::sregex_iterator(text.begin(), text.end(), named);
         m != std::sregex_iterator(); ++m) {
      spots[(*m)[1]].push_back(std::filesystem::relative(it->path(), kSource).string());
    }
  }
  for (const auto& [name, number] : PlacesOfTheEnum()) {
    std::string where;
    for (const std::string& file : spots[name]) where += " " + file;
    EXPECT_EQ(spots[name].size(), 1u) << name << " (" << number << ") at:" << where;
  }
}

// The manual's table of places, as the numbers its entries start with.
std::vector<int> PlacesOfTheManual() {
  const std::string page = TextOf(kSource / "docs/kestrova-install.1");
  const auto begin = page.find(".SS Places\n");
  const std::string table = page.substr(begin, page.find("\n.S", begin + 1) - begin);
  std::vector<int> places;
  const std::regex entry(R"(\n\.TP\n\.BR? (\d+)(( ", " \d+)*))");
  const std::regex more(R"(\d+)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry);
       it != std::sregex_iterator(); ++it) {
    places.push_back(std::stoi((*it)[1]));
    const std::string rest = (*it)[2];
    for (auto m = std::sregex_iterator(rest.begin(), rest.end(), more); m != std::sregex_iterator();
         ++m) {
      places.push_back(std::stoi(m->str()));
    }
  }
  return places;
}

TEST(Places, TheManualListsEveryPlaceOnce) {
  std::map<int, int> listed;
  for (const int place : PlacesOfTheManual()) ++listed[place];
  std::set<int> known;
  for (const auto& [name, number] : PlacesOfTheEnum()) {
    known.insert(number);
    EXPECT_EQ(listed[number], 1) << name << " (" << number << ")";
  }
  for (const auto& [place, times] : listed) {
    EXPECT_TRUE(known.contains(place)) << place << " is in the manual but not in the program";
  }
}
}  // namespace
