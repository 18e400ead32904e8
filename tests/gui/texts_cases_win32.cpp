// Every text of the real program in sight and whole: the end of every run-log
// line (the file's name) shows however long its path is, and every text of
// both shipped language files fits the control that shows it, measured with
// the control's font and seen among the control's pixels.
#include "gui_pixels_win32.h"
#include "gui_sheet_win32.h"

#include "platform/file.h"
#include "text/text_table.h"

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
  std::vector<std::string> files = {top + "\\report-2024-final-version-A.txt",
                                    top + "\\report-2024-final-version-B.txt",
                                    spaced + "\\notes on the meeting, first.txt",
                                    spaced + "\\notes on the meeting, second.txt", dataDir.Join("short.txt")};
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
    // The name ends the line; the separator before it may reach into its first columns.
    EXPECT_TRUE(Shows(pixels, DrawnText(listFont, NameOf(file), background, RGB(0, 0, 0), true), background, 2))
        << "the file's name is not in sight, whole";
    for (const Pixels& other : shown) EXPECT_FALSE(pixels == other) << "two files' lines look the same";
    // No row runs into the right edge, where a glyph would be cut.
    for (int y = 0; y + 1 < pixels.height; ++y) {
      EXPECT_EQ(pixels.At(pixels.width - 2, y), background) << "ink at the right edge, row " << y;
    }
    shown.push_back(pixels);
    if (file == files[1]) Screenshot("log_long_path", run.main());
  }
  for (const std::string& file : files) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

// Rows broken within a word fill the list's width: each ends where it was
// measured to end, so the last row still shows the file's name whole and no
// row runs under the list's edge. The paths are dropped: no file behind them.
TEST_F(GuiTest, RowsBrokenWithinAWordEndWhereTheyWereMeasured) {
  std::string folder = "C:\\";
  while (folder.size() < 190) folder += "sessions";
  const std::vector<std::string> paths = {folder + "\\summary-1.txt", folder + "sss\\summary-2.txt"};
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  ASSERT_TRUE(run.Drop(paths));
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 3; }));
  SendMessageA(run.Item(kRunLog), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  ProgramFonts fonts(g_program);
  HFONT listFont = fonts.Font(kMainTemplate);
  ASSERT_NE(listFont, nullptr);
  for (int item = 0; item < 2; ++item) {
    const std::string& path = paths[1 - static_cast<size_t>(item)];  // the newest line is at the top
    SCOPED_TRACE(path);
    const RECT rect = TopItem(run, item);
    Sleep(300);  // painted
    const Pixels pixels = TakePixels(run.Item(kRunLog), rect);
    const COLORREF background = Background(pixels);
    EXPECT_TRUE(Shows(pixels, DrawnText(listFont, NameOf(path), background, RGB(0, 0, 0), true), background, 2))
        << "the file's name is not in sight, whole";
    for (int y = 0; y + 1 < pixels.height; ++y) {
      EXPECT_EQ(pixels.At(pixels.width - 2, y), background) << "ink at the right edge, row " << y;
    }
    if (item == 0) Screenshot("log_rows_within_a_word", run.main());
  }
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

// Under a Japanese system (code page 932) the second byte of a double-byte
// character may be a backslash: a long line still shows its file's whole
// name, never the part after such a byte. The paths are dropped, not made:
// the line needs no file behind it.
TEST_F(GuiTest, ADoubleByteNameShowsWholeAtTheEndOfItsLineAnsiCodePage) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the ANSI code page 932";
  const std::string folder = dataDir.Join("a-folder-whose-name-has-no-blanks-at-all-0123456789-and-more-letters");
  // "hyouji" and "sofuto": the second bytes of the first and the third character are 0x5C.
  const std::vector<std::string> names = {"\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67.txt",
                                          "\x83\x5C\x83\x74\x83\x67-2.txt"};
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  ASSERT_TRUE(run.Drop({folder + "\\" + names[0], folder + "\\" + names[1]}));
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 3; }));
  ProgramFonts fonts(g_program);
  HFONT listFont = fonts.Font(kMainTemplate);
  ASSERT_NE(listFont, nullptr);
  for (int item = 0; item < 2; ++item) {
    const std::string& name = names[1 - item];  // the newest line is at the top
    SCOPED_TRACE(name);
    std::string line;
    ASSERT_TRUE(run.ReadLogLine(item, &line));
    EXPECT_EQ(line, "Drag : " + folder + "\\" + name) << "the whole line for the double click";
    SendMessageA(run.Item(kRunLog), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const RECT rect = TopItem(run, item);
    Sleep(300);  // painted
    const Pixels pixels = TakePixels(run.Item(kRunLog), rect);
    const COLORREF background = Background(pixels);
    EXPECT_TRUE(Shows(pixels, DrawnText(listFont, "\\" + name, background, RGB(0, 0, 0), true), background))
        << "the file's name is not in sight, whole, after its separator";
    if (item == 0) Screenshot("log_double_byte_name", run.main());
  }
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

// ------------------------------------------------- the shipped texts

// What a text needs and the room its control gives it, in pixels.
struct Fit {
  std::string what;
  int need = 0, room = 0;
};

std::string Describe(const std::vector<Fit>& fits) {
  std::string all;
  for (const Fit& f : fits)
    all += "  " + f.what + ": needs " + std::to_string(f.need) + ", has " + std::to_string(f.room) + "\n";
  return all;
}

int Extent(HFONT font, const std::string& text) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, font);
  SIZE extent = {};
  GetTextExtentPoint32A(memory, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return extent.cx;
}

int ClientWidth(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  return client.right;
}

// Room a push button leaves for its caption: its frame and a little air on each side.
constexpr int kButtonFrame = 3;
// A group box's caption starts this far in from its left edge, and its frame
// needs as much again on the right.
constexpr int kGroupIndent = 7;

// The measurements of one run in one language; `texts` are the file's texts.
class Measure {
 public:
  explicit Measure(const TextTable& texts) : texts_(texts) {}

  std::string Text(const std::string& key) const {
    std::string text;
    EXPECT_TRUE(texts_.Find(key, &text)) << key;
    return text;
  }

  void Button(const std::string& key, HWND control, HFONT font) {
    Add(key, InkWidth(font, Text(key)) + 2 * kButtonFrame, ClientWidth(control));
  }
  void Static(const std::string& key, HWND control, HFONT font) {
    Add(key, InkWidth(font, Text(key)), ClientWidth(control));
  }
  // The caption as the group box holds it: the box clips it at its extent.
  void Group(const std::string& key, HWND control, HFONT font) {
    const std::string caption = WindowText(control);
    EXPECT_EQ(caption.substr(0, Text(key).size()), Text(key)) << key;
    Add(key + " (within its extent)", InkWidth(font, caption), Extent(font, caption));
    Add(key, 2 * kGroupIndent + Extent(font, caption), ClientWidth(control));
  }
  void Label(const std::string& key, const TreeRect& label, HFONT font) {
    Add(key, InkWidth(font, Text(key)), label.right - label.left);
  }
  // A window title: the caption bar less its icon, its close box and their margins.
  void Title(const std::string& what, const std::string& title, HWND window) {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    RECT rect;
    GetWindowRect(window, &rect);
    const int room = (rect.right - rect.left) - 2 * GetSystemMetrics(SM_CXFIXEDFRAME) - GetSystemMetrics(SM_CXSMICON) -
                     metrics.iCaptionWidth - 12;
    Add(what, Extent(font, title), room);
    DeleteObject(font);
  }

  // The caption the control shows now is in sight, whole, in that font. A
  // group box's caption is looked for in its top strip (a list lies within it).
  void Seen(const std::string& key, HWND control, HFONT font) {
    RECT client;
    GetClientRect(control, &client);
    char kind[32] = {};
    GetClassNameA(control, kind, sizeof kind);
    if (lstrcmpiA(kind, "Button") == 0 && (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
      client.bottom = std::min<LONG>(client.bottom, DrawnText(font, "A", RGB(255, 255, 255), 0).height + 2);
    }
    const Pixels pixels = TakePixels(control, client);
    const COLORREF background = Background(pixels);
    const std::string text = WindowText(control);
    bool seen = false;
    for (COLORREF colour : {RGB(0, 0, 0), GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_WINDOWTEXT)}) {
      seen = seen || Shows(pixels, DrawnText(font, text, background, colour), background);
    }
    if (!seen) unseen_.push_back(key + " (\"" + text + "\")");
  }

  const std::vector<Fit>& misfits() const { return misfits_; }
  const std::vector<std::string>& unseen() const { return unseen_; }
  size_t count() const { return count_; }

 private:
  void Add(const std::string& what, int need, int room) {
    ++count_;
    if (need > room) misfits_.push_back({what, need, room});
  }
  const TextTable& texts_;
  std::vector<Fit> misfits_;
  std::vector<std::string> unseen_;
  size_t count_ = 0;
};

// The texts the program has once it loaded the shipped file.
void ShippedTexts(const std::string& file, TextTable* table) {
  SetDefaultTexts(*table);
  const std::vector<unsigned char> bytes = testkit::ReadAll(g_languages + "\\" + file);
  ParseLanguageText(std::string(bytes.begin(), bytes.end()), *table);
}

// Each shipped language file in turn: every text it gives a control of the
// main window, the message and About dialogs, the settings sheet and the
// window titles fits that control (measured with GetTextExtentPoint32 and the
// control's font), and each caption in sight is seen whole among the
// control's pixels. Screenshots of every layout and of the sheet, per language.
TEST_F(GuiTest, EveryShippedTextFitsItsControl) {
  if (g_languages.empty()) GTEST_SKIP() << "no language files folder given";
  struct Language {
    const char* file;
    const char* name;
  };
  for (const Language& language : {Language{"english.zen", "English"}, Language{"deutsch.zen", "Deutsch"}}) {
    SCOPED_TRACE(language.name);
    DeleteSettings();
    const std::string shots = std::string("texts_") + language.file;
    const std::string tag = shots.substr(0, shots.size() - 4);
    ASSERT_TRUE(CopyFileA((g_languages + "\\" + language.file).c_str(), programDir.Join(language.file).c_str(), FALSE));
    TextTable texts;
    ShippedTexts(language.file, &texts);
    ProgramFonts fonts(g_program);
    Measure measure(texts);
    const std::string face = measure.Text("font_name");
    HFONT dialogFont = fonts.Font(kMainTemplate, face);
    HFONT messageFont = fonts.Font(kMessageTemplate, face);
    HFONT aboutFont = fonts.Font(kAboutTemplate);
    HFONT treeFont = fonts.Font(kPageTemplate, "", -12);
    ASSERT_TRUE(dialogFont && messageFont && aboutFont && treeFont);

    TavroRun run(programDir.path());
    ASSERT_TRUE(run.Start(""));
    HWND chooser = WaitForChooser(run);
    ASSERT_NE(chooser, nullptr);
    HWND list = GetDlgItem(chooser, kLanguageList);
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(run.WaitForMain());
    ASSERT_EQ(run.ItemText(kCipher), measure.Text("button_cipher"));
    // The fonts made here are the program's: its dialog has the size this template makes.
    RECT window;
    GetWindowRect(run.main(), &window);
    EXPECT_EQ(window.right - window.left, fonts.DialogSize(kMainTemplate).cx);
    Screenshot(tag + "_compact", run.main());

    // Main window: every caption, the stop captions included.
    measure.Button("button_cipher", run.Item(kCipher), dialogFont);
    measure.Button("button_decryption_stop", run.Item(kCipher), dialogFont);
    measure.Button("button_decipher", run.Item(kDecipher), dialogFont);
    measure.Button("button_encryption_stop", run.Item(kDecipher), dialogFont);
    measure.Button("button_okay", run.Item(kOkay), dialogFont);
    measure.Button("button_tavro", run.Item(kSite), dialogFont);
    measure.Static("please_input_password", run.Item(kPrompt), dialogFont);
    measure.Static("tavro_site", run.Item(kSiteCaption), dialogFont);
    measure.Group("status_run", run.Item(kStatusGroup), dialogFont);
    const std::string name = measure.Text("tavro_name") + " 1.00 - [";
    measure.Title("title while closing", name + measure.Text("message_closing_title") + "]", run.main());
    measure.Title("title with targets", name + "SelectMode]", run.main());

    const std::string plain = dataDir.Join("letter.txt");
    testkit::WriteAll(plain, std::string("Dear reader"));
    ASSERT_TRUE(run.Drop({plain}));
    ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkLog); }));
    Screenshot(tag + "_log", run.main());
    run.SetBox(kUpperBox, "word");
    run.SetBox(kConfirmBox, "word");
    run.Click(kCipher);
    ASSERT_TRUE(WaitUntil([&] {
      return InLayout(run.main(), kMarkFull) && IsWindowEnabled(run.Item(kCipher)) &&
             IsWindowEnabled(run.Item(kDecipher));
    }));
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(plain); }));
    SendMessageA(run.Item(kRunLog), LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    Screenshot(tag + "_full", run.main());
    for (const auto& shown : std::vector<std::pair<const char*, int>>{{"button_cipher", kCipher},
                                                                      {"button_decipher", kDecipher},
                                                                      {"button_okay", kOkay},
                                                                      {"button_tavro", kSite},
                                                                      {"please_input_password", kPrompt},
                                                                      {"tavro_site", kSiteCaption},
                                                                      {"status_run", kStatusGroup}}) {
      measure.Seen(shown.first, run.Item(shown.second), dialogFont);
    }

    // The message dialog (the template's font with the texts' face) and the About dialog.
    HWND message = nullptr;
    std::string line;
    ASSERT_TRUE(run.ReadLogLine(0, &line, &message));
    measure.Button("button_text_copy", GetDlgItem(message, kMessageCopy), messageFont);
    measure.Button("button_okay", GetDlgItem(message, IDOK), messageFont);
    measure.Seen("button_text_copy", GetDlgItem(message, kMessageCopy), messageFont);
    Screenshot(tag + "_message", message);
    PostMessageA(message, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
    HWND about = run.OpenAbout();
    ASSERT_NE(about, nullptr);
    measure.Button("button_okay", GetDlgItem(about, IDOK), aboutFont);
    measure.Seen("button_okay", GetDlgItem(about, IDOK), aboutFont);
    PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }));

    // The settings sheet: every label of the option tree, and the sheet's title.
    Sheet sheet(run, measure.Text("set_title"));
    ASSERT_TRUE(sheet.Open());
    std::map<std::string, std::string> keyOf = {
        {"security", "set_main_security"},      {"security>zero", "menu_write_zero"},
        {"security>rand", "menu_write_random"}, {"security>readonly", "menu_write_readonly"},
        {"security>verify", "menu_verify"},     {"view", "set_main_view"},
        {"view>autoexit", "menu_auto_exit"},    {"view>ext", "menu_ext"},
        {"view>sendto", "menu_sendto"},         {"pass", "set_main_password"},
        {"pass>again", "menu_again_password"},  {"pass>mask", "menu_password_mask"},
        {"pass>hash", "menu_password_hash"}};
    RECT treeClient;
    GetClientRect(sheet.tree(), &treeClient);
    for (const Row& row : sheet.Rows()) {
      ASSERT_TRUE(keyOf.count(row.path)) << row.path;
      EXPECT_EQ(row.label, measure.Text(keyOf[row.path]));
      TreeRect label = TreeLabel(row.row);
      label.right = std::min<int>(label.right, treeClient.right);
      measure.Label(keyOf[row.path], label, treeFont);
      // Seen whole where the tree draws it (scrolled into view first).
      SendMessageA(sheet.tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(row.item));
      Sleep(100);
      const TreeRect now = TreeLabel(sheet.Find(row.path).row);
      RECT area = {now.left, now.top, std::min<LONG>(now.right, treeClient.right), now.bottom};
      const Pixels pixels = TakePixels(sheet.tree(), area);
      const COLORREF background = Background(pixels);
      if (!Shows(pixels, DrawnText(treeFont, row.label, background, GetSysColor(COLOR_WINDOWTEXT)), background)) {
        ADD_FAILURE() << keyOf[row.path] << " (\"" << row.label << "\") is not seen whole in the option tree";
      }
    }
    Screenshot(tag + "_settings_end", sheet.window());
    SendMessageA(sheet.tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(sheet.Rows().front().item));
    measure.Title("set_title", measure.Text("set_title"), sheet.window());
    Screenshot(tag + "_settings", sheet.window());
    sheet.PressCancel();
    ASSERT_TRUE(sheet.Closed());

    // Closing during a job: the title says so in short.
    const std::string big = dataDir.Join("big.bin");
    WriteLargeFile(big, 100);
    ASSERT_TRUE(run.Drop({big}));
    run.SetBox(kUpperBox, "word");
    run.SetBox(kConfirmBox, "word");
    run.Click(kCipher);
    ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
    {
      HeldThreads held(run.processId(), GetWindowThreadProcessId(run.main(), nullptr));
      PostMessageA(run.main(), WM_CLOSE, 0, 0);
      const std::string closing = name + measure.Text("message_closing_title") + "]";
      EXPECT_TRUE(WaitUntil([&] { return run.Title() == closing; })) << run.Title();
      Screenshot(tag + "_closing", run.main());
    }
    EXPECT_TRUE(run.Ended(60000));

    EXPECT_GT(measure.count(), 20u);
    EXPECT_TRUE(measure.misfits().empty()) << "texts that do not fit their controls:\n" << Describe(measure.misfits());
    for (const std::string& key : measure.unseen()) ADD_FAILURE() << key << " is not seen whole";
    DeleteFileA(programDir.Join(std::string(language.file) + ".old").c_str());
    for (const std::string& left : testkit::ListNames(dataDir.path())) DeleteFileA(dataDir.Join(left).c_str());
  }
}

}  // namespace
