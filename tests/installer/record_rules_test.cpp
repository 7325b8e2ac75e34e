// The rules a value given without the form passes are the form's own: the
// text kind's filter and folding, the blank entry, the normalisation.
#include "installer/record_rules.h"

#include <gtest/gtest.h>

namespace {
// One entry and what must come of it. The stored text counts only for Refusal::kNone, so refused
// rows leave it empty.
struct EntryCase {
  std::string entry;
  Refusal refusal;
  std::string stored;  // when accepted
};

// Accepted text is folded to upper case, cut at its first space and closed with a backslash unless
// it already ends in one. So "C:\MY DATA" keeps "C:\MY" and becomes "C:\MY\", while " C:\DATA"
// keeps nothing and becomes a lone backslash. The length limit of 30 applies to the entry: 30
// characters pass and are stored as 31 with the added backslash, and 31 are refused.
const EntryCase kDataPathCases[] = {
    {"C:\\DATA", Refusal::kNone, "C:\\DATA\\"},
    {"c:\\data", Refusal::kNone, "C:\\DATA\\"},
    {"C:\\DATA\\", Refusal::kNone, "C:\\DATA\\"},
    {"C:", Refusal::kNone, "C:\\"},
    {"C:\\MY DATA", Refusal::kNone, "C:\\MY\\"},
    {" C:\\DATA", Refusal::kNone, "\\"},
    {"  ", Refusal::kNone, "\\"},
    {"C:\\DATA ", Refusal::kNone, "C:\\DATA\\"},
    {"[\\]^_`:", Refusal::kNone, "[\\]^_`:\\"},
    {"`", Refusal::kNone, "`\\"},  // the grave accent is not folded
    {std::string(30, 'x'), Refusal::kNone, std::string(30, 'X') + "\\"},
    {std::string(29, 'X') + "\\", Refusal::kNone, std::string(29, 'X') + "\\"},
    {std::string(31, 'X'), Refusal::kTooLong, ""},
    {"", Refusal::kBlank, ""},
    {" ", Refusal::kBlank, ""},
    {std::string(30, ' '), Refusal::kBlank, ""},
    {"C:\\DATA1", Refusal::kCharacter, ""},
    {"C:\\DATA.OLD", Refusal::kCharacter, ""},
    {"C:\\MY-DATA", Refusal::kCharacter, ""},
    {"C:/DATA", Refusal::kCharacter, ""},  // "/" cannot be typed
    {"C:\\{X}", Refusal::kCharacter, ""},
    {"C:\\\x1b", Refusal::kCharacter, ""},  // Esc empties the field on the form
    {"C:\\\r", Refusal::kCharacter, ""},
    {"C:\\\b", Refusal::kCharacter, ""},
    {"C:\\\t", Refusal::kCharacter, ""},
    {"C:\\\x7f", Refusal::kCharacter, ""},
    {"C:\\\xe9", Refusal::kCharacter, ""},
    {std::string("C:\\\0", 4), Refusal::kCharacter, ""},
};

TEST(RecordRules, ADataDirectoryIsTakenAsTheFormWouldTypeAndStoreIt) {
  for (const EntryCase& c : kDataPathCases) {
    SCOPED_TRACE("entry '" + c.entry + "'");
    const StoredValue value = DataPathFromEntry(c.entry);
    EXPECT_EQ(value.refusal, c.refusal);
    if (c.refusal == Refusal::kNone) {
      EXPECT_EQ(value.text, c.stored);
    }
  }
}

// Positions count from 0: in "C:\DA1A2" the "1" is at 5, and the later "2" at 7 is not the one
// reported.
TEST(RecordRules, TheFirstRefusedCharacterIsNamed) {
  EXPECT_EQ(DataPathFromEntry("C:\\DA1A2").refused_at, 5u);
  EXPECT_EQ(DataPathFromEntry("\x1b").refused_at, 0u);
}

TEST(RecordRules, ADisplayIsOneOfTheSixTextsExactly) {
  for (std::string_view mode : kResolutionList) {
    const StoredValue value = DisplayModeFromEntry(mode);
    EXPECT_TRUE(value.accepted()) << mode;
    EXPECT_EQ(value.text, mode);
  }
  // The match is exact and covers the whole text: a capital X, a trailing space, one digit too few
  // or one too many is enough for a refusal.
  for (const char* mode : {"", "640X200", "640x200 ", "800x600", "640x20", "640x2000"}) {
    EXPECT_EQ(DisplayModeFromEntry(mode).refusal, Refusal::kNotListed) << mode;
  }
}

TEST(RecordRules, APrinterIsEpsonOrIbmInAnyCaseStoredAsTheAnswerStoresIt) {
  const std::pair<const char*, const char*> accepted[] = {
      {"EPSON", "EPSON"}, {"epson", "EPSON"}, {"Epson", "EPSON"}, {"IBM", "IBM"}, {"ibm", "IBM"}};
  for (const auto& [entry, stored] : accepted) {
    const StoredValue value = PrinterTypeFromEntry(entry);
    EXPECT_TRUE(value.accepted()) << entry;
    EXPECT_EQ(value.text, stored) << entry;
  }
  // The form's answers "Y" and "N" are no printer names here, and a name padded with spaces is
  // refused too, though case is forgiven.
  for (const char* entry : {"", "Y", "N", "EPSON ", "IBM  ", "HP"}) {
    EXPECT_EQ(PrinterTypeFromEntry(entry).refusal, Refusal::kNotListed) << entry;
  }
}

TEST(RecordRules, ThePrinterLineAndTheAnswer) {
  EXPECT_TRUE(StoredPrinterIsEpson("EPSON"));
  // Unlike an entry, a stored value is compared as it stands: lower case or a space in the last
  // place is already not EPSON.
  for (const char* stored : {"epson", "EPSO ", "IBM  ", "\0\0\0\0\0"}) {
    EXPECT_FALSE(StoredPrinterIsEpson(stored)) << stored;
  }
  EXPECT_EQ(PrinterTypeForAnswer("Y"), "EPSON");
  EXPECT_EQ(PrinterTypeForAnswer("N"), "IBM");
  EXPECT_EQ(PrinterTypeForAnswer(""), "IBM");  // an emptied cell
}
}  // namespace
