// The main window as a new user meets it: nothing starts that was not asked
// for (the program's own folder and the empty password are questioned first),
// the end of a job with errors says so in its newest line, and a stop is heard
// at once.
#include <set>

#include "gui_kit_win32.h"

using namespace guikit;

namespace {

// The default button of a question box: the one drawn as the default.
int DefaultButton(HWND box) {
  for (int id : {IDYES, IDNO}) {
    const HWND button = GetDlgItem(box, id);
    if (button && (GetWindowLongA(button, GWL_STYLE) & BS_DEFPUSHBUTTON) == BS_DEFPUSHBUTTON) return id;
  }
  return 0;
}

// Enter in the question box: its default button answers.
void PressEnterIn(HWND box) {
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  HWND focus = box;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui) && gui.hwndFocus) focus = gui.hwndFocus;
  PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0x00000001);
  PostMessageA(focus, WM_KEYUP, VK_RETURN, 0xC0000001);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

// Answers the question box and waits until it is gone.
void Answer(HWND box, int button) {
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

void TypePassword(const TavroRun& run, const std::string& password) {
  run.SetBox(kUpperBox, password);
  run.SetBox(kConfirmBox, password);
}

// Started with no target, a job would work on the folder the program lies in
// (Downloads, the Desktop): it asks first, naming the folder, No the default;
// the log names the folder the job works on. Under AUTOSTART the command line
// decides.
TEST_F(GuiTest, NoTargetAsksBeforeWorkingOnTheProgramsFolderAndTheLogNamesIt) {
  const std::string beside = programDir.Join("beside.txt");
  testkit::WriteAll(beside, std::string("a file beside the program"));
  const uint64_t sum = FileChecksum(beside);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait(""));
    TypePassword(run, "pw");
    run.PressEnter();
    HWND question = run.WaitForQuestion();
    ASSERT_NE(question, nullptr) << "no question before working on the program's folder";
    const std::string text = WindowText(GetDlgItem(question, 0xFFFF));
    EXPECT_NE(text.find("message_default_target_question"), std::string::npos) << text;
    EXPECT_NE(text.find(programDir.path()), std::string::npos) << "the question names the folder: " << text;
    EXPECT_EQ(DefaultButton(question), IDNO);
    Screenshot("question_program_folder", question);
    PressEnterIn(question);  // Enter answers No
    Sleep(500);
    EXPECT_TRUE(run.Idle());
    EXPECT_EQ(run.LogCount(), 0) << "nothing started";
    EXPECT_EQ(FileChecksum(beside), sum);
    EXPECT_EQ(run.ItemText(kUpperBox), "pw") << "the boxes keep their texts";

    // After a job (which takes its targets), a click in the log and Enter
    // would work on the program's folder again: asked again.
    const std::string other = dataDir.Join("other.txt");
    testkit::WriteAll(other, std::string("named"));
    ASSERT_TRUE(run.Drop({other}));
    run.Click(kCipher);
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(other); }));
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.WaitForQuestion(300), nullptr) << "a named target is not questioned";
    SendMessageA(run.Item(kRunLog), LB_SETCURSEL, 0, 0);
    PostMessageA(run.main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(kRunLog)), TRUE);
    ASSERT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kRunLog); }));
    TypePassword(run, "pw");
    run.PressEnter();
    question = run.WaitForQuestion();
    ASSERT_NE(question, nullptr);
    Answer(question, IDNO);
    Sleep(500);
    EXPECT_TRUE(run.Idle());
    EXPECT_EQ(FileChecksum(beside), sum);

    // Yes: the job works on the folder and its log says so.
    TypePassword(run, "pw");
    run.Click(kCipher);
    question = run.WaitForQuestion();
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(beside); })) << "Yes starts the job";
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_TRUE(Contains(run.Log(), "message : message_default_target : " + programDir.path())) << Joined(run.Log());
    EXPECT_TRUE(testkit::Exists(run.programPath()));
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  DecipherFolder(programDir.path(), programDir.path(), "pw");
  ASSERT_TRUE(testkit::Exists(beside));
  {
    // Under AUTOSTART the command line decides: no question, and the log names the folder.
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -AUTOSTART -P pw"));
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(beside); }));
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.WaitForQuestion(100), nullptr);
    EXPECT_TRUE(Contains(run.Log(), "message : message_default_target : " + programDir.path())) << Joined(run.Log());
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
}

// Enciphering under the empty password protects nothing while it wipes the
// plain files: asked first, No the default. Deciphering with it, and AUTOSTART
// runs, go as before.
TEST_F(GuiTest, AnEmptyPasswordAsksBeforeEncipheringOnly) {
  const std::string plain = dataDir.Join("plain.txt");
  testkit::WriteAll(plain, std::string("would be protected by nothing"));
  const uint64_t sum = FileChecksum(plain);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait(""));
    ASSERT_TRUE(run.Drop({plain}));
    ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 2; }));
    for (bool byButton : {true, false}) {
      SCOPED_TRACE(byButton ? "encipher button" : "Enter");
      if (byButton) {
        run.Click(kCipher);
      } else {
        run.PressEnter();
      }
      HWND question = run.WaitForQuestion();
      ASSERT_NE(question, nullptr) << "no question before enciphering under the empty password";
      EXPECT_EQ(WindowText(GetDlgItem(question, 0xFFFF)), "message_empty_password");
      EXPECT_EQ(DefaultButton(question), IDNO);
      if (byButton) Screenshot("question_empty_password", question);
      PressEnterIn(question);  // Enter answers No
      Sleep(500);
      EXPECT_TRUE(run.Idle());
      EXPECT_EQ(FileChecksum(plain), sum) << "nothing started";
      EXPECT_EQ(run.LogCount(), 2);
    }
    // Deciphering with the empty password asks nothing (a plain file is left alone).
    run.Click(kDecipher);
    EXPECT_EQ(run.WaitForQuestion(1000), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_TRUE(Contains(run.Log(), "message_decryption_finished"));
    // Yes enciphers under it.
    ASSERT_TRUE(run.Drop({plain}));
    run.Click(kCipher);
    HWND question = run.WaitForQuestion();
    ASSERT_NE(question, nullptr);
    Answer(question, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(plain); }));
    ASSERT_TRUE(run.WaitIdle());
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  {
    // AUTOSTART without -P deciphers with the empty password, asking nothing.
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-D -AUTOSTART " + dataDir.path()));
    ASSERT_TRUE(WaitUntil([&] { return testkit::Exists(plain); }));
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.WaitForQuestion(100), nullptr);
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  EXPECT_EQ(FileChecksum(plain), sum);
  {
    // ... and enciphers with it, as it always did.
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -AUTOSTART " + dataDir.path()));
    ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(plain); }));
    ASSERT_TRUE(run.WaitIdle());
    EXPECT_EQ(run.WaitForQuestion(100), nullptr);
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
}

// The log empties itself every 200 lines, so a job's error lines may be gone
// by its end: a job with errors ends with one error line of its own, after
// its closing line, that counts the files not done.
TEST_F(GuiTest, AJobWithErrorsEndsWithALineThatCountsTheFilesNotDone) {
  for (int i = 0; i < 205; ++i) {
    const std::string path = dataDir.Join("read-only " + std::to_string(i) + ".cpy");
    testkit::WriteAll(path, std::string("left alone"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  testkit::WriteAll(dataDir.Join("other password.cpy"), std::string("not deciphered"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-D -AUTOSTART -P pw " + dataDir.path()));
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }, 120000));
  ASSERT_TRUE(run.WaitIdle());
  Screenshot("log_error_count", run.main());
  std::string newest, before;
  ASSERT_TRUE(run.ReadLogLine(0, &newest));
  ASSERT_TRUE(run.ReadLogLine(1, &before));
  EXPECT_EQ(newest, "error : error_files_not_done : 1");
  EXPECT_EQ(before, "message_decryption_finished");
  for (int i = 0; i < 205; ++i) {
    SetFileAttributesA(dataDir.Join("read-only " + std::to_string(i) + ".cpy").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  run.PressEscape();
  ASSERT_TRUE(run.Ended(kWait));
  // A clean job adds no such line.
  TavroRun clean(programDir.path());
  testkit::TempDir empty;
  ASSERT_TRUE(clean.StartAndWait("-D -AUTOSTART -P pw " + empty.path()));
  ASSERT_TRUE(WaitUntil([&] { return InLayout(clean.main(), kMarkFull); }));
  ASSERT_TRUE(clean.WaitIdle());
  ASSERT_TRUE(clean.ReadLogLine(0, &newest));
  EXPECT_EQ(newest, "message_decryption_finished");
  clean.PressEscape();
  ASSERT_TRUE(clean.Ended(kWait));
}

// The control that has the focus lies inside the window's client area.
bool FocusInSight(const TavroRun& run, std::string* which) {
  const HWND focus = run.Focus();
  *which = std::to_string(GetDlgCtrlID(focus));
  RECT client, place;
  GetClientRect(run.main(), &client);
  GetWindowRect(focus, &place);
  MapWindowPoints(nullptr, run.main(), reinterpret_cast<POINT*>(&place), 2);
  return focus != run.main() && IsWindowVisible(focus) && place.top >= 0 && place.bottom <= client.bottom;
}

// Tab walks only the controls in sight, and no layout leaves the focus on a
// control outside the window (where Enter on the OK button would close the
// program).
TEST_F(GuiTest, TabAndTheFocusStayOnControlsInSight) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  std::set<int> reached;
  for (int i = 0; i < 10; ++i) {
    run.PressKey(VK_TAB);
    Sleep(60);
    std::string which;
    EXPECT_TRUE(FocusInSight(run, &which)) << "compact layout, Tab " << i << ": control " << which;
    reached.insert(GetDlgCtrlID(run.Focus()));
  }
  EXPECT_EQ(reached, (std::set<int>{kUpperBox, kConfirmBox, kCipher, kDecipher}));
  EXPECT_FALSE(run.Ended(0));

  // After a job: the focus on OK; a drop shrinks the window and moves it to the box.
  const std::string plain = dataDir.Join("plain.txt");
  testkit::WriteAll(plain, std::string("x"));
  ASSERT_TRUE(run.Drop({plain}));
  TypePassword(run, "pw");
  run.Click(kCipher);
  ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(plain); }));
  ASSERT_TRUE(run.WaitIdle());
  ASSERT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kOkay); }));
  const std::string second = dataDir.Join("second.txt");
  testkit::WriteAll(second, std::string("y"));
  ASSERT_TRUE(run.Drop({second}));
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkLog); }));
  EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kUpperBox); }))
      << "the focus stayed on control " << GetDlgCtrlID(run.Focus());
  reached.clear();
  for (int i = 0; i < 10; ++i) {
    run.PressKey(VK_TAB);
    Sleep(60);
    std::string which;
    EXPECT_TRUE(FocusInSight(run, &which)) << "log layout, Tab " << i << ": control " << which;
    reached.insert(GetDlgCtrlID(run.Focus()));
  }
  EXPECT_EQ(reached, (std::set<int>{kUpperBox, kConfirmBox, kCipher, kDecipher, kRunLog}));
  // Typed password and Enter start the job; nothing closes the program.
  PostMessageA(run.main(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(run.Item(kUpperBox)), TRUE);
  ASSERT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kUpperBox); }));
  TypePassword(run, "pw");
  run.PressEnter();
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(second); })) << "Enter started the job";
  ASSERT_TRUE(run.WaitIdle());
  EXPECT_FALSE(run.Ended(0));
  EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kOkay); }));
  run.PressEnter();  // in sight, on OK: closes
  EXPECT_TRUE(run.Ended(kWait));
}

// The byte counts of the title ("Tavro 12 byte -> 34 byte"); false between jobs.
bool TitleCounts(const TavroRun& run, uint64_t* sum, uint64_t* total) {
  unsigned long long s = 0, t = 0;
  if (std::sscanf(run.Title().c_str(), "Tavro %llu byte -> %llu byte", &s, &t) != 2) return false;
  *sum = s;
  *total = t;
  return true;
}

// A stop is heard at once, while the worker is still busy (here: held): the
// stop button goes off and the log says what becomes of the file in progress.
// In its body the file stays as it was; in its overwrite passes (the last
// file's) it is finished first.
TEST_F(GuiTest, AStopIsHeardAtOnceAndSaysWhatBecomesOfTheFile) {
  const std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 300);
  const uint64_t size = 300ull << 20;
  const uint64_t sum = FileChecksum(big);
  for (bool inPasses : {false, true}) {
    SCOPED_TRACE(inPasses ? "in the overwrite passes" : "in the body");
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -P stop " + big));
    run.PressEnter();
    // Enciphered and read back (Verify): the passes come after twice the size.
    uint64_t done = 0, total = 0;
    ASSERT_TRUE(WaitUntil(
        [&] { return TitleCounts(run, &done, &total) && (inPasses ? done > 2 * size + 280 : done > 0); }, 120000))
        << run.Title();
    HeldThreads held(run.processId(), GetWindowThreadProcessId(run.main(), nullptr));
    ASSERT_GT(held.count(), 0u);
    const int lines = run.LogCount();
    run.Click(kDecipher);  // the stop button of an enciphering job
    ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == lines + 1; }, 3000)) << "no line at once";
    EXPECT_FALSE(IsWindowEnabled(run.Item(kDecipher))) << "the stop button is off";
    EXPECT_FALSE(IsWindowEnabled(run.Item(kCipher)));
    EXPECT_NE(run.Focus(), run.Item(kDecipher)) << "the focus left the button that went off";
    Screenshot(inPasses ? "stop_heard_finishing" : "stop_heard", run.main());
    std::string top;
    ASSERT_TRUE(run.ReadLogLine(0, &top));
    EXPECT_EQ(top,
              std::string("message : ") + (inPasses ? "message_stop_finishing" : "message_stop_heard") + " : " + big);
    run.Click(kDecipher);
    run.PressEnter();  // a second stop says nothing more
    Sleep(300);
    EXPECT_EQ(run.LogCount(), lines + 1);
    held.Release();
    ASSERT_TRUE(run.WaitIdle(120000));
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
    if (inPasses) {
      EXPECT_FALSE(testkit::Exists(big)) << "the file was finished";
      EXPECT_EQ(NamesEndingIn(dataDir.path(), ".cpy").size(), 1u);
      DecipherFolder(programDir.path(), dataDir.path(), "stop");
    } else {
      EXPECT_EQ(testkit::ListNames(dataDir.path()), std::vector<std::string>{"big.bin"}) << "left as it was";
    }
    EXPECT_EQ(FileChecksum(big), sum);
  }
}

}  // namespace
