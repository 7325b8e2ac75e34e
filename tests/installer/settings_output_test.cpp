// What a script reads: no byte that is not printable ASCII goes out as itself.
#include "installer/settings_output.h"

#include <gtest/gtest.h>

namespace {
struct EscapeCase {
  std::string bytes;
  std::string line;
  std::string json;
};

// The bytes, then the line and the JSON string as they are printed.
const EscapeCase kEscapeCases[] = {
    {R"(A:\)", R"(A:\)", R"("A:\\")"},
    {"640x200", "640x200", R"("640x200")"},
    {"", "", R"("")"},
    {"\x1b[2J", R"(\x1B[2J)", R"("\u001B[2J")"},
    {std::string("A\0B", 3), R"(A\x00B)", R"("A\u0000B")"},
    {"\n\r\t", R"(\x0A\x0D\x09)", R"("\u000A\u000D\u0009")"},
    {"\x7f\x80\xff", R"(\x7F\x80\xFF)", R"("\u007F\u0080\u00FF")"},
    {R"(say "hi")", R"(say "hi")", R"("say \"hi\"")"},
    // A backslash before an x is escaped too, so \x always starts an escape.
    {R"(C:\x1B)", R"(C:\x5Cx1B)", R"("C:\\x1B")"},
    {R"(C:\X)", R"(C:\X)", R"("C:\\X")"},
    {R"(\\x)", R"(\\x5Cx)", R"("\\\\x")"},
};

TEST(SettingsOutput, BytesThatAreNoPrintableAsciiAreEscaped) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EscapedForLine(c.bytes), c.line);
    EXPECT_EQ(JsonString(c.bytes), c.json);
  }
}

// UTF-8 stays readable; every control character goes out escaped, the C1
// ones (a CSI to an 8-bit terminal) raw or encoded, and so does what is no
// UTF-8 at all.
TEST(SettingsOutput, PathsLoseOnlyWhatCouldAct) {
  struct Case {
    std::string path, message, json;
  };
  const Case cases[] = {
      {"/srv/caf\xc3\xa9", "/srv/caf\xc3\xa9", "\"/srv/caf\xc3\xa9\""},
      {"/srv/\x1b[2J", R"(/srv/\x1B[2J)", R"("/srv/\u001B[2J")"},
      {"/x\x9b"
       "31m",
       R"(/x\x9B31m)", R"("/x\uDC9B31m")"},
      {"/x\xc2\x9b"
       "31m",
       R"(/x\xC2\x9B31m)", R"("/x\u009B31m")"},
      {"/x\xc0\xaf", R"(/x\xC0\xAF)", R"("/x\uDCC0\uDCAF")"},  // overlong
      {"/\xe2\x82", R"(/\xE2\x82)", R"("/\uDCE2\uDC82")"},     // cut short
      {"/\xf0\x9f\x90\xa6\"q", "/\xf0\x9f\x90\xa6\"q", "\"/\xf0\x9f\x90\xa6\\\"q\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutControlBytes(c.path), c.message);
    EXPECT_EQ(JsonPathString(c.path), c.json);
  }
}

// Each path has its own JSON string, from which the bytes come back: valid
// UTF-8 as its code points, every other byte as U+DC80 to U+DCFF.
TEST(SettingsOutput, TheJsonPathTellsEveryPathApart) {
  const std::pair<std::string, std::string> cases[] = {
      {"/\xff\xfe", R"("/\uDCFF\uDCFE")"},
      {"/\xc3\xbf\xc3\xbe", "\"/\xc3\xbf\xc3\xbe\""},  // U+00FF U+00FE as they are
      {"/\xc2\x9b", R"("/\u009B")"},                   // a C1 control, one code point
      {"/\x9b", R"("/\uDC9B")"},                       // the same control's byte, no UTF-8
      {"/\xed\xb3\xbf", R"("/\uDCED\uDCB3\uDCBF")"},   // U+DCFF itself is no UTF-8
      {"/\x7f\x01", R"("/\u007F\u0001")"},
      {"/a\\b\"", R"("/a\\b\"")"},
      {"/\xe2\x82\xac\xe2\x82", "\"/\xe2\x82\xac\\uDCE2\\uDC82\""},
  };
  for (const auto& [path, json] : cases) EXPECT_EQ(JsonPathString(path), json);
}

TEST(SettingsOutput, OneLinePerSetting) {
  EXPECT_EQ(SettingLines({"C:\\DATA\\", "640x480", "IBM"}),
            "data_dir=C:\\DATA\\\ndisplay=640x480\nprinter=IBM\n");
  EXPECT_EQ(SettingLines({"\n", "\x1b", "EPSON"}),
            "data_dir=\\x0A\ndisplay=\\x1B\nprinter=EPSON\n");
}

TEST(SettingsOutput, OneJsonObjectWithThePreviousValuesForASet) {
  SettingsReport report;
  report.file = "/srv/k/CONFIG.KST";
  report.exists = false;
  report.settings = {"A:\\", "640x200", "EPSON"};
  EXPECT_EQ(SettingsJson(report),
            "{\"file\":\"/srv/k/CONFIG.KST\",\"exists\":false,\"data_dir\":\"A:\\\\\","
            "\"display\":\"640x200\",\"printer\":\"EPSON\"}\n");
  report.exists = true;
  report.changed = true;
  report.previous = {"C:\\OLD\\", "720x348", "IBM"};
  EXPECT_EQ(SettingsJson(report),
            "{\"file\":\"/srv/k/CONFIG.KST\",\"exists\":true,\"data_dir\":\"A:\\\\\","
            "\"display\":\"640x200\",\"printer\":\"EPSON\",\"changed\":true,"
            "\"previous\":{\"data_dir\":\"C:\\\\OLD\\\\\",\"display\":\"720x348\","
            "\"printer\":\"IBM\"}}\n");
}

// The record's attributes after the settings, the previous ones in
// "previous", names only where there are any (and escaped like any text
// from the system), and the backup's path as a path.
TEST(SettingsOutput, TheAttributesAndTheBackupGoWithTheSettings) {
  SettingsReport report;
  report.file = "/srv/k/CONFIG.KST";
  report.exists = true;
  report.settings = {"A:\\", "640x200", "EPSON"};
  report.attributes = ShownAttributes{0640, 0, 12, "root", "gr\x1bp"};
  report.changed = true;
  report.previous = report.settings;
  report.previous_attributes = ShownAttributes{04600, 65534, 12, std::nullopt, std::nullopt};
  report.backup_file = "/srv/k/CONFIG.KST.7.2027-01-04@23:55:01~";
  EXPECT_EQ(SettingsJson(report),
            "{\"file\":\"/srv/k/CONFIG.KST\",\"exists\":true,\"data_dir\":\"A:\\\\\","
            "\"display\":\"640x200\",\"printer\":\"EPSON\",\"mode\":\"0640\",\"uid\":0,"
            "\"gid\":12,\"owner\":\"root\",\"group\":\"gr\\u001Bp\",\"changed\":true,"
            "\"previous\":{\"data_dir\":\"A:\\\\\",\"display\":\"640x200\","
            "\"printer\":\"EPSON\",\"mode\":\"4600\",\"uid\":65534,\"gid\":12},"
            "\"backup_file\":\"/srv/k/CONFIG.KST.7.2027-01-04@23:55:01~\"}\n");
}
}  // namespace
