// Windows rules of the file layer: both separators, double-byte names.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "testkit/temp_dir.h"

namespace {

TEST(WindowsPaths, BothSeparatorsCount) {
  // In "C:\dir/name.txt" the characters are C=0, :=1, \=2, d=3, i=4, r=5, /=6. The last separator
  // is at 6 whichever kind it is.
  EXPECT_EQ(platform::FindLastSeparator("C:\\dir/name.txt"), 6u);
  EXPECT_EQ(platform::FindLastSeparator("C:/dir\\name.txt"), 6u);
  EXPECT_TRUE(platform::SamePathNoCase("C:\\Windows\\System32", "c:\\windows\\system32"));
}

TEST(WindowsPaths, TrailByteBackslashIsNoSeparator) {
  if (platform::AnsiCodePage() != 932)
    GTEST_SKIP() << "needs the Japanese code page (932), have " << platform::AnsiCodePage();
  // U+8868 is 0x95 0x5C in Shift-JIS.
  const std::string path = "C:\\dir\\\x95\x5C.txt";
  // The final 0x5C is the trail byte of a double-byte character, so the last real separator is
  // still the backslash at index 6.
  EXPECT_EQ(platform::FindLastSeparator(path), 6u);
  // Two double-byte characters that differ only in their trail byte do not compare equal.
  EXPECT_FALSE(platform::SamePathNoCase("\x95\x5C", "\x95\x7C"));
}

TEST(WindowsFiles, WildcardsFindNothing) {
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("a.txt"), "x");
  // A wildcard is not expanded: the pattern finds nothing even though a.txt exists. LookupPath
  // also accepts a null info pointer.
  EXPECT_FALSE(platform::LookupPath(dir.Join("*.txt"), nullptr));
  EXPECT_TRUE(platform::LookupPath(dir.Join("a.txt"), nullptr));
}

TEST(WindowsFiles, DeviceNamesAreNoFiles) {
  platform::File file;
  // "NUL" is a device name, so OpenExisting refuses it.
  EXPECT_FALSE(file.OpenExisting("NUL"));
}

// Run from inside the Wine prefix (the current folder is the system folder),
// never from a Linux folder.
TEST(WindowsPaths, FullPathResolvesEveryForm) {
  const std::string sys = platform::SystemFolder(), win = platform::WindowsFolder();
  // The drive part of the system folder, its first two characters, such as "C:".
  const std::string drive = sys.substr(0, 2);
  char previous[MAX_PATH] = {};
  // The current folder is saved here and restored at the end, because the "." and ".." cases
  // assume the system folder is current.
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(sys.c_str()));
  testkit::TempDir dir;
  const std::string longName = dir.Join("A Folder With A Long Name");
  CreateDirectoryA(longName.c_str(), nullptr);
  char shortName[MAX_PATH] = {};
  // The 8.3 short form of the long folder name, which FullPath and FinalPath must turn back into
  // the long name.
  ASSERT_GT(GetShortPathNameA(longName.c_str(), shortName, MAX_PATH), 0u);
  struct Case {
    std::string path;
    std::string full;  // empty: cannot be resolved
  };
  const Case cases[] = {
      {".", sys},
      {"..", win},
      {"\\", drive + "\\"},
      {drive, drive + "\\"},  // a bare drive is its root, not its current folder
      {drive + "\\.", drive + "\\"},
      {"D:", "D:\\"},
      {sys + "\\", sys},
      {sys + "\\..\\" + sys.substr(sys.rfind('\\') + 1) + "\\.", sys},
      {"\\\\?\\" + sys, sys},
      {"\\\\.\\" + win, win},
      {"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
      {"\\\\?\\" + win + ".", ""},  // literally "windows.", which the plain form cannot name
      {"\\\\?\\" + sys + "\\..\\x", ""},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\", ""},
      {win + "::$INDEX_ALLOCATION", ""},  // a stream: the folder itself under another name
      {"CON", ""},
      {sys + "\\nul.txt", ""},
      {shortName, longName},
      {std::string(shortName) + "\\missing", longName + "\\missing"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string full;
    const bool ok = platform::FullPath(c.path, &full);
    // Compared without case, with a failed resolution taken as empty so that it matches an empty
    // expectation.
    EXPECT_TRUE(platform::SamePathNoCase(ok ? full : std::string(), c.full)) << c.path << " -> " << full;
  }
  std::string final;
  EXPECT_TRUE(platform::FinalPath(shortName, &final));
  EXPECT_TRUE(platform::SamePathNoCase(final, longName)) << final;
  EXPECT_TRUE(platform::PathWithin("c:\\WINDOWS\\fonts", "C:\\Windows"));
  EXPECT_TRUE(platform::PathWithin("C:/Windows/", "C:\\windows"));
  // Whole components only: "WindowsApps" is not within "Windows". Different roots, a share and a
  // drive, are never within each other.
  EXPECT_FALSE(platform::PathWithin("C:\\WindowsApps", "C:\\Windows"));
  EXPECT_FALSE(platform::PathWithin("\\\\srv\\Windows", "C:\\Windows"));
  EXPECT_FALSE(platform::PathWithin("C:\\srv\\share", "\\\\srv\\share"));
  EXPECT_TRUE(platform::PathWithin("C:\\x", "C:\\"));
  SetCurrentDirectoryA(previous);
}

TEST(WindowsSystem, Folders) {
  EXPECT_NE(platform::WindowsFolder().find(':'), std::string::npos);
  // rfind(x, 0) == 0 tests that the system folder begins with the Windows folder.
  EXPECT_EQ(platform::SystemFolder().rfind(platform::WindowsFolder(), 0), 0u);
}

}  // namespace
