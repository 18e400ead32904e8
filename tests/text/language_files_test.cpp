// Finding language files, their display names, and retiring used files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "text/language_files.h"

namespace {

// The name is whatever ReadToken makes of the text after the first "=" on the first line whose key
// is exactly "language"; later language lines are never looked at.
TEST(LanguageName, TakesTheFirstLanguageLine) {
  EXPECT_EQ(LanguageNameFromText("language=English\n"), "English");
  // Comment lines and other keys before the language line are skipped, and the second language
  // line is ignored.
  EXPECT_EQ(LanguageNameFromText("// Deutsch\nbutton_cipher=Verschluesseln\nlanguage=Deutsch\nlanguage=Other\n"),
            "Deutsch");
  // An unquoted token keeps the blank before a "//" comment, so the expected name ends in a blank;
  // the CR before the LF is stripped.
  EXPECT_EQ(LanguageNameFromText("language=Nihongo // comment\r\n"), "Nihongo ");
  // The quotes are removed and everything between them is kept.
  EXPECT_EQ(LanguageNameFromText("language=\"Fran\xE7"
                                 "ais (Canada)\"\r\n"),
            "Fran\xE7"
            "ais (Canada)");
  EXPECT_EQ(LanguageNameFromText("language=a=b\n"), "a=b");  // cut at the first "="
  // Empty lines, including a CR LF one, are skipped, and a last line without a line end still
  // counts.
  EXPECT_EQ(LanguageNameFromText("\n\n\r\nlanguage=Last line without end"), "Last line without end");
  // Bytes above 0x7F pass through unchanged.
  EXPECT_EQ(LanguageNameFromText("language=\x93\xFA\x96\x7B\x8C\xEA\n"), "\x93\xFA\x96\x7B\x8C\xEA");
}

TEST(LanguageName, KeyMustBeExactlyLanguage) {
  EXPECT_FALSE(LanguageNameFromText("language = English\n"));    // blanks around "="
  EXPECT_FALSE(LanguageNameFromText("\"language\"=English\n"));  // quoted key
  EXPECT_FALSE(LanguageNameFromText("Language=English\n"));
  EXPECT_FALSE(LanguageNameFromText(" language=English\n"));
  // "=language" has an empty key and "language" has no "=", so neither line qualifies.
  EXPECT_FALSE(LanguageNameFromText("=language\nlanguage\n"));
  EXPECT_FALSE(LanguageNameFromText(""));
  // The explicit length keeps the NUL. With no LF before "language", the whole string is one line
  // cut at the NUL to "x=1", so no name is found.
  EXPECT_FALSE(LanguageNameFromText(std::string("x=1\0language=Hidden\n", 20)));
}

TEST(LanguageName, FirstLanguageLineWithoutTokenEndsTheSearch) {
  // The first line with the key returns ReadToken's empty result, so the valid line after it is
  // never reached.
  EXPECT_FALSE(LanguageNameFromText("language=\nlanguage=English\n"));
  EXPECT_FALSE(LanguageNameFromText("language=   // none\nlanguage=English\n"));
  EXPECT_EQ(LanguageNameFromText("language=\"\"\n"), "");  // an empty token is still a token
}

TEST(LanguageName, LoneCarriageReturnDoesNotEndALine) {
  // Lines end at LF here; "language=A\rbutton=B" is one line whose key is "language".
  EXPECT_EQ(LanguageNameFromText("language=A\rb=B\n"), "A\rb=B");
}

// Each test gets its own empty TempDir, which is removed afterwards.
class LanguageFilesTest : public ::testing::Test {
 protected:
  // Returns the full path so that tests can compare it with LanguageFile::path.
  std::string Put(const std::string& name, const std::string& content) {
    const std::string path = dir.Join(name);
    testkit::WriteAll(path, content);
    return path;
  }
  testkit::TempDir dir;
};

// Display names are sorted, so the tests do not depend on the order of the folder listing.
std::vector<std::string> Names(const std::vector<LanguageFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.displayName);
  std::sort(names.begin(), names.end());
  return names;
}

// ".old" and ".txt" names fail the suffix test even though they hold a valid language line.
TEST_F(LanguageFilesTest, EmptyOrMissingFolderOffersNothing) {
  EXPECT_TRUE(FindLanguageFiles(dir.path()).empty());
  EXPECT_TRUE(FindLanguageFiles(dir.Join("absent")).empty());
  Put("english.zen.old", "language=English\n");
  Put("notes.txt", "language=Text\n");
  EXPECT_TRUE(FindLanguageFiles(dir.path()).empty());
}

// Only three entries qualify. The spaced key fails the exact match, "nolanguage" and "empty" have
// no language line, "x.zenx" fails the suffix test, and "folder.zen" is a directory. "Upper.ZEN"
// shows that the suffix test ignores letter case.
TEST_F(LanguageFilesTest, OffersFilesWithADisplayNameOnly) {
  const std::string en = Put("english.zen", "language=English\nbutton_cipher=Cipher\n");
  const std::string de = Put("deutsch.zen", "// comment first\nbutton_cipher=Verschl\xFCsseln\nlanguage=Deutsch\n");
  Put("nolanguage.zen", "button_cipher=x\n");
  Put("spaced.zen", "language = Spaced\n");
  Put("empty.zen", "");
  Put("Upper.ZEN", "language=Upper\n");
  Put("x.zenx", "language=Not a language file\n");
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("folder.zen"), ec));

  const std::vector<LanguageFile> files = FindLanguageFiles(dir.path());
  EXPECT_EQ(Names(files), (std::vector<std::string>{"Deutsch", "English", "Upper"}));
  for (const auto& f : files) {
    if (f.displayName == "English") {
      EXPECT_EQ(f.path, en);
    }
    if (f.displayName == "Deutsch") {
      EXPECT_EQ(f.path, de);
    }
  }
}

// Display names are not deduplicated: each file is offered under its own path.
TEST_F(LanguageFilesTest, TwoFilesWithTheSameNameAreBothOffered) {
  Put("a.zen", "language=Same\n");
  Put("b.zen", "language=Same\n");
  const auto files = FindLanguageFiles(dir.path());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].path, files[1].path);
}

// After the rename the folder holds only "english.zen.old", which the suffix test rejects.
TEST_F(LanguageFilesTest, RetiredFileEndsInOldAndIsNoLongerOffered) {
  const std::string path = Put("english.zen", "language=English\n");
  ASSERT_TRUE(RetireLanguageFile(path));
  EXPECT_FALSE(testkit::Exists(path));
  EXPECT_TRUE(testkit::Exists(path + ".old"));
  EXPECT_TRUE(FindLanguageFiles(dir.path()).empty());
}

// The ".old" copy is only a marker that a file of that name was used: a newer
// file of the name (a new zip unpacked over an old install) takes its place.
// A folder of that name is never replaced: the file then stays as it is.
TEST_F(LanguageFilesTest, RetiringReplacesAnEarlierOldCopyButNeverAFolder) {
  const std::string path = Put("english.zen", "language=English\nbutton_cipher=Newer\n");
  Put("english.zen.old", "the copy an earlier version used");
  EXPECT_TRUE(RetireLanguageFile(path));
  EXPECT_FALSE(testkit::Exists(path));
  // The ".old" file must now hold the newer file's bytes, not the earlier marker text.
  const auto old = testkit::ReadAll(path + ".old");
  EXPECT_EQ(std::string(old.begin(), old.end()), "language=English\nbutton_cipher=Newer\n");
  EXPECT_TRUE(FindLanguageFiles(dir.path()).empty());

  const std::string other = Put("deutsch.zen", "language=Deutsch\n");
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directory(other + ".old", ec));
  EXPECT_FALSE(RetireLanguageFile(other));
  EXPECT_TRUE(testkit::Exists(other));
  EXPECT_TRUE(std::filesystem::is_directory(other + ".old"));
}

}  // namespace
