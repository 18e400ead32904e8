// Every text of the real program in sight and whole: the end of every run-log
// line (the file's name) shows however long its path is.
#include "gui_pixels_win32.h"

using namespace guikit;

namespace {

// The name after a path's last separator.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// The rectangle of log item `index` once it is scrolled to the top of the list.
RECT TopItem(const TavroRun& run, int index) {
  const HWND list = run.Item(kRunLog);
  SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  RECT client;
  GetClientRect(list, &client);
  const int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(index), 0));
  return {0, 0, client.right, std::min<LONG>(height, client.bottom)};
}

// Lines wider than the list: paths with and without blanks, long enough to
// need more rows than a line gets. Each line still shows its file's name, and
// lines of different files look different (no row of identical stubs).
TEST_F(GuiTest, EveryLogLineShowsTheEndOfItsPath) {
  const std::string top = dataDir.Join("a-folder-whose-name-has-no-blanks-at-all-0123456789");
  const std::string spaced = top + "\\another folder whose name is long and has blanks in it";
  ASSERT_TRUE(CreateDirectoryA(top.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(spaced.c_str(), nullptr));
  std::vector<std::string> files = {top + "\\report-2024-final-version-A.txt", top + "\\report-2024-final-version-B.txt",
                                    spaced + "\\notes on the meeting, first.txt", spaced + "\\notes on the meeting, second.txt",
                                    dataDir.Join("short.txt")};
  for (const std::string& file : files) {
    testkit::WriteAll(file, std::string("read-only, left alone"));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-E -AUTOSTART -P pw " + dataDir.path()));
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
  ASSERT_TRUE(run.WaitIdle());

  // Which item shows which file (read through the message dialog, which has the whole line).
  std::map<std::string, int> itemOf;
  for (int item = 0; item < run.LogCount(); ++item) {
    std::string line;
    ASSERT_TRUE(run.ReadLogLine(item, &line));
    for (const std::string& file : files) {
      if (line == "message : message_file_attributes_failed : " + file) itemOf[file] = item;
    }
  }
  ASSERT_EQ(itemOf.size(), files.size());
  SendMessageA(run.Item(kRunLog), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);

  ProgramFonts fonts(g_program);
  HFONT listFont = fonts.Font(kMainTemplate);
  ASSERT_NE(listFont, nullptr);
  std::vector<Pixels> shown;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const RECT item = TopItem(run, itemOf[file]);
    Sleep(300);  // painted
    const Pixels pixels = TakePixels(run.Item(kRunLog), item);
    const COLORREF background = Background(pixels);
    EXPECT_TRUE(Shows(pixels, DrawnText(listFont, NameOf(file), background, RGB(0, 0, 0)), background, 2))
        << "the file's name is not in sight";
    for (const Pixels& other : shown) EXPECT_FALSE(pixels == other) << "two files' lines look the same";
    shown.push_back(pixels);
    if (file == files[1]) Screenshot("log_long_path", run.main());
  }
  for (const std::string& file : files) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

}  // namespace
