// Drives the real Tavro.exe from outside, as a user would: starts a fresh copy
// of the program in a temp folder, types into the password boxes, presses
// buttons and Enter, drops files, answers the questions it asks, reads the run
// log through the message dialog and checks the files on disk and the
// settings in the registry. Screenshots are asked of the calling script.
//
// Usage: gui_driver [gtest flags] <Tavro.exe> [<handshake folder> [<language files folder>]]
//   For a screenshot the driver writes <folder>\<name>.req ("left top width
//   height") and waits for <folder>\<name>.done.
#include "gui_kit_win32.h"

using namespace guikit;

namespace {

// ------------------------------------------------------------------ tests

TEST_F(GuiTest, PlainStartShowsCompactWindowWithFolderTitleAndTexts) {
  // Each TavroRun here is built on the temp program folder, so the title, the files and the
  // settings seen by one test come from that folder's fresh copy of the program.
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  // With no targets, the title ends in the program folder in brackets; later tests expect
  // "[SelectMode]" while targets wait and the folder again once a job is done.
  EXPECT_EQ(run.Title(), "Tavro 1.00 - [" + programDir.path() + "]");
  // The compact layout is the one with no run log showing; the client height is printed on failure
  // so a layout mismatch can be read from the output.
  EXPECT_TRUE(InLayout(run.main(), kMarkCompact)) << "client height " << ClientHeight(run.main());
  EXPECT_EQ(run.ItemText(kCipher), "Cipher");
  EXPECT_EQ(run.ItemText(kDecipher), "Decipher");
  EXPECT_EQ(run.ItemText(kPrompt), "Please input a password.");
  EXPECT_EQ(run.ItemText(kOkay), "OK");
  EXPECT_EQ(run.ItemText(kSite), "GO !");
  EXPECT_EQ(run.ItemText(kSiteCaption), "Tavro's SupportPage");
  EXPECT_EQ(run.ItemText(kStatusGroup), "status_run ") << "a blank keeps the frame off the last letter";
  // Confirm is on by default: the upper and the confirmation box, not the single one.
  EXPECT_TRUE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_TRUE(IsWindowVisible(run.Item(kConfirmBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kSingleBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kProgress)));
  // EM_GETPASSWORDCHAR returns the masking character, '*' here; the mask-off test expects 0, which
  // means the box shows plain text.
  EXPECT_EQ(SendMessageA(run.Item(kUpperBox), EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_EQ(SendMessageA(run.Item(kConfirmBox), EM_GETPASSWORDCHAR, 0, 0), '*');
  // The upper box takes the focus at start, so typing goes straight into the password.
  EXPECT_EQ(run.Focus(), run.Item(kUpperBox));
  EXPECT_EQ(run.LogCount(), 0);
  Screenshot("layout_compact", run.main());

  // Escape closes the program; the settings are only checked after the process has ended, because
  // they are written at exit.
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
  // Starts at 0 rather than the expected 1, so a read that leaves the value alone cannot pass the
  // check.
  DWORD value = 0;
  EXPECT_TRUE(ReadDword("Confirm", &value)) << "settings are saved at exit";
  EXPECT_EQ(value, 1u);
}

TEST_F(GuiTest, CommandLineTargetsAndPasswordThenEnterEnciphers) {
  // The space in "a b.txt" makes the first path need quotes on the command line, while the second
  // goes unquoted, so both forms of argument are covered.
  std::string first = dataDir.Join("a b.txt");
  std::string second = dataDir.Join("c.txt");
  testkit::WriteAll(first, std::string("first file\r\n"));
  testkit::WriteAll(second, std::string("second file, a little longer\r\n"));

  TavroRun run(programDir.path());
  // -E chooses enciphering and -P fills the password; both boxes receive it, as the next checks
  // show.
  ASSERT_TRUE(run.StartAndWait("-E -P \"pass word\" \"" + first + "\" " + second));
  EXPECT_TRUE(InLayout(run.main(), kMarkLog)) << "client height " << ClientHeight(run.main());
  EXPECT_EQ(run.Title(), "Tavro 1.00 - [SelectMode]");
  EXPECT_EQ(run.ItemText(kUpperBox), "pass word");
  EXPECT_EQ(run.ItemText(kConfirmBox), "pass word");
  std::vector<std::string> log = run.Log();
  // Three lines: one "Drag : " line per path in command-line order, then the "Msg: " line; a drop
  // logs these the other way round, with "Msg: " first.
  ASSERT_EQ(log.size(), 3u) << Joined(log);
  EXPECT_EQ(log[0], "Drag : " + first);
  EXPECT_EQ(log[1], "Drag : " + second);
  EXPECT_EQ(log[2], "Msg: message_drop");
  Screenshot("layout_log", run.main());

  // Enter starts the mode chosen by -E; the focus is in a password box, not on OK, so it does not
  // close the program.
  run.PressEnter();
  // The full layout is the sign that the job has finished; WaitIdle then lets the program settle
  // before files are counted.
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); })) << "the job ends in the full layout";
  ASSERT_TRUE(run.WaitIdle());
  EXPECT_FALSE(testkit::Exists(first));
  EXPECT_FALSE(testkit::Exists(second));
  EXPECT_EQ(NamesEndingIn(dataDir.path(), ".cpy").size(), 2u);
  // Two names in all, both ending in ".cpy": each original was replaced by its output and no work
  // file was left.
  EXPECT_EQ(testkit::ListNames(dataDir.path()).size(), 2u) << "nothing but the two enciphered files";
  EXPECT_EQ(run.Title(), "Tavro 1.00 - [" + programDir.path() + "]");
  EXPECT_EQ(run.ItemText(kPrompt), "Please input a password.");
  EXPECT_TRUE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_EQ(run.ItemText(kUpperBox), "");
  EXPECT_FALSE(IsWindowVisible(run.Item(kProgress)));
  // After a job the focus moves to OK, which is why the Enter below ends the program instead of
  // starting another job.
  EXPECT_EQ(run.Focus(), run.Item(kOkay));
  log = run.Log();
  EXPECT_TRUE(Contains(log, "message_encryption_started")) << Joined(log);
  EXPECT_TRUE(Contains(log, "message_encryption_finished")) << Joined(log);
  Screenshot("layout_full", run.main());

  // Enter on the focused OK button closes the program.
  run.PressEnter();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, AutoStartAndAutoExitDecipherAndLeaveAutoExitOn) {
  std::string plain = dataDir.Join("note.txt");
  testkit::WriteAll(plain, std::string("deciphered again by an automatic run\r\n"));
  // The checksum of the plain file is taken before the round trip so the deciphered file can be
  // compared byte for byte.
  uint64_t sum = FileChecksum(plain);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -AUTOSTART -P secret " + dataDir.path()));
    // Both conditions are needed: the ".cpy" file can appear before the job has wound down, and
    // closing then would interrupt it.
    ASSERT_TRUE(WaitUntil([&] { return NamesEndingIn(dataDir.path(), ".cpy").size() == 1 && run.Idle(); }));
    EXPECT_FALSE(testkit::Exists(plain));
    // The first run has no -AUTOEXIT, so it has to be closed by hand.
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  {
    TavroRun run(programDir.path());
    // Start rather than StartAndWait: with -AUTOEXIT the window may already be gone before a wait
    // for it could succeed.
    ASSERT_TRUE(run.Start("-D -AUTOSTART -AUTOEXIT -P secret " + dataDir.path()));
    EXPECT_TRUE(run.Ended(20000)) << "the program closes itself after a clean job";
  }
  EXPECT_TRUE(testkit::Exists(plain));
  EXPECT_EQ(FileChecksum(plain), sum);
  EXPECT_TRUE(NamesEndingIn(dataDir.path(), ".cpy").empty());
  DWORD autoExit = 0;
  // The AutoExit value read after the second run is 1, so the option given on the command line is
  // also kept in the settings.
  EXPECT_TRUE(ReadDword("AutoExit", &autoExit));
  EXPECT_EQ(autoExit, 1u);
}

TEST_F(GuiTest, AutoExitStaysOpenAfterAFailedFile) {
  std::string bad = dataDir.Join("broken.cpy");
  // The text is not an enciphered file, so deciphering it fails and leaves an error line in the
  // log.
  testkit::WriteAll(bad, std::string("not an enciphered file"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-D -AUTOSTART -AUTOEXIT -P secret " + bad));
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
  // The program is given 1.5 seconds to close itself; it must still be running afterwards.
  EXPECT_FALSE(run.Ended(1500)) << "an error line blocks the automatic exit";
  std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "error_auto_exit")) << Joined(log);
  EXPECT_TRUE(testkit::Exists(bad));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, PasswordMismatchLogsAndStartsNothing) {
  std::string plain = dataDir.Join("keep.txt");
  testkit::WriteAll(plain, std::string("stays plain"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  // A drop with a target makes the title switch to "[SelectMode]", which is awaited before the
  // boxes are filled.
  ASSERT_TRUE(run.Drop({plain}));
  ASSERT_TRUE(WaitUntil([&] { return run.Title() == "Tavro 1.00 - [SelectMode]"; }));
  run.SetBox(kUpperBox, "one");
  run.SetBox(kConfirmBox, "");
  run.Click(kCipher);
  // Three lines: the "Drag : " and "Msg: " lines of the drop, then "password_miss" for the empty
  // confirmation box.
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 3; })) << run.LogCount();
  // Before the log is read: reading it opens and closes the message dialog, which moves the focus.
  EXPECT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kConfirmBox); }))
      << "the focus goes to the empty confirmation box";
  std::vector<std::string> log = run.Log();
  EXPECT_EQ(log.back(), "password_miss") << Joined(log);
  EXPECT_TRUE(InLayout(run.main(), kMarkLog));
  EXPECT_EQ(run.ItemText(kUpperBox), "one") << "the boxes keep their texts";

  // "two" against "one" is a mismatch of two filled boxes rather than an empty one; it must add
  // one more line and start nothing.
  run.SetBox(kConfirmBox, "two");
  run.Click(kCipher);
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 4; }));
  // The pause gives a wrongly started job time to show before Idle and the file checks run.
  Sleep(300);
  EXPECT_TRUE(run.Idle());
  EXPECT_TRUE(testkit::Exists(plain));
  EXPECT_TRUE(NamesEndingIn(dataDir.path(), ".cpy").empty());

  // Deciphering reads the upper box; a different confirmation box is only noted.
  run.Click(kDecipher);
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
  log = run.Log();
  ASSERT_GE(log.size(), 6u) << Joined(log);
  // Indexes 4 and 5 follow the four lines above: deciphering first notes the differing boxes, then
  // starts with the upper box's password.
  EXPECT_EQ(log[4], "decipher_upbox_input") << Joined(log);
  EXPECT_EQ(log[5], "message_decryption_started") << Joined(log);
  // The plain file is a target of the deciphering job but is not enciphered, so the job leaves it
  // in place.
  EXPECT_TRUE(testkit::Exists(plain)) << "deciphering leaves a plain file alone";
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, DigestQuestionNoAndCancelStartNothingYesStarts) {
  std::string first = dataDir.Join("first.txt");
  std::string second = dataDir.Join("second.txt");
  testkit::WriteAll(first, std::string("first"));
  testkit::WriteAll(second, std::string("second"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));

  // The first enciphering stores the digest without asking.
  ASSERT_TRUE(run.Drop({first}));
  run.SetBox(kUpperBox, "alpha");
  run.SetBox(kConfirmBox, "alpha");
  run.Click(kCipher);
  ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(first); }));
  ASSERT_TRUE(run.WaitIdle());
  // No question may appear within 300 ms, since there was no stored digest to compare the first
  // password with.
  EXPECT_EQ(run.WaitForQuestion(300), nullptr);

  ASSERT_TRUE(run.Drop({second}));
  // No and Cancel are tried in turn on the same dropped file; each must leave it untouched and the
  // boxes filled for the next attempt.
  for (int answer : {IDNO, IDCANCEL}) {
    run.SetBox(kUpperBox, "beta");
    run.SetBox(kConfirmBox, "beta");
    run.Click(kCipher);
    HWND question = run.WaitForQuestion();
    ASSERT_NE(question, nullptr) << "a different password is questioned";
    // With no language file loaded, the question shows its key, "message_password_hash", in place
    // of a translated text.
    EXPECT_EQ(WindowText(GetDlgItem(question, 0xFFFF)), "message_password_hash");
    if (answer == IDNO) Screenshot("digest_question", question);
    // The answer is posted, not sent, so the driver never blocks on the other process while its
    // message box is handling input.
    PostMessageA(question, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
    Sleep(300);
    EXPECT_TRUE(testkit::Exists(second)) << "answer " << answer << " starts nothing";
    EXPECT_TRUE(run.Idle());
    EXPECT_EQ(run.ItemText(kUpperBox), "beta") << "the boxes keep their texts";
  }
  // The boxes still hold "beta" from the loop, so the cipher button is clicked again without
  // refilling them.
  run.Click(kCipher);
  HWND question = run.WaitForQuestion();
  ASSERT_NE(question, nullptr);
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(second); })) << "Yes starts the job";
  ASSERT_TRUE(run.WaitIdle());

  // Yes stored the new digest: the same password is not questioned again.
  std::string third = dataDir.Join("third.txt");
  testkit::WriteAll(third, std::string("third"));
  ASSERT_TRUE(run.Drop({third}));
  run.SetBox(kUpperBox, "beta");
  run.SetBox(kConfirmBox, "beta");
  run.Click(kCipher);
  // Half a second without a question shows that Yes replaced the stored digest with the one for
  // "beta".
  EXPECT_EQ(run.WaitForQuestion(500), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(third); }));
  ASSERT_TRUE(run.WaitIdle());
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, DropOfFiveFilesLogsThemInOrderAndEnciphersThem) {
  std::vector<std::string> paths;
  for (int i = 1; i <= 5; ++i) {
    paths.push_back(dataDir.Join("file" + std::to_string(i) + ".dat"));
    // File i holds 1000·i bytes of a pattern seeded with i, so the five files have different sizes
    // and contents: 1000 to 5000 bytes.
    testkit::WriteAll(paths.back(), testkit::PatternBytes(1000u * static_cast<size_t>(i), static_cast<uint32_t>(i)));
  }
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  // The program file itself is never a target.
  std::vector<std::string> dropped = paths;
  // The program's own path goes in third place, among the targets, to show that it is skipped
  // wherever it appears.
  dropped.insert(dropped.begin() + 2, run.programPath());
  ASSERT_TRUE(run.Drop(dropped));
  // Six lines: one "Msg: " line and five "Drag : " lines; the program path adds none.
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 6; })) << run.LogCount();
  EXPECT_TRUE(InLayout(run.main(), kMarkLog));
  EXPECT_EQ(run.Title(), "Tavro 1.00 - [SelectMode]");
  std::vector<std::string> log = run.Log();
  ASSERT_EQ(log.size(), 6u) << Joined(log);
  EXPECT_EQ(log[0], "Msg: message_drop");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log[static_cast<size_t>(i) + 1], "Drag : " + paths[static_cast<size_t>(i)]);

  run.SetBox(kUpperBox, "five");
  run.SetBox(kConfirmBox, "five");
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return NamesEndingIn(dataDir.path(), ".cpy").size() == 5 && run.Idle(); }));
  // The folder holds exactly the five ".cpy" outputs; the program lives in the program folder and
  // must still exist.
  EXPECT_EQ(testkit::ListNames(dataDir.path()).size(), 5u);
  EXPECT_TRUE(testkit::Exists(run.programPath()));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, StopInTheMiddleOfALargeFileLosesNothing) {
  std::string big = dataDir.Join("big.bin");
  // The file must be large enough for the job to be caught while running; WriteLargeFile's second
  // argument sets its size.
  WriteLargeFile(big, 400);
  uint64_t size = 0;
  uint64_t sum = FileChecksum(big, &size);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -P stop " + big));
    run.PressEnter();
    // The title gains byte counts only once the job is running, so that text is awaited before any
    // stop is tried.
    ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }))
        << "the title shows the byte counts: " << run.Title();
    // The arrow between the counts: the Shift-JIS right arrow only where the
    // ANSI code page is 932, a readable one elsewhere.
    std::string arrow = GetACP() == 932 ? "\x81\xA8" : "->";
    std::string title = run.Title();
    EXPECT_EQ(title.rfind("Tavro ", 0), 0u) << title;
    EXPECT_NE(title.find(" byte " + arrow + " "), std::string::npos) << title << " (code page " << GetACP() << ")";
    // Planned: the file once for enciphering, once per overwrite pass (zeros,
    // random bytes) and once for the read-back of Verify, and the output's header.
    EXPECT_NE(title.find(" " + std::to_string(4 * size + 280) + " byte"), std::string::npos) << title;
    // While enciphering runs, the decipher button turns into Stop, the cipher button is disabled
    // and the password boxes are hidden.
    EXPECT_EQ(run.ItemText(kDecipher), "Stop");
    EXPECT_FALSE(IsWindowEnabled(run.Item(kCipher)));
    EXPECT_FALSE(IsWindowVisible(run.Item(kUpperBox)));
    run.Click(kDecipher);  // the stop button of an enciphering job
    // Up to a minute is allowed for the cancelled job to come to rest on a large file.
    ASSERT_TRUE(run.WaitIdle(60000));
    std::vector<std::string> log = run.Log();
    EXPECT_TRUE(Contains(log, "message : message_encryption_canceled : " + big)) << Joined(log);
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  for (const std::string& name : testkit::ListNames(dataDir.path())) {
    // Passes when the name is "big.bin" or when exactly one ".cpy" file is present, that is,
    // either the original or one output remains.
    EXPECT_TRUE(name == "big.bin" || NamesEndingIn(dataDir.path(), ".cpy").size() == 1) << name;
  }
  // If the stop came after the original was replaced, the output is deciphered with the same
  // password to bring the file back for the checks.
  if (!testkit::Exists(big)) DecipherFolder(programDir.path(), dataDir.path(), "stop");
  uint64_t after = 0;
  EXPECT_EQ(FileChecksum(big, &after), sum);
  EXPECT_EQ(after, size);
  // In the end only "big.bin" may remain, with its original size and checksum.
  EXPECT_EQ(testkit::ListNames(dataDir.path()), std::vector<std::string>{"big.bin"});
}

TEST_F(GuiTest, ClosingDuringAJobEndsTheProgramAndLosesNothing) {
  std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 300);
  uint64_t sum = FileChecksum(big);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -P close " + big));
    run.PressEnter();
    ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
    // WM_CLOSE is posted while the job runs, as a click on the close box would send it.
    PostMessageA(run.main(), WM_CLOSE, 0, 0);  // the close box
    EXPECT_TRUE(run.Ended(60000)) << "the program ends once the worker has stopped";
    // Starts at 1 so that a failed GetExitCodeProcess cannot look like a clean exit code of 0.
    DWORD code = 1;
    GetExitCodeProcess(run.process(), &code);
    EXPECT_EQ(code, 0u) << "no crash";
  }
  DWORD confirm = 0;
  // The settings must exist even though the program was closed in the middle of a job.
  EXPECT_TRUE(ReadDword("Confirm", &confirm)) << "the settings were saved after the worker ended";
  if (!testkit::Exists(big)) DecipherFolder(programDir.path(), dataDir.path(), "close");
  EXPECT_EQ(FileChecksum(big), sum);
  EXPECT_EQ(testkit::ListNames(dataDir.path()), std::vector<std::string>{"big.bin"});
}

TEST_F(GuiTest, ClosingAtAnyMomentOfAJobLosesNothing) {
  // Several files, closed at different moments: before the job has begun,
  // early in a file, later on, and right as the job ends.
  std::vector<std::string> paths;
  std::vector<uint64_t> sums;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(dataDir.Join("part" + std::to_string(i) + ".bin"));
    // Three smaller files let each close moment fall at a different point: before any file, inside
    // one, or between them.
    WriteLargeFile(paths.back(), 24);
    sums.push_back(FileChecksum(paths.back()));
  }
  // Each delay runs a fresh program against the same three files; every iteration ends with all
  // three restored, so the next one starts from the same state.
  for (int delay : {0, 30, 200, 600, 1500}) {
    SCOPED_TRACE("closed " + std::to_string(delay) + " ms after Enter");
    {
      TavroRun run(programDir.path());
      ASSERT_TRUE(run.StartAndWait("-E -P moment " + dataDir.path()));
      run.PressEnter();
      // A delay of 0 closes before the job can have begun; 1500 ms may catch it as it finishes.
      Sleep(static_cast<DWORD>(delay));
      PostMessageA(run.main(), WM_CLOSE, 0, 0);
      ASSERT_TRUE(run.Ended(60000));
      DWORD code = 1;
      GetExitCodeProcess(run.process(), &code);
      EXPECT_EQ(code, 0u);
    }
    // Any ".cpy" output is deciphered back with the same password before the checksums are
    // compared.
    if (!NamesEndingIn(dataDir.path(), ".cpy").empty()) DecipherFolder(programDir.path(), dataDir.path(), "moment");
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(FileChecksum(paths[i]), sums[i]) << paths[i];
    // Three names: the originals only, with no outputs or work files left.
    EXPECT_EQ(testkit::ListNames(dataDir.path()).size(), paths.size());
  }
}

TEST_F(GuiTest, EnterDuringAJobStopsItAndKeepsTheMode) {
  std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 300);
  TavroRun run(programDir.path());
  // Without -E or -D the program runs its automatic mode on Enter, and that mode's stop button is
  // the cipher button.
  ASSERT_TRUE(run.StartAndWait("-P enter " + big));  // no mode option: Enter runs the automatic mode
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
  EXPECT_EQ(run.ItemText(kCipher), "Stop") << "the automatic mode's stop button is the cipher button";
  EXPECT_FALSE(IsWindowEnabled(run.Item(kDecipher)));
  // Enter here stops the job because the focus is not on OK.
  run.PressEnter();  // the focus is not on OK: Enter stops the job
  ASSERT_TRUE(run.WaitIdle(60000));
  std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "message : message_encryption_canceled : " + big)) << Joined(log);

  // The next Enter runs the automatic mode again.
  ASSERT_TRUE(run.Drop({big}));
  run.SetBox(kUpperBox, "enter");
  run.SetBox(kConfirmBox, "enter");
  // A simulated click in the confirmation box moves the focus there, so Enter starts a job rather
  // than acting on OK, where it would close the program.
  PostMessageA(run.Item(kConfirmBox), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageA(run.Item(kConfirmBox), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  ASSERT_TRUE(WaitUntil([&] { return run.Focus() == run.Item(kConfirmBox); }));
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
  EXPECT_EQ(run.ItemText(kCipher), "Stop");
  EXPECT_FALSE(IsWindowEnabled(run.Item(kDecipher)));
  // This time the job is stopped through the button, the other way of stopping the automatic mode.
  run.Click(kCipher);
  ASSERT_TRUE(run.WaitIdle(60000));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, EndOfTheSessionDuringAJobStopsItAndSaves) {
  std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 300);
  uint64_t sum = FileChecksum(big);
  {
    TavroRun run(programDir.path());
    ASSERT_TRUE(run.StartAndWait("-E -P session " + big));
    run.PressEnter();
    ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
    // What the system does at log-off: ask, tell, then end the process.
    DWORD_PTR answer = 0;
    // The log-off question is sent first; its answer is not checked, since the session ends
    // regardless.
    SendMessageTimeoutA(run.main(), WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    // WM_ENDSESSION must be handled within 20 seconds; the job is expected to stop and the
    // settings to be saved before it returns.
    EXPECT_TRUE(SendMessageTimeoutA(run.main(), WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 20000, &answer));
    // The process is then killed, as the system does after WM_ENDSESSION, so anything not done by
    // then is lost.
    TerminateProcess(run.process(), 0);
    ASSERT_TRUE(run.Ended(kWait));
  }
  DWORD confirm = 0;
  EXPECT_TRUE(ReadDword("Confirm", &confirm)) << "the settings were saved before the end";
  // No ".tmp" work file may survive the kill.
  EXPECT_TRUE(NamesEndingIn(dataDir.path(), ".tmp").empty()) << "no work file left behind";
  if (!testkit::Exists(big)) DecipherFolder(programDir.path(), dataDir.path(), "session");
  EXPECT_EQ(FileChecksum(big), sum);
  EXPECT_EQ(testkit::ListNames(dataDir.path()), std::vector<std::string>{"big.bin"});
}

TEST_F(GuiTest, DropDuringAJobWaitsForTheNextJob) {
  std::string big = dataDir.Join("big.bin");
  WriteLargeFile(big, 300);
  // The later file sits in its own temp folder, so its ".cpy" can be counted apart from the large
  // file's.
  testkit::TempDir later;
  std::string small = later.Join("later.txt");
  testkit::WriteAll(small, std::string("dropped while the first job ran"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-E -P drop " + big));
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return run.Title().find(" byte") != std::string::npos; }));
  ASSERT_TRUE(run.Drop({small}));
  Screenshot("layout_running", run.main());
  // The generous wait lets the large file finish; the dropped file must not have been taken into
  // that job.
  ASSERT_TRUE(run.WaitIdle(120000));
  EXPECT_TRUE(testkit::Exists(small)) << "not added to the running job";
  // After the job the title is "[SelectMode]" again, because the dropped file is waiting as the
  // next target.
  EXPECT_EQ(run.Title(), "Tavro 1.00 - [SelectMode]");
  std::vector<std::string> log = run.Log();
  bool mentioned = false;
  for (const std::string& line : log) mentioned = mentioned || line.find(small) != std::string::npos;
  EXPECT_TRUE(mentioned) << Joined(log);

  run.SetBox(kUpperBox, "drop");
  run.SetBox(kConfirmBox, "drop");
  run.Click(kCipher);
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(small); })) << "the next job takes it";
  ASSERT_TRUE(run.WaitIdle());
  EXPECT_EQ(NamesEndingIn(later.path(), ".cpy").size(), 1u);
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, MessageDialogShowsTheWholeLineAndCopiesIt) {
  TavroRun run(programDir.path());
  std::string path = dataDir.Join("a rather long file name to see the line wrap in the run log.txt");
  testkit::WriteAll(path, std::string("x"));
  // No mode and no password: the program only logs the path, giving exactly two lines to read.
  ASSERT_TRUE(run.StartAndWait("\"" + path + "\""));
  ASSERT_TRUE(WaitUntil([&] { return run.LogCount() == 2; }));
  HWND box = nullptr;
  std::string text;
  ASSERT_TRUE(run.ReadLogLine(1, &text, &box));
  EXPECT_EQ(text, "Drag : " + path);
  EXPECT_EQ(WindowText(GetDlgItem(box, kMessageCopy)), "button_text_copy");
  EXPECT_EQ(WindowText(GetDlgItem(box, IDOK)), "OK");
  Screenshot("message_dialog", box);
  // The clipboard is emptied first so that older text cannot satisfy the check for the copy.
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  PostMessageA(GetDlgItem(box, kMessageCopy), BM_CLICK, 0, 0);
  std::string copied;
  // The clipboard is polled because the program may still hold it open; each try opens and closes
  // it and succeeds once text is there.
  WaitUntil(
      [&] {
        if (!OpenClipboard(nullptr)) return false;
        HANDLE data = GetClipboardData(CF_TEXT);
        if (data) {
          const char* p = static_cast<const char*>(GlobalLock(data));
          if (p) copied = p;
          GlobalUnlock(data);
        }
        CloseClipboard();
        return !copied.empty();
      },
      5000);
  EXPECT_EQ(copied, "Drag : " + path);
  EXPECT_TRUE(IsWindow(box)) << "COPY leaves the dialog open";
  DWORD start = 1, end = 1;
  // EM_GETSEL stores the start and end of the selection; equal values mean no text is left
  // selected after the copy.
  SendMessageA(GetDlgItem(box, kMessageText), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end) << "nothing stays selected";
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  // The main window is captured after the dialog closes, showing how the long line fits in the
  // log.
  Screenshot("layout_log_long_line", run.main());
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, AboutDialogShowsVersionAndLinks) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  HWND about = run.OpenAbout();
  ASSERT_NE(about, nullptr);
  // The version line has two blanks on each side of the number.
  EXPECT_EQ(WindowText(GetDlgItem(about, kAboutVersion)), "Tavro version  1.00  Release");
  // These controls are read by their numeric ids; without a language file the texts shown are the
  // program's built-in ones.
  EXPECT_EQ(WindowText(GetDlgItem(about, 1025)), "No Registration");
  EXPECT_EQ(WindowText(GetDlgItem(about, 1026)), "");
  EXPECT_EQ(WindowText(GetDlgItem(about, 1028)), "Email");
  EXPECT_EQ(WindowText(GetDlgItem(about, 1024)), "Veltrane");
  Screenshot("about_dialog", about);
  PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, LanguageChooserOnFirstStartThenTextsStay) {
  // Only the language line and one text; the keys in these files may come in any order and a "//"
  // line is allowed, as test.zen shows.
  testkit::WriteAll(programDir.Join("english.zen"), std::string("language=English\r\nbutton_cipher=Cipher\r\n"));
  testkit::WriteAll(programDir.Join("test.zen"),
                    std::string("// a test language\r\nbutton_cipher=Lock\r\nbutton_decipher=Unlock\r\n"
                                "language=Testish\r\nmessage_drop=Files arrived\r\n"));
  // This file has no "language=" line, so the chooser must not offer it.
  testkit::WriteAll(programDir.Join("none.zen"), std::string("button_cipher=Nothing\r\n"));
  {
    TavroRun run(programDir.path());
    // Start rather than StartAndWait: on the first start with language files, the chooser appears
    // before the main window.
    ASSERT_TRUE(run.Start(""));
    HWND chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      chooser = FindChooser(run.processId());
      return chooser != nullptr;
    }));
    HWND list = GetDlgItem(chooser, kLanguageList);
    // Two entries, English and Testish; none.zen is left out.
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2) << "the file without a language line is not offered";
    LRESULT item = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Testish"));
    ASSERT_NE(item, LB_ERR);
    // Sorted by the display name from the "language=" line: "English" before "Testish", so
    // "Testish" is at index 1.
    EXPECT_EQ(item, 1) << "sorted by display name";
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
    Screenshot("language_chooser", chooser);
    PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(run.WaitForMain());
    EXPECT_EQ(run.ItemText(kCipher), "Lock");
    EXPECT_EQ(run.ItemText(kDecipher), "Unlock");
    // Each offered file is renamed to ".old" once a language is chosen, so the chooser does not
    // come back on the next start.
    EXPECT_FALSE(testkit::Exists(programDir.Join("english.zen")));
    EXPECT_FALSE(testkit::Exists(programDir.Join("test.zen")));
    EXPECT_TRUE(testkit::Exists(programDir.Join("english.zen.old")));
    EXPECT_TRUE(testkit::Exists(programDir.Join("test.zen.old")));
    EXPECT_TRUE(testkit::Exists(programDir.Join("none.zen"))) << "a file not offered stays";
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
  // A second, empty folder shows that the choice does not depend on the language files still being
  // next to the program.
  testkit::TempDir otherDir;
  {
    // The next start (even from another folder) shows no chooser and keeps the texts.
    TavroRun run(otherDir.path());
    ASSERT_TRUE(run.StartAndWait(""));
    EXPECT_EQ(run.ItemText(kCipher), "Lock");
    EXPECT_EQ(FindChooser(run.processId()), nullptr);
    run.PressEscape();
    ASSERT_TRUE(run.Ended(kWait));
  }
}

TEST_F(GuiTest, LanguageChooserReportsAFailedRenameAndStaysOpen) {
  testkit::WriteAll(programDir.Join("alpha.zen"), std::string("language=Alpha\r\nbutton_cipher=A\r\n"));
  testkit::WriteAll(programDir.Join("beta.zen"), std::string("language=Beta\r\nbutton_cipher=B\r\n"));
  // A folder holds the ".old" name (an earlier ".old" file would give way).
  ASSERT_TRUE(CreateDirectoryA(programDir.Join("alpha.zen.old").c_str(), nullptr));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.Start(""));
  HWND chooser = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    chooser = FindChooser(run.processId());
    return chooser != nullptr;
  }));
  HWND list = GetDlgItem(chooser, kLanguageList);
  SendMessageA(list, LB_SETCURSEL,
               static_cast<WPARAM>(
                   SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("Beta"))),
               0);
  PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  HWND report = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    // The report is a dialog of the same process titled "Tavro", other than the chooser itself.
    report = FindDialog(run.processId(), [&](HWND w) { return w != chooser && WindowText(w) == "Tavro"; });
    return report != nullptr;
  }));
  std::string text = WindowText(GetDlgItem(report, 0xFFFF));
  // The report must name the file that could not be renamed, with its full path.
  EXPECT_NE(text.find(programDir.Join("alpha.zen")), std::string::npos) << "the report names the file: " << text;
  PostMessageA(report, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(report); }));
  EXPECT_TRUE(IsWindow(chooser) && IsWindowVisible(chooser)) << "the chooser stays open";
  // Cancel closes the chooser without a choice, so the built-in texts stay.
  PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ASSERT_TRUE(run.WaitForMain());
  EXPECT_EQ(run.ItemText(kCipher), "Cipher") << "nothing was chosen";
  EXPECT_TRUE(testkit::Exists(programDir.Join("alpha.zen")));
  EXPECT_TRUE(testkit::Exists(programDir.Join("beta.zen")));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
  // The folder made to block the rename is removed at the end.
  RemoveDirectoryA(programDir.Join("alpha.zen.old").c_str());
}

TEST_F(GuiTest, ConfirmOffShowsTheSingleBoxAndMaskOffShowsText) {
  // Both settings are written before the program starts, so it reads them at startup.
  WriteDword("Confirm", 0);
  WriteDword("PasswordMask", 0);
  std::string plain = dataDir.Join("single.txt");
  testkit::WriteAll(plain, std::string("single box"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait("-P one " + plain));
  EXPECT_TRUE(IsWindowVisible(run.Item(kSingleBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kUpperBox)));
  EXPECT_FALSE(IsWindowVisible(run.Item(kConfirmBox)));
  EXPECT_EQ(run.ItemText(kSingleBox), "one");
  // With the mask off, the password character is 0 and the typed password shows as plain text.
  EXPECT_EQ(SendMessageA(run.Item(kSingleBox), EM_GETPASSWORDCHAR, 0, 0), 0);
  EXPECT_EQ(run.Focus(), run.Item(kSingleBox));
  Screenshot("layout_single_box", run.main());
  // Enter with the focus in the single box starts the automatic mode on the given file.
  run.PressEnter();
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(plain); }));
  ASSERT_TRUE(run.WaitIdle());
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, TheTwoHundredthLineEmptiesTheLogUnderANotice) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  std::vector<std::string> paths;
  for (int i = 1; i <= 199; ++i) paths.push_back(dataDir.Join("missing" + std::to_string(i) + ".txt"));
  // 1 + 199 = 200 lines; reaching the two-hundredth line empties the log, leaving only that last
  // line and a notice under it.
  ASSERT_TRUE(run.Drop(paths));  // one "Msg: " line and 199 "Drag : " lines
  ASSERT_TRUE(WaitUntil([&] {
    return run.LogCount() == 2 && SendMessageA(run.Item(kRunLog), LB_GETITEMDATA, 0, 0) == 200;
  })) << run.LogCount();
  // The notice's item data is at least 1000, which sets it apart from a line number.
  EXPECT_GE(SendMessageA(run.Item(kRunLog), LB_GETITEMDATA, 1, 0), 1000) << "the notice sits under the line";
  std::string text;
  ASSERT_TRUE(run.ReadLogLine(0, &text));
  // The line that is kept is the last "Drag : " line, for the 199th path.
  EXPECT_EQ(text, "Drag : " + paths.back());
  // The notice has no entry: a double click on it shows nothing.
  SendMessageA(run.Item(kRunLog), LB_SETCURSEL, 1, 0);
  // A double click on the notice is simulated through the WM_COMMAND that the list sends its
  // parent.
  PostMessageA(run.main(), WM_COMMAND, MAKEWPARAM(kRunLog, LBN_DBLCLK), reinterpret_cast<LPARAM>(run.Item(kRunLog)));
  // No message dialog may appear within 0.7 seconds.
  EXPECT_FALSE(WaitUntil(
      [&] { return FindDialog(run.processId(), [](HWND w) { return WindowText(w) == "Tavro Message"; }) != nullptr; },
      700));
  Screenshot("log_max_notice", run.main());
  // The exit entry of the context menu closes the program like Escape.
  run.Command(57665);
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, ContextMenuOpensAndTheWindowStillCloses) {
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));
  RECT rect;
  GetWindowRect(run.main(), &rect);
  // WM_CONTEXTMENU takes screen coordinates, so the point is taken 40 pixels inside the window's
  // top-left corner.
  PostMessageA(run.main(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(run.main()),
               MAKELPARAM(rect.left + 40, rect.top + 40));
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // "#32768" is the system class of popup menus; the owner check keeps another process's
        // menu from counting.
        menu = FindWindowA("#32768", nullptr);
        DWORD owner = 0;
        if (menu) GetWindowThreadProcessId(menu, &owner);
        return menu != nullptr && owner == run.processId() && IsWindowVisible(menu);
      },
      5000));
  // WM_CANCELMODE dismisses the open menu, so the program returns to normal input before Escape is
  // pressed.
  SendMessageA(run.main(), WM_CANCELMODE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, 5000));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

TEST_F(GuiTest, DistributedEnglishFileNamesEveryText) {
  // The folder comes from the third command-line argument; without it there are no distributed
  // files to test.
  if (g_languages.empty()) GTEST_SKIP() << "no language files folder given";
  // FALSE lets the copy overwrite an existing file of the same name.
  ASSERT_TRUE(CopyFileA((g_languages + "\\english.zen").c_str(), programDir.Join("english.zen").c_str(), FALSE));
  ASSERT_TRUE(CopyFileA((g_languages + "\\deutsch.zen").c_str(), programDir.Join("deutsch.zen").c_str(), FALSE));
  std::string plain = dataDir.Join("letter.txt");
  testkit::WriteAll(plain, std::string("Dear reader"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.Start("-E -P word " + plain));
  HWND chooser = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    chooser = FindChooser(run.processId());
    return chooser != nullptr;
  }));
  HWND list = GetDlgItem(chooser, kLanguageList);
  // Both distributed files have a language line, so both are offered.
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  SendMessageA(list, LB_SETCURSEL,
               static_cast<WPARAM>(SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>("English"))),
               0);
  PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(run.WaitForMain());
  // The distributed English text also ends in a blank, like the built-in key.
  EXPECT_EQ(run.ItemText(kStatusGroup), "Run status ");
  run.PressEnter();
  ASSERT_TRUE(WaitUntil([&] { return InLayout(run.main(), kMarkFull); }));
  std::vector<std::string> log = run.Log();
  for (const std::string& line : log) {
    // Keys contain underscores, so any underscore shows a text that the English file lacks.
    EXPECT_EQ(line.find('_'), std::string::npos) << "a key shows as itself: " << line;
  }
  Screenshot("english_full", run.main());
  HWND about = run.OpenAbout();
  ASSERT_NE(about, nullptr);
  Screenshot("english_about", about);
  PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
  HWND box = nullptr;
  std::string text;
  ASSERT_TRUE(run.ReadLogLine(0, &text, &box));
  // The copy button shows "COPY" from the English file, where the built-in text is its key.
  EXPECT_EQ(WindowText(GetDlgItem(box, kMessageCopy)), "COPY");
  Screenshot("english_message", box);
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  run.PressEscape();
  EXPECT_TRUE(run.Ended(kWait));
}

// The run under a Japanese system says so through TAVRO_EXPECT_ACP.
TEST(GuiSystem, AnsiCodePageIsTheOneAskedFor) {
  const char* expected = std::getenv("TAVRO_EXPECT_ACP");
  if (!expected) GTEST_SKIP() << "code page " << GetACP();
  // Passes only when the system ANSI code page equals the number given in TAVRO_EXPECT_ACP;
  // without it the test is skipped and reports the current one.
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
}

}  // namespace

int main(int argc, char** argv) {
  // Unbuffered output reaches a calling script at once instead of at exit.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has removed its own flags from argv, so argv[1] is the program path whatever
  // gtest flags came first.
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_driver [gtest flags] <Tavro.exe> [handshake folder [language folder]]\n");
    // A missing program path ends the run with code 2 before any test starts.
    return 2;
  }
  g_program = argv[1];
  // The handshake folder is where screenshot requests are written; the language folder is needed
  // only for the distributed-file test.
  if (argc > 2) g_handshake = argv[2];
  if (argc > 3) g_languages = argv[3];
  return RUN_ALL_TESTS();
}
