// The form on the record file as the command line's options and the file
// system give it: in the directory -C names, on a file system without
// record locks. The real binary in a pseudo-terminal.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "tests/e2e/end_to_end.h"
#include "tests/support/form_expectations.h"
#include "tests/support/temp_dir.h"

// The form on such a file system comes up and shows the record; its
// commit stops with the reason.
TEST_F(EndToEnd, WithoutRecordLocksTheFormComesUpAndItsCommitStops) {
  const std::string stored = RecordBytes("C:\\DATA\\", "720x348", "IBM");
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession::Options options = Options();
  options.environment["LD_PRELOAD"] = KESTROVA_FILE_SYSTEM_SHIM;
  options.environment["KESTROVA_SHIM_LOCK_ERROR"] = std::to_string(ENOLCK);
  options.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  PtySession s(options);
  ASSERT_TRUE(s.WaitForText(14, 10, "Data files: C:\\DATA\\"));
  s.Send("\r\r\r\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_TRUE(s.WaitForText(21, 1, "Error 51  at pgm-ctr: 235 ")) << s.Row(20) << s.Row(21);
  EXPECT_EQ(ConfigBytes(), stored);
}

// The form, in another directory.
TEST_F(EndToEnd, TheFormWorksOnTheFileInTheDirectoryGiven) {
  TempDir elsewhere;
  PtySession::Options options = Options();
  options.shell_command =
      std::string("exec '") + KESTROVA_BINARY + "' -C '" + elsewhere.path() + "'";
  PtySession s(options);
  ASSERT_TRUE(WaitForForm(s));
  s.Send("\x1b[3~d:\r\r\r");  // Delete empties the field
  ASSERT_TRUE(s.WaitForText(20, 10, "Are these correct? Y"));
  s.Send("\r");
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(ReadWholeFile(elsewhere.File("CONFIG.KST")), RecordBytes("D:\\", "640x200", "EPSON"));
  EXPECT_FALSE(FileExists(dir.File("CONFIG.KST")));
}

TEST_F(EndToEnd, TheFormsErrorLineNamesTheFileInTheDirectoryGiven) {
  TempDir elsewhere;
  ASSERT_EQ(mkdir(elsewhere.File("CONFIG.KST").c_str(), 0755), 0);
  PtySession::Options options = Options();
  options.shell_command =
      std::string("exec '") + KESTROVA_BINARY + "' -C '" + elsewhere.path() + "'";
  PtySession s(options);
  const auto status = s.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_EQ(s.Text(2, 1, 26), "Error 75  at pgm-ctr: 201 ");
  EXPECT_NE(s.Output().find("kestrova-install: " + elsewhere.path() +
                            "/CONFIG.KST: Is a directory (error 75 at 201)"),
            std::string::npos)
      << s.Output();
}
