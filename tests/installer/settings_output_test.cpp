// What a script reads: no byte that is not printable ASCII goes out as itself.
#include "installer/settings_output.h"

#include <gtest/gtest.h>

namespace {
struct EscapeCase {
  std::string bytes;
  std::string line;
  std::string json;
};

const EscapeCase kEscapeCases[] = {
    {"A:\\", "A:\\", "\"A:\\\\\""},
    {"640x200", "640x200", "\"640x200\""},
    {"", "", "\"\""},
    {"\x1b[2J", "\\x1B[2J", "\"\\u001B[2J\""},
    {std::string("A\0B", 3), "A\\x00B", "\"A\\u0000B\""},
    {"\n\r\t", "\\x0A\\x0D\\x09", "\"\\u000A\\u000D\\u0009\""},
    {"\x7f\x80\xff", "\\x7F\\x80\\xFF", "\"\\u007F\\u0080\\u00FF\""},
    {"say \"hi\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
    // A backslash before an x is escaped too, so \x always starts an escape.
    {"C:\\x1B", "C:\\x5Cx1B", "\"C:\\\\x1B\""},
    {"C:\\X", "C:\\X", "\"C:\\\\X\""},
    {"\\\\x", "\\\\x5Cx", "\"\\\\\\\\x\""},
};

TEST(SettingsOutput, BytesThatAreNoPrintableAsciiAreEscaped) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EscapedForLine(c.bytes), c.line);
    EXPECT_EQ(JsonString(c.bytes), c.json);
  }
}

TEST(SettingsOutput, MessagesLoseOnlyTheirControlBytes) {
  EXPECT_EQ(WithoutControlBytes("/srv/caf\xc3\xa9/\x1b[2J"), "/srv/caf\xc3\xa9/\\x1B[2J");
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
}  // namespace
