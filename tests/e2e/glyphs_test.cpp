// Bytes of the record that are no printable text, as the real binary shows
// them: glyphs of the PC's character set, never control sequences.
#include <string>

#include "tests/e2e/end_to_end.h"

namespace {
// Control bytes stored in the record show as glyphs and act on nothing; an
// unchanged commit writes them back byte for byte.
TEST_F(EndToEnd, ControlBytesInTheRecordShowAsGlyphsAndSurviveAnUnchangedCommit) {
  const std::string path = std::string("C:\\A\x0c") + "B\x0b\x1e\x07" + "\\";
  const std::string stored = path + std::string(30 - path.size(), ' ') + "640x350EPSON";
  WriteWholeFile(dir.File("CONFIG.KST"), stored);
  PtySession s(Options());
  ASSERT_TRUE(s.WaitForText(18, 10, "Does your printer use EPSON commands? Y or IBM N ?"));
  EXPECT_EQ(s.Text(2, 20, 40), "--  KESTROVA CONFIGURATION INSTALLER  --") << "nothing cleared";
  EXPECT_EQ(s.Text(14, 22, 10), "C:\\A\u2640B\u2642\u25b2\u2022\\");
  EXPECT_EQ(s.Bells(), 0) << "a stored bell byte does not ring";
  ConfirmAndExpectRecord(s, stored);
}
}  // namespace
