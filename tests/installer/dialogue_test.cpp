/*
 * Drives a whole installer run from scripted keys and checks both the screen and the exact bytes
 * left in the record file. A test first queues keys and callbacks on the terminal, then calls the
 * run, which consumes that script until the program stops. Screens wanted from the middle of a run
 * are copied by callbacks placed between the keys, so they hold nothing useful until the run is
 * over. Tests that need several runs build their own directory and console for each case, so no
 * state carries over.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "installer/installer.h"
#include "system/posix_file_system.h"
#include "tests/support/console_harness.h"
#include "tests/support/form_expectations.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace keys;

const std::string kDefaults = RecordBytes("A:\\", "640x200", "EPSON");

class DialogueTest : public testing::Test {
 protected:
  std::string Path() const { return dir.File("CONFIG.KST"); }
  // The result is empty when the run did not end in a ProgramStop, so tests assert it before
  // reading the exit status.
  std::optional<ProgramStop> Run() {
    return ConsoleHarness::StopOf([&] {
      return Installer(h.console, {files, h.clock, h.interrupts}, Path()).Run();
    });
  }
  // Keeps a copy of the screen as it stands when the program reaches this
  // point of the script.
  const Screen& Snapshot() {
    // The slot is created now but filled only when the script gets there; read the returned
    // reference after Run().
    snapshots.emplace_back();
    Screen* slot = &snapshots.back();
    h.terminal.Then([this, slot] { *slot = h.console.screen(); });
    return *slot;
  }
  void Keys(const std::vector<ScriptKey>& keys) {
    for (const auto& key : keys) h.terminal.Press(key);
  }
  // Columns count from 1: column 22 with length 8 takes string positions 21 to 28.
  static std::string At(const Screen& s, int row, int column, std::size_t length) {
    return s.RowText(row).substr(column - 1, length);
  }

  TempDir dir;
  PosixFileSystem files;
  ConsoleHarness h;
  // A deque, because adding at its end leaves existing elements where they are. The queued
  // callbacks and the tests hold pointers and references into it, which a growing vector would
  // break.
  std::deque<Screen> snapshots;
};

TEST_F(DialogueTest, TheRoadOfOneRun) {
  const Screen& form = Snapshot();
  h.terminal.Type("c:\\data");
  // Enter leaves the directory field, two Spaces step 640x200 to 640x350 and then 640x480, and the
  // last Enter leaves the resolution field.
  Keys({kEnter, kSpace, kSpace, kEnter});
  const Screen& printer = Snapshot();
  Keys({kEnter});
  const Screen& confirm = Snapshot();
  Keys({kEnter});
  const auto stop = Run();

  for (const auto& [row, text] : NewInstallationRows()) {
    EXPECT_EQ(form.RowText(row), text) << "row " << row;
  }
  EXPECT_EQ(form.CursorRow(), 14);
  EXPECT_EQ(form.CursorColumn(), 22);
  EXPECT_TRUE(form.CursorVisible());

  // The eighth character is a blank: the closing backslash appears only in the stored record
  // checked below, not in the field.
  EXPECT_EQ(At(printer, 14, 22, 8), "C:\\DATA ") << "the field shows the entry as left";
  EXPECT_EQ(At(printer, 16, 54, 7), "640x480");
  EXPECT_EQ(At(confirm, 20, 10, 20), "Are these correct? Y");
  // The prompt starts at column 10 and is 20 characters long, so its last character, the Y, is at
  // column 29, under the cursor.
  EXPECT_EQ(confirm.CursorColumn(), 29);

  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 0);
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("C:\\DATA\\", "640x480", "EPSON"));
  EXPECT_EQ(h.terminal.shown, [] {
    Screen cleared;
    cleared.ClearScreen();
    cleared.SetCursorVisible(1);
    return cleared;
  }()) << "the screen is cleared at the end";
}

TEST_F(DialogueTest, EnterInEveryFieldOfANewInstallationWritesTheDefaults) {
  Keys({kEnter, kEnter, kEnter, kEnter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadWholeFile(Path()), kDefaults);
}

TEST_F(DialogueTest, AnUnchangedRecordIsWrittenBackByteForByte) {
  // The bytes after the printer name lie beyond the fields of the form and must survive the
  // rewrite.
  const std::string stored = RecordBytes("C:\\DATA\\", "720x348", "IBM") + "trailing bytes";
  WriteWholeFile(Path(), stored);
  const Screen& form = Snapshot();
  Keys({kEnter, kEnter, kEnter, kEnter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(At(form, 18, 48, 10), "N or IBM Y");
  EXPECT_EQ(ReadWholeFile(Path()), stored);
}

TEST_F(DialogueTest, TheEntryIsNormalisedBeforeItIsStored) {
  // The entry is cut at its first blank, then gets a backslash unless it already ends in a slash
  // of either kind. A leading blank therefore leaves just the backslash. With 30 characters, a
  // backslash added at the end would be the 31st, which the substr below drops.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\DATA", "C:\\DATA\\"},
      {"C:\\DATA/", "C:\\DATA/"},
      {"C:\\DATA\\", "C:\\DATA\\"},
      {"C:", "C:\\"},
      {"C:\\MY DATA", "C:\\MY\\"},
      {" C:\\DATA", "\\"},
      {"  ", "\\"},
      {std::string(30, 'X'), std::string(30, 'X')},
  };
  for (const auto& [entry, stored] : cases) {
    EXPECT_EQ(NormaliseDataPath(entry).substr(0, 30), stored) << entry;
  }
  // Through the form: "/" cannot be typed, so the table's typed rows are these.
  for (const auto& [entry, stored] :
       {std::pair<std::string, std::string>{"c:\\my data", "C:\\MY\\"},
        {"c:", "C:\\"},
        {" c:\\data", "\\"},
        {std::string(30, 'x'), std::string(30, 'X')}}) {
    TempDir here;
    ConsoleHarness local;
    // Delete empties the field, so the stored directory comes from the typed entry alone.
    local.terminal.Press(kDelete);
    local.terminal.Type(entry);
    // One Enter each for directory, resolution, printer and confirmation.
    for (int i = 0; i < 4; ++i) local.terminal.Press(kEnter);
    ConsoleHarness::StopOf([&] {
      return Installer(local.console, {files, local.clock, local.interrupts},
                       here.File("CONFIG.KST"))
          .Run();
    });
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), RecordBytes(stored, "640x200", "EPSON"))
        << entry;
  }
}

TEST_F(DialogueTest, ABlankEntryShowsTheStoredDirectoryAndAsksAgain) {
  Keys({kDelete, kEnter});
  const Screen& again = Snapshot();
  // Blanks alone count as no entry, so the form asks again instead of storing the bare backslash
  // that normalising them would give.
  Keys({kDelete, kSpace, kEnter});
  const Screen& once_more = Snapshot();
  Keys({kEnter, kEnter, kEnter, kEnter});
  ASSERT_TRUE(Run());
  for (const Screen* s : {&again, &once_more}) {
    EXPECT_EQ(At(*s, 14, 22, 4), "A:\\ ");
    EXPECT_EQ(s->CursorRow(), 14);
    EXPECT_EQ(s->CursorColumn(), 22);
    EXPECT_EQ(s->RowText(20), std::string(80, ' ')) << "the dialogue did not go on";
  }
  EXPECT_EQ(ReadWholeFile(Path()), kDefaults);
  EXPECT_EQ(h.terminal.bells, 0);
}

TEST_F(DialogueTest, AnswerOtherThanYShowsTheStoredValuesAgain) {
  h.terminal.Type("b:");
  Keys({kEnter, kSpace, kEnter, "n", kEnter, "n", kEnter});
  const Screen& restarted = Snapshot();
  // The single Space must give 640x350 again; had the index survived the restart, it would give
  // 640x480. The last Enter confirms although row 20 still showed N at the restart.
  Keys({kEnter, kSpace, kEnter, kEnter, kEnter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(At(restarted, 14, 22, 4), "A:\\ ");
  EXPECT_EQ(At(restarted, 16, 54, 7), "640x200");
  EXPECT_EQ(At(restarted, 18, 48, 10), "Y or IBM N");
  EXPECT_EQ(At(restarted, 20, 10, 20), "Are these correct? N") << "row 20 keeps the old answer";
  EXPECT_EQ(restarted.CursorColumn(), 22);
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("A:\\", "640x350", "EPSON"))
      << "the index starts at 1 again";
}

TEST_F(DialogueTest, SpaceStepsTheResolutionThroughTheListFromItsFirstEntry) {
  // The stored 720x400 does not set the starting point: the first Space still shows 640x350. The
  // sixth reaches 640x200 and the seventh wraps round to 640x350.
  WriteWholeFile(Path(), RecordBytes("C:\\", "720x400", "EPSON"));
  Keys({kEnter});
  std::vector<const Screen*> shown;
  for (int i = 0; i < 7; ++i) {
    Keys({kSpace});
    shown.push_back(&Snapshot());
  }
  Keys({kEnter, kEnter, kEnter});
  ASSERT_TRUE(Run());
  const char* expected[] = {"640x350", "640x480", "720x348", "720x350",
                            "720x400", "640x200", "640x350"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(At(*shown[i], 16, 54, 7), expected[i]) << i + 1 << " spaces";
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("C:\\", "640x350", "EPSON"));
}

TEST_F(DialogueTest, EscInTheResolutionFieldKeepsTheResolutionShown) {
  // Esc also leaves the field, so only the printer and the confirmation still need an Enter.
  Keys({kEnter, kSpace, kSpace, kEsc, kEnter, kEnter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(ReadWholeFile(Path()), RecordBytes("A:\\", "640x480", "EPSON"));
}

TEST_F(DialogueTest, ThePrinterAnswerDecidesTheCommandSet) {
  struct Case {
    std::string stored_printer;
    std::vector<ScriptKey> answer;
    std::string shown_after;  // columns 48 to 57 of row 18
    std::string written;
  };
  // Only the exact stored text EPSON preselects Y; "epson" and "EPSO " show N, and a plain Enter
  // then rewrites them as IBM.
  const Case cases[] = {
      {"EPSON", {kEnter}, "Y or IBM N", "EPSON"},
      {"EPSON", {"n", kEnter}, "N or IBM Y", "IBM"},
      {"IBM  ", {"y", kEnter}, "Y or IBM N", "EPSON"},
      {"epson", {kEnter}, "N or IBM Y", "IBM"},
      {"EPSO ", {kEnter}, "N or IBM Y", "IBM"},
      {"EPSON", {kBackspace, kEnter}, "N or IBM Y", "IBM"},
  };
  for (const Case& c : cases) {
    TempDir here;
    ConsoleHarness local;
    WriteWholeFile(here.File("CONFIG.KST"), RecordBytes("C:\\", "640x200", c.stored_printer));
    Screen after_printer;
    local.terminal.Press(kEnter);
    local.terminal.Press(kEnter);
    for (const auto& key : c.answer) local.terminal.Press(key);
    // Taken before the confirming Enter, because a completed run clears the screen.
    local.terminal.Then([&] { after_printer = local.console.screen(); });
    local.terminal.Press(kEnter);
    ConsoleHarness::StopOf([&] {
      return Installer(local.console, {files, local.clock, local.interrupts},
                       here.File("CONFIG.KST"))
          .Run();
    });
    EXPECT_EQ(At(after_printer, 18, 48, 10), c.shown_after) << c.stored_printer;
    EXPECT_EQ(ReadWholeFile(here.File("CONFIG.KST")), RecordBytes("C:\\", "640x200", c.written));
  }
}

TEST_F(DialogueTest, CtrlBreakEndsAtTheNextKeyWithoutWriting) {
  h.terminal.Type("xyz");
  // The flag is raised after the three letters, so the Enter that follows ends the run instead of
  // leaving the field.
  h.terminal.Then([&] { h.interrupts.break_pending = true; });
  Keys({kEnter});
  const auto stop = Run();
  ASSERT_TRUE(stop);
  // 128 plus 2, the number of SIGINT, as shells report it.
  EXPECT_EQ(stop->exit_status, 130);
  EXPECT_TRUE(FileExists(Path()));
  EXPECT_EQ(ReadWholeFile(Path()), "") << "a file this run created stays empty";
  EXPECT_EQ(At(h.terminal.shown, 14, 22, 4), "XYZ ") << "the form stays on the screen";
}

TEST_F(DialogueTest, AFileThatCannotBeOpenedStopsBeforeAnythingIsDrawn) {
  // A directory under the record's name makes the open fail whatever the user's permissions.
  ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);
  const auto stop = Run();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->exit_status, 1);
  EXPECT_EQ(At(h.terminal.shown, 2, 1, 26), "Error 75  at pgm-ctr: 201 ");
  for (int row : {1, 3, 14}) EXPECT_EQ(h.terminal.shown.RowText(row), std::string(80, ' '));
}
}  // namespace
