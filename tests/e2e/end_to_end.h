#pragma once

// The real binary in an 80x25 pseudo-terminal read by libvterm.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/form_expectations.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;

inline const std::string kRoadRecord = RecordBytes("C:\\DATA\\", "640x480", "EPSON");

// The form of a new installation is up, waiting in the directory field.
inline bool WaitForForm(PtySession& s) {
  return s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?") &&
         s.WaitFor([&] { return s.CursorRow() == 14 && s.CursorColumn() == 22; });
}

// Each test gets a directory of its own to run the program in.
class EndToEnd : public testing::Test {
 protected:
  PtySession::Options Options(const std::string& term = "xterm-256color") {
    PtySession::Options options;
    options.binary = KESTROVA_BINARY;
    options.directory = dir.path();
    options.environment = {{"TERM", term}, {"LC_ALL", "C.UTF-8"}};
    return options;
  }
  std::string ConfigBytes() const { return ConfigBytesIn(dir); }
  static std::string ConfigBytesIn(const TempDir& d) { return ReadWholeFile(d.File("CONFIG.KST")); }

  // Enter in every field, then the program ends with status 0 and the
  // record holds exactly these bytes.
  void ConfirmAndExpectRecord(PtySession& s, const std::string& record) {
    s.Send("\r\r\r\r");
    const auto status = s.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(ConfigBytes(), record);
  }

  TempDir dir;
};
