// The ANSI code page and UTF-8: exact both ways, or refused.
#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/system.h"

namespace {

TEST(CodePage, WesternTextIsExactBothWaysAndTheRestRefused) {
  if (platform::AnsiCodePage() != 1252) GTEST_SKIP() << "needs code page 1252, have " << platform::AnsiCodePage();
  struct Case {
    const char* ansi;
    const char* utf8;
  } cases[] = {{"", ""},
               {"plain.txt", "plain.txt"},
               {"Gr\xFC\xDF"
                "e \x80",
                "Gr\xC3\xBC\xC3\x9F"
                "e \xE2\x82\xAC"}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(platform::SystemToUtf8(c.ansi, &out));
    EXPECT_EQ(out, c.utf8);
    EXPECT_TRUE(platform::Utf8ToSystem(c.utf8, &out));
    EXPECT_EQ(out, c.ansi);
  }
  // No exact form in 1252 (a CJK letter; U+0100, which best fit would make 'A'), or not UTF-8 at all.
  for (const char* utf8 : {"\xE6\x97\xA5.txt", "\xC4\x80", "\xC3", "\xED\xA0\x80"}) {
    std::string out = "x";
    EXPECT_FALSE(platform::Utf8ToSystem(utf8, &out)) << utf8;
    EXPECT_TRUE(out.empty());
  }
}

TEST(CodePage, JapaneseTextIsExactBothWays) {
  if (platform::AnsiCodePage() != 932) GTEST_SKIP() << "needs code page 932, have " << platform::AnsiCodePage();
  std::string out;
  EXPECT_TRUE(platform::SystemToUtf8("\x95\x5C.txt", &out));
  EXPECT_EQ(out, "\xE8\xA1\xA8.txt");
  EXPECT_TRUE(platform::Utf8ToSystem(out, &out));
  EXPECT_EQ(out, "\x95\x5C.txt");
  EXPECT_FALSE(platform::Utf8ToSystem("\xC3\xBC", &out));  // no u with diaeresis in Shift-JIS
}

}  // namespace
