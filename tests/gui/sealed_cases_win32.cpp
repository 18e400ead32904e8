// Cases of sealed jobs in the window: the password check against the
// verifier runs its Argon2id off the window's thread (the window keeps
// answering and says so), the question comes once the result is known, and
// the verifier is what the registry keeps, with no digest beside it.
#include "gui_kit_win32.h"

using namespace guikit;

namespace {

std::string ReadBinary(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  char buffer[256];
  DWORD type = 0, size = sizeof buffer;
  const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_BINARY ? std::string(buffer, size) : "";
}

// Waits for the password question while the window is pinged: true when it
// answered every ping within a fifth of a second.
bool AnswersUntilQuestion(const TavroRun& run, HWND* question) {
  bool answered = true;
  for (int waited = 0; waited < kWait && !*question; waited += 50) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(run.main(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &result)) answered = false;
    *question = run.WaitForQuestion(50);
  }
  return answered;
}

TEST_F(GuiTest, ASealedJobChecksThePasswordAgainstAVerifierOffTheWindowsThread) {
  WriteDword("Sealed", 1);
  const std::string first = dataDir.Join("first.txt"), second = dataDir.Join("second.txt");
  testkit::WriteAll(first, std::string("first"));
  testkit::WriteAll(second, std::string("second"));
  TavroRun run(programDir.path());
  ASSERT_TRUE(run.StartAndWait(""));

  // Nothing kept yet: the key is derived, the verifier kept, no question.
  ASSERT_TRUE(run.Drop({first}));
  run.SetBox(kUpperBox, "alpha");
  run.SetBox(kConfirmBox, "alpha");
  run.Click(kCipher);
  ASSERT_TRUE(WaitUntil([&] { return !testkit::Exists(first); }, 60000));
  ASSERT_TRUE(run.WaitIdle());
  EXPECT_EQ(run.WaitForQuestion(300), nullptr);
  std::vector<std::string> log = run.Log();
  EXPECT_TRUE(Contains(log, "message_sealed_key_derivation")) << Joined(log);
  EXPECT_TRUE(Contains(log, "message_format_sealed")) << Joined(log);

  // Another password: the window answers while its key is derived, then asks.
  ASSERT_TRUE(run.Drop({second}));
  run.SetBox(kUpperBox, "beta");
  run.SetBox(kConfirmBox, "beta");
  run.Click(kCipher);
  HWND question = nullptr;
  EXPECT_TRUE(AnswersUntilQuestion(run, &question)) << "the window kept answering";
  ASSERT_NE(question, nullptr) << "a different password is questioned";
  EXPECT_EQ(WindowText(GetDlgItem(question, 0xFFFF)), "message_password_hash");
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); }));
  Sleep(300);
  EXPECT_TRUE(testkit::Exists(second)) << "No starts nothing";
  EXPECT_TRUE(run.Idle());
  EXPECT_EQ(run.ItemText(kUpperBox), "beta") << "the boxes keep their texts";

  // Closed while the key is derived: the window waits for it, then ends, and nothing starts.
  run.Click(kCipher);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindowEnabled(run.Item(kCipher)); }));
  run.Command(IDCANCEL);
  ASSERT_TRUE(run.Ended(kWait));
  EXPECT_TRUE(testkit::Exists(second)) << "no job after the close";

  const std::string verifier = ReadBinary("PasswordVerifier");
  ASSERT_EQ(verifier.size(), 56u);
  EXPECT_NE(verifier, std::string(56, '\0'));
  EXPECT_EQ(ReadBinary("HashValue"), std::string(20, '\0')) << "no digest beside the verifier";

  // The verifier kept is still the first password's: it starts without a question.
  TavroRun again(programDir.path());
  ASSERT_TRUE(again.StartAndWait(""));
  ASSERT_TRUE(again.Drop({second}));
  again.SetBox(kUpperBox, "alpha");
  again.SetBox(kConfirmBox, "alpha");
  again.Click(kCipher);
  EXPECT_EQ(again.WaitForQuestion(3000), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return !testkit::Exists(second); }, 60000));
  ASSERT_TRUE(again.WaitIdle());
  again.PressEscape();
  ASSERT_TRUE(again.Ended(kWait));
  EXPECT_EQ(ReadBinary("PasswordVerifier"), verifier);
}

}  // namespace
