// Real faults: a short write at the commit, and files the program may not use.
#include <cctype>
#include <optional>

#include "tests/e2e/end_to_end.h"

namespace {
// A file-size limit makes the commit's write come up short, as a full disk does.
TEST_F(EndToEnd, AShortWriteAtTheCommitStopsWith72AndPutsTheOldRecordBack) {
  const std::pair<std::string, long> cases[] = {{"", 0}, {"C:\\OLD\\X1", 20}};
  for (const auto& [before, limit] : cases) {
    TempDir here;
    WriteWholeFile(here.File("CONFIG.KST"), before);
    PtySession::Options options = Options();
    options.directory = here.path();
    options.file_size_limit = limit;
    PtySession s(options);
    ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands?"));
    s.Send(
        "\x1b"
        "d:\r\r\r");
    ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
    s.Send("\r");
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(s.Text(21, 1, 26), "Error 72  at pgm-ctr: 207 ") << "below the last line written";
    EXPECT_EQ(s.Text(20, 10, 20), "Are these correct? Y") << "the form stays above the report";
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), before) << "old bytes and length";
  }
}

// Real faults, made without injecting anything: each stops the program with
// its report before anything of the form is drawn, and the report stays.
struct RealFault {
  const char* name;
  // Prepares the directory; false when this machine cannot make the fault.
  std::function<bool(const TempDir&)> make;
  bool as_unprivileged_user;  // root may write anything
  std::string report;
};

const std::string kKept = "C:\\KEEP\\" + std::string(22, ' ') + "640x480IBM  ";

const RealFault kRealFaults[] = {
    {"a directory named CONFIG.KST",
     [](const TempDir& d) { return mkdir(d.File("CONFIG.KST").c_str(), 0755) == 0; }, false,
     "Error 75  at pgm-ctr: 201 "},
    {"a read-only CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       return chmod(d.File("CONFIG.KST").c_str(), 0444) == 0 && chmod(d.path().c_str(), 0777) == 0;
     },
     true, "Error 75  at pgm-ctr: 201 "},
    {"a directory without write permission",
     [](const TempDir& d) { return chmod(d.path().c_str(), 0555) == 0; }, true,
     "Error 75  at pgm-ctr: 202 "},
    {"an immutable CONFIG.KST",
     [](const TempDir& d) {
       WriteWholeFile(d.File("CONFIG.KST"), kKept);
       return std::system(("chattr +i " + d.File("CONFIG.KST") + " 2>/dev/null").c_str()) == 0;
     },
     false, "Error 75  at pgm-ctr: 201 "},
};

// Named in test listings by what it is, not by its bytes.
void PrintTo(const RealFault& fault, std::ostream* out) {
  *out << fault.name;
}

// One test per fault, so a fault this machine cannot make is skipped alone.
// Those run as another user carry "Unprivileged" in their names, for CI.
class RealFaults : public EndToEnd, public testing::WithParamInterface<RealFault> {};

std::string RealFaultName(const testing::TestParamInfo<RealFault>& info) {
  std::string name;
  bool word_start = true;
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name + (info.param.as_unprivileged_user ? "_Unprivileged" : "");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RealFaults, testing::ValuesIn(kRealFaults), RealFaultName);

TEST_P(RealFaults, StopBeforeTheFormAndTheReportStays) {
  const RealFault& fault = GetParam();
  PtySession::Options options = Options();
  if (fault.as_unprivileged_user) {
    std::string reason;
    const std::optional<int> uid = UnprivilegedUid(&reason);
    if (!uid) GTEST_SKIP() << reason;
    options.uid = *uid;
  }
  TempDir here;
  if (!fault.make(here)) {
    GTEST_SKIP() << "this machine cannot make " << fault.name
                 << " (an immutable file needs chattr and a file system that keeps the attribute)";
  }
  struct stat status_before {};
  const bool regular =
      stat(here.File("CONFIG.KST").c_str(), &status_before) == 0 && S_ISREG(status_before.st_mode);
  const std::string before = regular ? ConfigBytesIn(here) : "";
  options.directory = here.path();
  PtySession s(options);
  const auto status = s.WaitForExit();
  std::system(("chattr -i " + here.File("CONFIG.KST") + " 2>/dev/null").c_str());
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(s.Text(2, 1, 26), fault.report);
  // Below the report, once the terminal is given back, the same in a
  // Unix program's words.
  EXPECT_EQ(s.Text(3, 1, 30), "kestrova-install: CONFIG.KST: ");
  EXPECT_NE(s.Row(3).find(fault.report.substr(6, 2) + " at " + fault.report.substr(22, 3) + ")"),
            std::string::npos)
      << s.Row(3);
  for (int row : {4, 14, 18}) EXPECT_EQ(s.Row(row), std::string(80, ' ')) << "nothing of the form";
  EXPECT_TRUE(s.CursorVisible());
  if (!before.empty()) {
    EXPECT_EQ(ConfigBytesIn(here), before);
  }
}
}  // namespace
