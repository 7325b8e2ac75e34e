// The rules a value given without the form passes are the form's own: the
// text kind's filter and folding, the blank entry, the normalisation.
#include "installer/record_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {
// The entry is a std::string and not a char pointer so that a row can hold a NUL byte: the last
// data path row passes a length of 4, which keeps the NUL after the backslash as part of the
// entry.
struct EntryCase {
  std::string entry;
  Refusal refusal;
  std::string stored;  // when accepted
};

// An accepted entry is folded to upper case, cut at its first blank and closed with one backslash.
// So "C:\MY DATA" becomes "C:\MY" and then "C:\MY\", and " C:\DATA" has nothing before its blank
// and becomes "\" alone. One blank or thirty count as a blank entry, while two blanks are taken
// and stored as "\". The limit of 30 applies to what is typed: 30 letters are stored as 31
// characters, and 31 letters are refused.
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
    // A refused row leaves its stored text empty as a filler, so the text is compared only for
    // accepted entries.
    if (c.refusal == Refusal::kNone) {
      EXPECT_EQ(value.text, c.stored);
    }
  }
}

TEST(RecordRules, TheFirstRefusedCharacterIsNamed) {
  // The position counts from zero: C, colon, backslash, D and A take 0 to 4, so the first digit is
  // at 5. The second digit, at 7, is not the one reported.
  EXPECT_EQ(DataPathFromEntry("C:\\DA1A2").refused_at, 5u);
  EXPECT_EQ(DataPathFromEntry("\x1b").refused_at, 0u);
}

TEST(RecordRules, ADisplayIsOneOfTheSixTextsExactly) {
  // The form's own list, in the order the space bar steps through it.
  const std::vector<std::string_view> six = {"640x200", "640x350", "640x480",
                                             "720x348", "720x350", "720x400"};
  EXPECT_EQ(std::vector<std::string_view>(kResolutionList.begin(), kResolutionList.end()), six);
  for (std::string_view mode : six) {
    const StoredValue value = DisplayModeFromEntry(mode);
    EXPECT_TRUE(value.accepted()) << mode;
    EXPECT_EQ(value.text, mode);
  }
  // Each near miss rules out a looser match: folding the case, trimming a blank, taking a mode
  // that is not listed, or accepting a text that is shorter or longer than a listed one.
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
  // Only the case is forgiven, not blanks at the end. Y and N are answers for PrinterTypeForAnswer
  // and are no printer names here.
  for (const char* entry : {"", "Y", "N", "EPSON ", "IBM  ", "HP"}) {
    EXPECT_EQ(PrinterTypeFromEntry(entry).refusal, Refusal::kNotListed) << entry;
  }
}

// The words are what help and refusals tell a user: read as a reader would,
// they name exactly the bytes the directory field takes.
bool WordsName(std::string_view words, unsigned char byte) {
  const bool letter = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
  if (letter) return words.find("letters") != std::string_view::npos;
  if (byte == ' ') return words.find("spaces") != std::string_view::npos;
  // Any other character stands alone between blanks (or a comma).
  for (std::size_t at = words.find(static_cast<char>(byte)); at != std::string_view::npos;
       at = words.find(static_cast<char>(byte), at + 1)) {
    // Both neighbours are checked so that punctuation belonging to the sentence does not count as
    // named. The comma in "letters, [" follows an "s", so it fails here and the comma stays a
    // refused character.
    const bool starts = at == 0 || words[at - 1] == ' ';
    const bool ends = at + 1 == words.size() || words[at + 1] == ' ' || words[at + 1] == ',';
    if (starts && ends) return true;
  }
  return false;
}

TEST(RecordRules, TheDirectoryCharactersInWordsAreTheRuleForEveryByte) {
  const std::string_view words = DirectoryCharactersInWords();
  for (int code = 0; code < 256; ++code) {
    // The "C:" in front keeps the blank from being judged as a blank entry: " " alone is refused,
    // but "C: " is accepted and so shows that the character itself is allowed.
    const std::string entry = "C:" + std::string(1, static_cast<char>(code));
    const bool taken = DataPathFromEntry(entry).accepted();
    EXPECT_EQ(WordsName(words, static_cast<unsigned char>(code)), taken)
        << "byte " << code << " in '" << words << "'";
  }
  // WordsName would accept other wordings that name the same bytes, so the exact text is held here
  // as well.
  EXPECT_EQ(words, "letters, [ \\ ] ^ _ ` : and spaces");
}

TEST(RecordRules, AListIsJoinedWithCommasAndAnd) {
  const std::pair<std::vector<std::string_view>, std::string> cases[] = {
      {{}, ""},
      {{"EPSON"}, "EPSON"},
      {{"EPSON", "IBM"}, "EPSON and IBM"},
      {{"a", "b", "c"}, "a, b and c"},
  };
  for (const auto& [items, joined] : cases) EXPECT_EQ(JoinedAsList(items), joined);
}

TEST(RecordRules, ThePrinterLineAndTheAnswer) {
  EXPECT_TRUE(StoredPrinterIsEpson("EPSON"));
  // What is stored is compared exactly, so "epson" is not Epson here, although
  // PrinterTypeFromEntry would take it as an entry.
  for (const char* stored : {"epson", "EPSO ", "IBM  ", "\0\0\0\0\0"}) {
    EXPECT_FALSE(StoredPrinterIsEpson(stored)) << stored;
  }
  EXPECT_EQ(PrinterTypeForAnswer("Y"), "EPSON");
  EXPECT_EQ(PrinterTypeForAnswer("N"), "IBM");
  EXPECT_EQ(PrinterTypeForAnswer(""), "IBM");  // an emptied cell
}
}  // namespace
