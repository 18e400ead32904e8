// The settings sheet of the real Tavro.exe, driven from outside: opened from
// the context menu, its option tree read from the program's memory (records
// and rows), boxes clicked where the tree draws them, OK or Cancel pressed;
// the effects checked where a user or the shell sees them: the main window,
// the registry (at exit, and HKEY_CLASSES_ROOT), the Send To folder, and the
// program started the way the shell starts it.
#include "gui_sheet_win32.h"

#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/shell.h"

using namespace guikit;

namespace {

// --------------------------------------------------------- the shell side

struct Value {
  DWORD type = REG_NONE;
  std::string data;
};

bool ReadClassValue(const std::string& key, const char* name, Value* value) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  char buffer[1024];
  DWORD size = sizeof buffer;
  LONG rc = RegQueryValueExA(handle, name, nullptr, &value->type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return false;
  value->data.assign(buffer, size);
  return true;
}

bool ClassKeyExists(const std::string& key) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

void WriteClassString(const std::string& key, const char* name, const std::string& text) {
  HKEY handle;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
}

std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

const char* const kFiveKeys[] = {".cpy", "Tavro\\Shell\\Open\\Command", "Tavro\\shell\\open", "Tavro\\shell", "Tavro"};

// The file type as another program (or another copy of Tavro) would leave it.
void RegisterByOtherMeans(const std::string& command) {
  WriteClassString(".cpy", nullptr, "Tavro");
  WriteClassString(".cpy", "Content Type", "application/tavro");
  WriteClassString("Tavro", nullptr, "Registered elsewhere");
  WriteClassString("Tavro\\Shell\\Open\\Command", nullptr, command);
}

std::string SendToFolder() {
  char path[MAX_PATH] = {};
  SHGetSpecialFolderPathA(nullptr, path, CSIDL_SENDTO, TRUE);
  return path;
}

std::vector<std::string> Shortcuts() { return NamesEndingIn(SendToFolder(), ".lnk"); }

class SheetTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Clean();
  }
  void TearDown() override {
    Clean();
    GuiTest::TearDown();
  }
  static void Clean() {
    for (const char* key : kFiveKeys) RegDeleteKeyA(HKEY_CLASSES_ROOT, key);
    for (const std::string& name : Shortcuts()) {
      const std::string path = SendToFolder() + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
    }
  }
};

const char* const kBoxes[] = {"security>zero", "security>rand", "security>readonly", "security>verify", "view>autoexit",
                              "view>ext",      "view>sendto",   "pass>again",        "pass>mask",       "pass>hash"};

void ExpectFlags(const std::vector<std::pair<const char*, DWORD>>& flags) {
  for (const auto& flag : flags) {
    DWORD value = 99;
    EXPECT_TRUE(ReadDword(flag.first, &value)) << flag.first;
    EXPECT_EQ(value, flag.second) << flag.first;
  }
}

// ------------------------------------- a program path too long for MAX_PATH

// Wine's Unix path for a Windows path; empty elsewhere.
std::string UnixPathOf(const std::string& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  wchar_t wide[MAX_PATH] = {};
  if (!toUnix || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return "";
  char* unix = toUnix(wide);
  if (!unix) return "";
  std::string result(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// A shell command on the Unix side (Wine starts Unix programs as well), for
// what the ANSI calls cannot reach: paths of MAX_PATH bytes or more. With a
// done file (a Windows path), waits until the command has succeeded and made
// it; the process handle of a Unix program tells nothing.
bool UnixShell(const std::string& script, const std::string& doneFile = "") {
  std::string command = script;
  if (!doneFile.empty()) command = "(" + script + ") && touch '" + UnixPathOf(doneFile) + "'";
  std::string line = "Z:\\bin\\sh -c \"" + command + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (doneFile.empty()) return true;
  const bool done = WaitUntil([&] { return GetFileAttributesA(doneFile.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000);
  DeleteFileA(doneFile.c_str());
  return done;
}

std::vector<DWORD> TavroProcesses() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, "Tavro.exe") == 0) ids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return ids;
}

// A copy of Tavro.exe in the folders `parts` below base (a whole path that
// may be far longer than MAX_PATH), started the way `wine <path>` starts it,
// with base as its current folder; run takes it over.
bool StartDeepCopy(TavroRun& run, const std::string& base, const std::vector<std::string>& parts) {
  const std::string unixBase = UnixPathOf(base), unixProgram = UnixPathOf(g_program);
  if (unixBase.empty() || unixProgram.empty()) return false;
  std::string folder = unixBase;
  for (const std::string& part : parts) folder += "/" + part;
  if (!UnixShell("mkdir -p '" + folder + "' && cp '" + unixProgram + "' '" + folder + "/Tavro.exe'",
                 base + "\\copied")) {
    return false;
  }
  const std::vector<DWORD> before = TavroProcesses();
  if (!UnixShell("cd '" + unixBase + "' && exec wine '" + folder + "/Tavro.exe' </dev/null >/dev/null 2>&1")) {
    return false;
  }
  DWORD started = 0;
  WaitUntil(
      [&] {
        for (DWORD id : TavroProcesses()) {
          if (std::find(before.begin(), before.end(), id) == before.end()) started = id;
        }
        return started != 0;
      },
      30000);
  return started && run.Adopt(started) && run.WaitForMain();
}

// ---------------------------------------------------------------- cases

TEST_F(SheetTest, FromTheContextMenuItShowsKeysAndCancelChangesNothing) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open()) << "menu_set opens the sheet";

  // Without a text table the labels are the keys; groups, then their boxes.
  const std::vector<std::vector<std::string>> expected = {
      {"security", "set_main_security", "0"},      {"security>zero", "menu_write_zero", "1"},
      {"security>rand", "menu_write_random", "1"}, {"security>readonly", "menu_write_readonly", "0"},
      {"security>verify", "menu_verify", "1"},     {"view", "set_main_view", "0"},
      {"view>autoexit", "menu_auto_exit", "0"},    {"view>ext", "menu_ext", "0"},
      {"view>sendto", "menu_sendto", "0"},         {"pass", "set_main_password", "0"},
      {"pass>again", "menu_again_password", "1"},  {"pass>mask", "menu_password_mask", "1"},
      {"pass>hash", "menu_password_hash", "1"}};
  std::vector<Row> rows = sheet.Rows();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].path, expected[i][0]);
    EXPECT_EQ(rows[i].label, expected[i][1]);
    EXPECT_EQ(std::to_string(rows[i].state), expected[i][2]) << rows[i].path;
    EXPECT_EQ(rows[i].kind, expected[i][0].find('>') == std::string::npos ? kTreeGroup : kTreeCheck);
    // All expanded, one under the other, 22 pixels apart (the rows Wine
    // reports are a pixel shorter than their pitch).
    EXPECT_EQ(rows[i].row.top, 22 * static_cast<int>(i)) << "all expanded, the first at the top";
    EXPECT_GE(rows[i].row.bottom - rows[i].row.top, 21);
  }
  EXPECT_GT(rows[1].row.left, rows[0].row.left) << "boxes are indented under their group";
  Screenshot("settings_sheet_keys", sheet.window());

  // A click right of a label hits its row.
  SendMessageA(sheet.tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(rows.back().item));
  const Row last = sheet.Find("pass>hash");
  PostMessageA(sheet.tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(last.row.right - 5, last.row.top + 5));
  PostMessageA(sheet.tree(), WM_LBUTTONUP, 0, MAKELPARAM(last.row.right - 5, last.row.top + 5));
  EXPECT_TRUE(WaitUntil([&] { return sheet.State("pass>hash") == 0; }, 5000));
  // The arrows move the selection and toggle nothing; Space toggles the
  // selected box (its character does nothing more), and again.
  PostMessageA(sheet.tree(), WM_KEYDOWN, VK_UP, 0);
  Sleep(300);
  EXPECT_EQ(sheet.State("pass>mask"), 1);
  EXPECT_EQ(sheet.State("pass>hash"), 0);
  for (int state : {0, 1}) {
    PostMessageA(sheet.tree(), WM_KEYDOWN, VK_SPACE, 0);
    PostMessageA(sheet.tree(), WM_CHAR, ' ', 0);
    PostMessageA(sheet.tree(), WM_KEYUP, VK_SPACE, 0);
    EXPECT_TRUE(WaitUntil([&] { return sheet.State("pass>mask") == state; }, 5000)) << state;
    Sleep(200);
    EXPECT_EQ(sheet.State("pass>mask"), state);
  }

  for (const char* box : kBoxes) {
    if (std::string(box) != "pass>hash") sheet.Click(box);
  }
  Screenshot("settings_sheet_ticked", sheet.window());
  sheet.PressCancel();
  ASSERT_TRUE(sheet.Closed());

  // Nothing changed: the window, the shell, and the sheet opened again.
  EXPECT_TRUE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kSingleBox)));
  EXPECT_EQ(SendMessageA(run.Item(kUpperBox), EM_GETPASSWORDCHAR, 0, 0), '*');
  for (const char* key : kFiveKeys) EXPECT_FALSE(ClassKeyExists(key)) << key;
  EXPECT_TRUE(Shortcuts().empty());
  ASSERT_TRUE(sheet.Open());
  rows = sheet.Rows();
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(std::to_string(rows[i].state), expected[i][2]) << rows[i].path;

  // A double click on a group folds it, another unfolds it; its boxes keep their states.
  auto doubleClick = [&](const std::string& path) {
    SendMessageA(sheet.tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(sheet.Find(path).item));
    const TreeRect label = TreeLabel(sheet.Find(path).row);
    const LPARAM at = MAKELPARAM(label.left + 10, (label.top + label.bottom) / 2);
    PostMessageA(sheet.tree(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(sheet.tree(), WM_LBUTTONUP, 0, at);
    PostMessageA(sheet.tree(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(sheet.tree(), WM_LBUTTONUP, 0, at);
  };
  doubleClick("view");
  EXPECT_TRUE(WaitUntil([&] { return sheet.Find("view>ext").row.bottom == 0; }, 5000)) << "folded";
  doubleClick("view");
  EXPECT_TRUE(WaitUntil([&] { return sheet.Find("view>ext").row.bottom != 0; }, 5000)) << "unfolded";
  EXPECT_EQ(sheet.State("view>autoexit"), 0);
  sheet.PressCancel();
  ASSERT_TRUE(sheet.Closed());
  run.PressEscape();
  ASSERT_TRUE(run.Ended(kWait));
  ExpectFlags({{"Zero", 1},
               {"Rand", 1},
               {"WriteReadOnly", 0},
               {"AutoExit", 0},
               {"Confirm", 1},
               {"PasswordMask", 1},
               {"HashCheck", 1},
               {"Verify", 1}});
}

TEST_F(SheetTest, OkWithoutChangesCallsNoShellOperationAndLeavesTheBoxes) {
  const std::string foreign = "\"C:\\elsewhere\\Tavro.exe\" \"%1\"";
  RegisterByOtherMeans(foreign);
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  ASSERT_TRUE(platform::CreateShellLink(SendToFolder() + "\\Other name.lnk", run.programPath(), ""));
  run.SetBox(kUpperBox, "secret");
  run.SetBox(kConfirmBox, "secret");

  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.State("view>ext"), 1) << "registered by other means shows ticked";
  EXPECT_EQ(sheet.State("view>sendto"), 1) << "a shortcut of another name to the program counts";
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());

  Value command;
  ASSERT_TRUE(ReadClassValue("Tavro\\Shell\\Open\\Command", nullptr, &command)) << "not removed";
  EXPECT_EQ(command.data, Sz(foreign)) << "not registered again";
  EXPECT_EQ(Shortcuts(), std::vector<std::string>{"Other name.lnk"}) << "no shortcut made, none removed";
  EXPECT_EQ(run.ItemText(kUpperBox), "secret");
  EXPECT_EQ(run.ItemText(kConfirmBox), "secret");
  EXPECT_TRUE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_TRUE(IsWindowVisible(run.Item(kConfirmBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kSingleBox)));
  EXPECT_EQ(SendMessageA(run.Item(kUpperBox), EM_GETPASSWORDCHAR, 0, 0), '*');
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(SheetTest, PasswordOptionsShowAtOnceAndTheFlagsReachTheRegistryAtExit) {
  WriteDword("PasswordMask", 0);
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  run.SetBox(kUpperBox, "abc");
  run.SetBox(kConfirmBox, "abc");
  run.SetBox(kSingleBox, "abc");
  EXPECT_EQ(SendMessageA(run.Item(kUpperBox), EM_GETPASSWORDCHAR, 0, 0), 0);

  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.State("pass>mask"), 0);
  for (const char* box : {"pass>again", "pass>mask", "security>zero", "security>rand", "security>readonly",
                          "security>verify", "view>autoexit", "pass>hash"}) {
    sheet.Click(box);
  }
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());

  // At once: the single box instead of the two, every box masked.
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(run.Item(kSingleBox)) != FALSE; }, 5000));
  EXPECT_FALSE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kConfirmBox)));
  for (int box : {kSingleBox, kUpperBox, kConfirmBox}) {
    EXPECT_EQ(SendMessageA(run.Item(box), EM_GETPASSWORDCHAR, 0, 0), '*') << box;
    EXPECT_EQ(run.ItemText(box), "abc");
  }
  EXPECT_EQ(run.Focus(), run.Item(kSingleBox)) << "the focus is on the box that shows";
  Screenshot("settings_applied_single_box", run.main());
  run.PressEscape();
  ASSERT_TRUE(run.Ended(kWait));
  ExpectFlags({{"Zero", 0},
               {"Rand", 0},
               {"WriteReadOnly", 1},
               {"AutoExit", 1},
               {"Confirm", 0},
               {"PasswordMask", 1},
               {"HashCheck", 0},
               {"Verify", 0}});
}

TEST_F(SheetTest, FileTypeOnOpensTheProgramTheShellsWayAndOffLeavesNoKey) {
  std::string target = dataDir.Join("letter one.cpy");
  testkit::WriteAll(target, std::string("enciphered, say"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  sheet.Click("view>ext");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());

  // Four values in three keys, the keys between created on the way.
  Value v;
  ASSERT_TRUE(ReadClassValue(".cpy", nullptr, &v));
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v.data, Sz("Tavro"));
  ASSERT_TRUE(ReadClassValue(".cpy", "Content Type", &v));
  EXPECT_EQ(v.data, Sz("application/tavro"));
  ASSERT_TRUE(ReadClassValue("Tavro", nullptr, &v));
  EXPECT_EQ(v.data, Sz("link_comment"));
  Value command;
  ASSERT_TRUE(ReadClassValue("Tavro\\Shell\\Open\\Command", nullptr, &command));
  EXPECT_EQ(command.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(command.data, Sz("\"" + run.programPath() + "\" \"%1\""));

  // The shell's double click: the command with a real path for "%1".
  std::string line = command.data.c_str();
  line.replace(line.find("%1"), 2, target);
  {
    TavroRun opened(programDir.path());
    ASSERT_TRUE(opened.StartCommand(line));
    ASSERT_TRUE(opened.WaitForMain());
    ASSERT_TRUE(WaitUntil([&] { return opened.LogCount() == 2; }));
    EXPECT_EQ(opened.Title(), "Tavro 1.00 - [SelectMode]");
    std::vector<std::string> log = opened.Log();
    EXPECT_EQ(log, (std::vector<std::string>{"Drag : " + target, "Msg: message_drop"})) << Joined(log);
    opened.PressEscape();
    EXPECT_TRUE(opened.Ended(kWait));
  }

  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.State("view>ext"), 1);
  sheet.Click("view>ext");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  for (const char* key : kFiveKeys) EXPECT_FALSE(ClassKeyExists(key)) << key;
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(SheetTest, AFileTypeRegisteredWhileTheSheetShowedItUntickedIsRemovedAtOk) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.State("view>ext"), 0);
  RegisterByOtherMeans("\"C:\\elsewhere\\Tavro.exe\" \"%1\"");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  for (const char* key : kFiveKeys) EXPECT_FALSE(ClassKeyExists(key)) << key;
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(SheetTest, SendToShortcutStartsTheProgramAndEveryShortcutOfOursGoes) {
  testkit::TempDir elsewhere;
  const std::string sameName = elsewhere.Join("TAVRO.EXE");
  const std::string other = elsewhere.Join("notes.exe");
  testkit::WriteAll(sameName, std::string("MZ another program"));
  testkit::WriteAll(other, std::string("MZ"));
  const std::string file = dataDir.Join("a b.txt");
  testkit::WriteAll(file, std::string("sent"));

  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  sheet.Click("view>sendto");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  EXPECT_EQ(Shortcuts(), std::vector<std::string>{"link_title.lnk"}) << "named by the text of link_title";
  std::string target;
  ASSERT_TRUE(platform::ReadShellLinkTarget(SendToFolder() + "\\link_title.lnk", &target));
  EXPECT_TRUE(lstrcmpiA(target.c_str(), run.programPath().c_str()) == 0) << target;

  // What Send To does with a file and a folder.
  {
    TavroRun sent(programDir.path());
    ASSERT_TRUE(sent.StartCommand("\"" + target + "\" \"" + file + "\" \"" + dataDir.path() + "\""));
    ASSERT_TRUE(sent.WaitForMain());
    ASSERT_TRUE(WaitUntil([&] { return sent.LogCount() == 3; }));
    std::vector<std::string> log = sent.Log();
    EXPECT_EQ(log, (std::vector<std::string>{"Drag : " + file, "Drag : " + dataDir.path(), "Msg: message_drop"}))
        << Joined(log);
    sent.PressEscape();
    EXPECT_TRUE(sent.Ended(kWait));
  }

  // Another shortcut to a program of the same name (other folder, other case)
  // counts as ours; one to another program does not.
  ASSERT_TRUE(platform::CreateShellLink(SendToFolder() + "\\Copy A.lnk", sameName, ""));
  ASSERT_TRUE(platform::CreateShellLink(SendToFolder() + "\\Unrelated.lnk", other, ""));
  ASSERT_TRUE(sheet.Open());
  EXPECT_EQ(sheet.State("view>sendto"), 1);
  sheet.Click("view>sendto");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  EXPECT_EQ(Shortcuts(), std::vector<std::string>{"Unrelated.lnk"});

  // A shortcut that cannot be deleted is reported as a file error naming it.
  const std::string locked = SendToFolder() + "\\Locked.lnk";
  ASSERT_TRUE(platform::CreateShellLink(locked, run.programPath(), ""));
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(sheet.Open());
  sheet.Click("view>sendto");
  sheet.PressOk();
  HWND report = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    report = FindDialog(run.processId(), [&](HWND w) { return w != sheet.window() && WindowText(w) == "Tavro"; });
    return report != nullptr;
  }));
  const std::string text = WindowText(GetDlgItem(report, 0xFFFF));
  EXPECT_NE(text.find(locked), std::string::npos) << text;
  Screenshot("settings_shortcut_error", report);
  PostMessageA(report, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(sheet.Closed());
  EXPECT_TRUE(testkit::Exists(locked));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

// Started from a path of MAX_PATH bytes or more, the program never uses that
// path cut to its buffer: the cut would name another folder (here its
// grandparent, the default target of a job without targets) and another
// program in the open command and the shortcut.
TEST_F(SheetTest, AProgramPathTooLongForMaxPathIsNeverUsedCut) {
  if (UnixPathOf(programDir.path()).empty()) GTEST_SKIP() << "needs Wine's Unix side";
  // The cut at 259 bytes falls inside the program's own folder name.
  const std::string grand = programDir.Join(std::string(227 - programDir.path().size(), 'g'));
  const std::string own = std::string(60, 'f');
  const std::string program = grand + "\\" + own + "\\Tavro.exe";
  ASSERT_EQ(grand.size(), 228u);
  ASSERT_GT(program.size(), 260u);
  ASSERT_EQ(program.rfind('\\', 258), grand.size()) << "the cut path's folder is the grandparent";
  ASSERT_TRUE(CreateDirectoryA(grand.c_str(), nullptr));
  const std::string decoy = grand + "\\decoy.txt";
  testkit::WriteAll(decoy, std::string("in the folder a cut path names"));
  const uint64_t decoySum = FileChecksum(decoy);
  {
    TavroRun run(grand + "\\" + own);
    ASSERT_TRUE(StartDeepCopy(run, programDir.path(), {grand.substr(programDir.path().size() + 1), own}));
    EXPECT_EQ(run.Title(), "Tavro 1.00") << "no folder of its own to show";

    // Turning the shell links on is refused once, with the reason, and
    // nothing is written; the sheet shows the true state when it opens again.
    Sheet sheet(run, "set_title");
    ASSERT_TRUE(sheet.Open());
    sheet.Click("view>ext");
    sheet.Click("view>sendto");
    sheet.PressOk();
    HWND report = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      report = FindDialog(run.processId(), [&](HWND w) { return w != sheet.window() && WindowText(w) == "Tavro"; });
      return report != nullptr;
    }));
    std::string text = WindowText(GetDlgItem(report, 0xFFFF));
    EXPECT_EQ(text.find("error_program_path_long"), 0u) << text;
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());  // the path in lines
    EXPECT_NE(text.find(program), std::string::npos) << "the whole path is named: " << text;
    Screenshot("settings_program_path_long", report);
    PostMessageA(report, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(sheet.Closed());
    EXPECT_EQ(FindDialog(run.processId(), [&](HWND w) { return WindowText(w) == "Tavro"; }), nullptr) << "once";
    for (const char* key : kFiveKeys) EXPECT_FALSE(ClassKeyExists(key)) << key;
    EXPECT_TRUE(Shortcuts().empty());
    ASSERT_TRUE(sheet.Open());
    EXPECT_EQ(sheet.State("view>ext"), 0);
    EXPECT_EQ(sheet.State("view>sendto"), 0);
    sheet.PressCancel();
    ASSERT_TRUE(sheet.Closed());

    // A job without targets has no folder to fall back to.
    run.SetBox(kUpperBox, "x");
    run.SetBox(kConfirmBox, "x");
    run.Click(kCipher);
    ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
    ASSERT_TRUE(run.WaitIdle());
    const std::vector<std::string> log = run.Log();
    EXPECT_TRUE(Contains(log, "message_no_target")) << Joined(log);
    run.PressEscape();
    EXPECT_TRUE(run.Ended(kWait));
  }
  EXPECT_EQ(FileChecksum(decoy), decoySum);
  EXPECT_TRUE(NamesEndingIn(grand, ".cpy").empty());

  // The program file is told among targets by its whole path: its folder
  // fits MAX_PATH, the program's path does not.
  const std::string folder = programDir.Join(std::string(251 - programDir.path().size(), 'h'));
  ASSERT_EQ(folder.size(), 252u);
  {
    TavroRun run(folder);
    ASSERT_TRUE(StartDeepCopy(run, programDir.path(), {folder.substr(programDir.path().size() + 1)}));
    const uint64_t programSum = FileChecksum(folder + "\\Tavro.exe");
    ASSERT_TRUE(run.Drop({folder}));
    ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 2; }));
    run.SetBox(kUpperBox, "x");
    run.SetBox(kConfirmBox, "x");
    run.Click(kCipher);
    ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
    ASSERT_TRUE(run.WaitIdle());
    const std::vector<std::string> log = run.Log();
    for (const std::string& line : log) {
      EXPECT_EQ(line.find("Tavro.exe"), std::string::npos) << "left out without a word\n" << Joined(log);
      EXPECT_NE(line.rfind("error", 0), 0u) << Joined(log);
    }
    EXPECT_EQ(testkit::ListNames(folder), std::vector<std::string>{"Tavro.exe"});
    EXPECT_EQ(FileChecksum(folder + "\\Tavro.exe"), programSum);
    run.PressEscape();
    EXPECT_TRUE(run.Ended(kWait));
  }
  EXPECT_TRUE(UnixShell("rm -rf '" + UnixPathOf(grand) + "' '" + UnixPathOf(folder) + "'", programDir.Join("removed")));
}

TEST_F(SheetTest, DuringAJobTheMeterStaysAndTheBoxesChangeWhenItEnds) {
  std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 800);
  // Enciphering, two overwrite passes and the read-back of Verify, and the output's header.
  const std::string planned = " " + std::to_string(4ull * 800 * 1024 * 1024 + 280) + " byte";
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-E -AUTOEXIT -P job " + big));
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
  // The job waits while the sheet is used, however fast the disk is.
  HeldThreads pause(run.processId(), GetWindowThreadProcessId(run.main(), nullptr));
  ASSERT_GT(pause.count(), 0u);
  ASSERT_TRUE(run.Running());

  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open()) << "the sheet opens while a job runs";
  EXPECT_EQ(sheet.State("view>autoexit"), 1);
  sheet.Click("pass>again");
  sheet.Click("security>zero");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  Sleep(500);  // a progress tick or two
  const std::string title = run.Title();
  EXPECT_TRUE(run.Running());
  EXPECT_TRUE(IsWindowVisible(run.Item(kProgress))) << "the running layout keeps its meter";
  EXPECT_FALSE(IsWindowVisible(run.Item(kSingleBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_NE(title.find(planned), std::string::npos) << "the job keeps its overwrite passes: " << title;
  Screenshot("settings_during_job", run.main());

  // Open again and keep it open past the end of the job: the automatic exit
  // waits for the sheet, and does not come once it is turned off there.
  ASSERT_TRUE(sheet.Open());
  pause.Release();
  ASSERT_TRUE(run.WaitIdle(120000));
  EXPECT_TRUE(IsWindowVisible(run.Item(kSingleBox))) << "the single box shows at the end of the job";
  EXPECT_FALSE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_FALSE(run.Ended(1500)) << "no automatic exit under the open sheet";
  sheet.Click("view>autoexit");
  sheet.PressOk();
  ASSERT_TRUE(sheet.Closed());
  EXPECT_FALSE(run.Ended(1500)) << "automatic exit turned off before it came";
  run.PressEscape();
  ASSERT_TRUE(run.Ended(kWait));
  ExpectFlags({{"Confirm", 0}, {"Zero", 0}, {"AutoExit", 0}});
}

// The Finished state has its focus on OK, so that Enter closes the program:
// also after the settings sheet closes, whether it opened in that state or the
// job ended while it was open.
TEST_F(SheetTest, AfterTheSheetClosesInTheFinishedStateEnterClosesTheProgram) {
  const std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 100);
  for (bool jobEndsUnderTheSheet : {false, true}) {
    SCOPED_TRACE(jobEndsUnderTheSheet ? "the job ended under the sheet" : "opened when finished");
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait((jobEndsUnderTheSheet ? "-E -P job " : "-D -P job ") + big));
    run.PressEnter();
    Sheet sheet(run, "set_title");
    if (jobEndsUnderTheSheet) {
      ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
      HeldThreads pause(run.processId(), GetWindowThreadProcessId(run.main(), nullptr));
      ASSERT_TRUE(sheet.OpenByCommand());
      pause.Release();
      ASSERT_TRUE(run.WaitIdle(120000));
      EXPECT_TRUE(IsWindow(sheet.window())) << "the sheet is still open";
    } else {
      ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull) && run.Idle(); }));
      ASSERT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kOkay); }));
      ASSERT_TRUE(sheet.Open());
    }
    sheet.PressCancel();
    ASSERT_TRUE(sheet.Closed());
    EXPECT_TRUE(InLayout(run.main(), kMarkFull));
    EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kOkay); }, 3000))
        << "the focus is on control " << GetDlgCtrlID(run.Focus());
    run.PressEnter();
    EXPECT_TRUE(run.Ended(kWait)) << "Enter on OK closes the program";
  }
  if (!testkit::Exists(big)) DecipherFolder(programDir.path(), dataDir.path(), "job");
}

// The option tree from the keyboard alone: the arrows select, Space ticks
// and unticks the selected box (a group stays as it is), Enter presses OK.
TEST_F(SheetTest, TheKeyboardAloneWorksTheOptionTree) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  Sheet sheet(run, "set_title");
  ASSERT_TRUE(sheet.Open());
  auto press = [&](WPARAM key) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    HWND focus = sheet.tree();
    if (GetGUIThreadInfo(GetWindowThreadProcessId(sheet.window(), nullptr), &gui) && gui.hwndFocus)
      focus = gui.hwndFocus;
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    if (key == VK_SPACE) PostMessageA(focus, WM_CHAR, ' ', 1);
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
    Sleep(150);
  };
  EXPECT_TRUE(WaitUntil([&] {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    return GetGUIThreadInfo(GetWindowThreadProcessId(sheet.window(), nullptr), &gui) && gui.hwndFocus == sheet.tree();
  })) << "the tree has the focus";
  press(VK_SPACE);  // on the first group: nothing to tick
  const std::set<std::string> offAtFirst = {"security>readonly", "view>autoexit", "view>ext", "view>sendto"};
  for (const Row& row : sheet.Rows()) {
    if (row.kind == kTreeGroup) continue;
    EXPECT_EQ(row.state, offAtFirst.count(row.path) ? 0 : 1) << row.path;
  }
  // Down to "pass>again" (the eleventh row), Space unticks it, Space again
  // ticks it, Space once more unticks it; "security>readonly" is ticked on the way.
  for (int i = 0; i < 3; ++i) press(VK_DOWN);
  press(VK_SPACE);
  EXPECT_TRUE(WaitUntil([&] { return sheet.State("security>readonly") == 1; }, 3000));
  for (int i = 3; i < 10; ++i) press(VK_DOWN);
  for (int expected : {0, 1, 0}) {
    press(VK_SPACE);
    EXPECT_TRUE(WaitUntil([&] { return sheet.State("pass>again") == expected; }, 3000)) << expected;
  }
  // A held Space (the key's repeats) works the box once, as a check box does.
  for (int expected : {1, 0}) {
    const HWND tree = sheet.tree();
    PostMessageA(tree, WM_KEYDOWN, VK_SPACE, 1);
    for (int i = 0; i < 3; ++i) PostMessageA(tree, WM_KEYDOWN, VK_SPACE, 1 | (1 << 30));
    PostMessageA(tree, WM_KEYUP, VK_SPACE, 0xC0000001);
    Sleep(300);
    EXPECT_EQ(sheet.State("pass>again"), expected) << "held Space";
  }
  press(VK_RETURN);
  ASSERT_TRUE(sheet.Closed()) << "Enter presses OK";
  EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(run.Item(kSingleBox)) != FALSE; }, 5000)) << "applied";
  run.PressEscape();
  ASSERT_TRUE(run.Ended(kWait));
  ExpectFlags({{"Confirm", 0}, {"WriteReadOnly", 1}, {"Zero", 1}});
}

TEST_F(SheetTest, WithTheEnglishTextsTheSheetReadsRight) {
  if (g_languages.empty()) GTEST_SKIP() << "no language files folder given";
  ASSERT_TRUE(CopyFileA((g_languages + "\\english.zen").c_str(), programDir.Join("english.zen").c_str(), FALSE));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.Start(""));
  HWND chooser = WaitForChooser(run);
  ASSERT_TRUE(chooser);
  HWND list = GetDlgItem(chooser, kLanguageList);
  SendMessageA(list, LB_SETCURSEL, 0, 0);
  PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(run.WaitForMain());

  Sheet sheet(run, "Tavro Settings");
  ASSERT_TRUE(sheet.Open());
  const std::vector<Row> rows = sheet.Rows();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0].label, "Security");
  EXPECT_EQ(rows[1].label, "Overwrite plain files with zeros");
  EXPECT_EQ(rows[4].label, "Read back and check every output");
  EXPECT_EQ(rows[7].label, "Register the .cpy file type");
  EXPECT_EQ(rows[12].label, "Warn when the password has changed");
  EXPECT_EQ(WindowText(GetDlgItem(sheet.window(), IDOK)), "OK");
  sheet.Click("view>autoexit");
  Screenshot("settings_sheet_texts", sheet.window());
  sheet.PressCancel();
  ASSERT_TRUE(sheet.Closed());
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

}  // namespace
