// tavro touches nothing but what the user chose and tells the truth about it:
// a stop also ends the folder walk, system folders and the program's own are
// refused with all they hold, unusable passwords and missing or unreadable
// targets are named, the exit status says whether everything asked was done,
// names follow the rules of each system, no name reaches the terminal raw, and
// the password can come from a file.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/codec_testkit.h"
#include "tavro_runner.h"
#include "testkit/temp_dir.h"

namespace {

using e2e::Contains;
using e2e::Text;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

bool HasLineWith(const e2e::Result& r, const std::string& a, const std::string& b = "") {
  for (const auto& l : r.lines)
    if (Contains(l, a) && Contains(l, b)) return true;
  return false;
}

// The lines tavro prints (with --verbose) before its walk begins.
std::string LinesBeforeTheWalk(const std::string& target) {
  return "Drag : " + target + "\n" + Text("message_encryption_started") + "\n" + Text("message_format_classic") + "\n" +
         Text("message_problem_analysis") + "\n";
}

// Starts tavro with its output held at the line after `before`, sends SIGINT
// there, waits until tavro has taken it, and lets it run to its end.
e2e::Result StopWhileHeld(e2e::Tavro& t, const std::vector<std::string>& args, const std::string& before) {
  e2e::HeldOutput held(before.size());
  t.SetOutput(held.WriteEnd());
  const pid_t pid = t.Start(args);
  t.SetOutput(-1);
  held.CloseWriteEnd();
  EXPECT_TRUE(e2e::HeldOutput::Held(pid, 20000));
  kill(pid, SIGINT);
  EXPECT_TRUE(e2e::WaitForText(t.ErrorsPath(), "tavro: stopping", 20000));
  const std::string out = held.Release();
  e2e::Result r = t.Finish(pid);
  r.out = out;
  r.lines = e2e::SplitLines(out);
  EXPECT_EQ(r.out.compare(0, before.size(), before), 0) << r.out;
  return r;
}

unsigned long long PlannedBytes(const e2e::Result& r) {
  unsigned long long planned = ~0ull;
  for (const auto& l : r.lines) sscanf(l.c_str(), "> planned %llu", &planned);
  return planned;
}

TEST(Guard, CtrlCStopsALongFolderWalk) {
  // The Ctrl-C comes at a known moment of the walk: while tavro writes the
  // line of the password file it met at the top of the tree, its output held
  // there. It is taken however busy the machine is, and the walk ends there.
  testkit::TempDir dir;
  const std::string tree = dir.Join("tree");
  fs::create_directory(tree);
  constexpr int kFolders = 4000;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = tree + "/d" + std::to_string(i);
    fs::create_directory(folder);
    testkit::WriteAll(folder + "/f", "x");
  }
  testkit::WriteAll(tree + "/.pw", "pw\n");
  e2e::Tavro t;
  const auto r = StopWhileHeld(t, {"-E", "-AUTOSTART", "--password-file", tree + "/.pw", "--verbose", tree},
                               LinesBeforeTheWalk(tree));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(HasLineWith(r, Text("message_password_file_left_out"), tree + "/.pw")) << r.out;
  EXPECT_TRUE(std::find(r.lines.begin(), r.lines.end(), Text("message_encryption_canceled")) != r.lines.end()) << r.out;
  // The walk ended there: nothing below the top folder was planned, nothing touched.
  EXPECT_EQ(PlannedBytes(r), 0ull) << r.out;
  for (int i = 0; i < kFolders; i += 97) EXPECT_TRUE(testkit::Exists(tree + "/d" + std::to_string(i) + "/f")) << i;
  EXPECT_FALSE(Contains(r.err, "nothing was left to stop")) << r.err;

  // A Ctrl-C that comes once the job has decided how it ended (held at its
  // last line) is answered too: it was taken as nothing, the job reported done
  // after "stopping (the file in progress is abandoned)", or a moment later
  // without a word at all.
  testkit::TempDir small;
  testkit::WriteAll(small.Join("a"), "alpha");
  const auto late =
      StopWhileHeld(t, {"-E", "-AUTOSTART", "-P", "pw", "--verbose", small.path()},
                    LinesBeforeTheWalk(small.path()) + "> a\n" + Text("message_encryption_finished") + "\n");
  EXPECT_EQ(late.status, 0) << late.out << late.err;
  EXPECT_TRUE(Contains(late.err, "tavro: the stop came after the last file: nothing was left to stop")) << late.err;
  EXPECT_EQ(testkit::ListNames(small.path()).size(), 1u);
  EXPECT_FALSE(testkit::Exists(small.Join("a")));
}

TEST(Guard, AStopIsReportedAsAStopExactlyWhenItStoppedSomething) {
  // Held after its last file, before it says how it ended, the job takes a
  // Ctrl-C: every file is done, so the job is done (it was exit 1, "the file in
  // progress is abandoned" and no line saying it stopped).
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("a"), "alpha");
  e2e::Tavro t;
  auto r = StopWhileHeld(t, {"-E", "-AUTOSTART", "-P", "pw", "--verbose", dir.path()},
                         LinesBeforeTheWalk(dir.path()) + "> a\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "tavro: the stop came after the last file: nothing was left to stop")) << r.err;
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), Text("message_encryption_canceled")), 0) << r.out;
  const auto names = testkit::ListNames(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], "a");
  // A stop that reaches the last file while it is read abandons it: that is a
  // stopped job, with the job's own line after the file's.
  const auto big = testkit::PatternBytes(160u << 20, 8);
  testkit::WriteAll(dir.Join("big"), big);
  const pid_t pid = t.Start({"-E", "-AUTOSTART", "-P", "pw", dir.Join("big")});
  for (int waited = 0; waited < 20000; waited += 2) {
    bool working = false;
    for (const auto& n : testkit::ListNames(dir.path())) working = working || n.compare(0, 7, "~tavro-") == 0;
    if (working) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGINT);
  r = t.Finish(pid);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(testkit::ReadAll(dir.Join("big")), big);
  EXPECT_TRUE(HasLineWith(r, Text("message_encryption_canceled"), dir.Join("big"))) << r.out;
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), Text("message_encryption_canceled")), 1) << r.out;
  EXPECT_FALSE(Contains(r.err, "nothing was left to stop")) << r.err;
}

TEST(Guard, ThePasswordFileOfAJobIsNeverOneOfItsTargets) {
  // It was enciphered under itself and wiped, exit 0, and the files could not
  // be deciphered any more. It is judged as the file it is, under any name.
  testkit::TempDir dir, outside;
  const std::string papers = dir.Join("papers");
  fs::create_directories(papers + "/sub");
  const auto refill = [&] {
    for (const std::string& name : testkit::ListNames(papers))
      if (name != "sub") fs::remove(papers + "/" + name);
    testkit::WriteAll(papers + "/.pw", "paper secret\n");
    testkit::WriteAll(papers + "/letter", "dear reader");
  };
  const auto plainNames = Lines({".pw", "letter", "sub"});
  const std::string leftOut = Text("message_password_file_left_out");
  e2e::Tavro t;
  symlink((papers + "/.pw").c_str(), outside.Join("link").c_str());
  struct Case {
    std::vector<std::string> args;
    std::string cwd, input;
  } cases[] = {
      {{"-E", "-A", "--password-file", "papers/.pw", "papers"}, dir.path(), ""},
      {{"-E", "-A", "--password-file", papers + "/sub/../.pw", papers}, "", ""},
      {{"-E", "-A", "--password-file", outside.Join("link"), papers}, "", ""},
      {{"-A", "--password-file", papers + "/.pw", papers}, "", ""},
      {{"-E", "-A", "--password-file", "-", papers}, "", papers + "/.pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    refill();
    t.SetInput(c.input.empty() ? "/dev/null" : c.input);
    const auto r = t.Run(c.args, c.cwd);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(HasLineWith(r, leftOut, papers + "/.pw")) << r.out;
    const auto pw = testkit::ReadAll(papers + "/.pw");
    EXPECT_EQ(std::string(pw.begin(), pw.end()), "paper secret\n");
    EXPECT_FALSE(testkit::Exists(papers + "/letter"));
    t.SetInput("/dev/null");
    EXPECT_EQ(t.Run({"-D", "--password-file", papers + "/.pw", papers}).status, 0);
    EXPECT_EQ(testkit::ListNames(papers), plainNames);
  }
  // Named directly it stays too, and the job says it did not do all it was asked.
  refill();
  auto r = t.Run({"-E", "-A", "--password-file", papers + "/.pw", papers + "/.pw", papers + "/letter"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, leftOut, papers + "/.pw")) << r.out;
  EXPECT_TRUE(testkit::Exists(papers + "/.pw"));
  EXPECT_FALSE(testkit::Exists(papers + "/letter"));
  EXPECT_EQ(t.Run({"-D", "-P", "paper secret", papers}).status, 0);
  // Another name of the same file (a hard link) in the walk is the same file.
  refill();
  testkit::WriteAll(outside.Join("pw"), "outside secret\n");
  ASSERT_EQ(link(outside.Join("pw").c_str(), (papers + "/sub/kept").c_str()), 0);
  r = t.Run({"-E", "-A", "--password-file", outside.Join("pw"), papers});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLineWith(r, leftOut, papers + "/sub/kept")) << r.out;
  EXPECT_EQ(testkit::ListNames(papers + "/sub"), Lines({"kept"}));
  EXPECT_EQ(testkit::ListNames(papers).size(), 3u);  // .pw and letter enciphered, sub
  // A password given with -P leaves every file a target.
  EXPECT_EQ(t.Run({"-D", "-P", "outside secret", papers}).status, 0);
  r = t.Run({"-E", "-A", "-P", "x", papers + "/sub"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(testkit::Exists(papers + "/sub/kept"));
}

TEST(Guard, ChecksNamesAndPasswordOptionsTellTheTruth) {
  testkit::TempDir dir;
  e2e::Tavro t;
  t.SetEnv("LC_ALL", "C.UTF-8");
  // A check that found nothing to read says so, and has not proved anything.
  testkit::WriteAll(dir.Join("plain.txt"), "not enciphered");
  auto r = t.Run({"--check", "-P", "pw", dir.path()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, Text("message_check_none"))) << r.out;
  fs::remove(dir.Join("plain.txt"));

  // --check calls intact exactly the files that deciphering then writes
  // back; the names it prints never carry a control character to the terminal.
  const struct {
    std::string name;
    bool written;
  } names[] = {
      {"caf\xc3\xa9 \xc5\x9f.txt", true},  // 0x9F inside a character is none
      {"x\x9by", true},                    // a stray byte is no character (Windows-1252 names reach here so)
      {"csi\xc2\x9b"
       "31m",
       false},                         // U+009B, the escape of many terminals
      {std::string(256, 'n'), false},  // fills the name block; no file system takes it
  };
  for (const auto& c : names) {
    SCOPED_TRACE(std::to_string(&c - names));
    testkit::TempDir one;
    testkit::WriteAll(one.Join("f.cpy"), codectest::WithStoredName("pw", c.name, testkit::PatternBytes(20, 2)));
    r = t.Run({"--check", "-P", "pw", one.path()});
    EXPECT_EQ(r.status, c.written ? 0 : 1) << r.out;
    EXPECT_EQ(HasLineWith(r, Text("message_check_intact")), c.written) << r.out;
    for (const std::string& text : {r.out, r.err}) EXPECT_FALSE(Contains(text, "\x9b")) << text;
    r = t.Run({"-D", "-P", "pw", one.path()});
    EXPECT_EQ(r.status, c.written ? 0 : 1) << r.out;
    EXPECT_EQ(testkit::ListNames(one.path()), c.written ? Lines({c.name}) : Lines({"f.cpy"}));
  }
  // What is shown: "é" and "ş" whole, a stray byte and U+009B as '?'.
  testkit::TempDir shown;
  testkit::WriteAll(shown.Join("f.cpy"), codectest::WithStoredName("pw", "caf\xc3\xa9 \xc5\x9f \x9b \xc2\x9b", {}));
  r = t.Run({"--check", "-P", "pw", shown.path()});
  EXPECT_TRUE(Contains(r.out, "\"caf\xc3\xa9 \xc5\x9f ? ?\"")) << r.out;
  // A plain file whose name holds U+009B is not enciphered: it could not come back.
  testkit::WriteAll(dir.Join("csi\xc2\x9b"
                             "2J"),
                    "c1");
  r = t.Run({"-E", "-A", "-P", "pw", dir.path()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, Text("error_name_control"))) << r.out;
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"csi\xc2\x9b"
                                                   "2J"}));

  // The password is given once: a second -P or --password-file is refused.
  testkit::TempDir secrets;
  testkit::WriteAll(secrets.Join("first"), "alpha-word\n");
  testkit::WriteAll(secrets.Join("second"), "beta-word\n");
  testkit::WriteAll(dir.Join("f"), "f");
  for (const Lines& args :
       {Lines{"-E", "-A", "-P", "alpha-word", "-P", "beta-word", dir.Join("f")},
        Lines{"-E", "-A", "--password-file", secrets.Join("first"), "--password-file", secrets.Join("second"),
              dir.Join("f")},
        Lines{"-E", "-A", "--password-file=" + secrets.Join("first"), "-P", "beta-word", dir.Join("f")}}) {
    r = t.Run(args);
    EXPECT_EQ(r.status, 2) << args[3];
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(Contains(r.err, "-word")) << r.err;
  }
  EXPECT_TRUE(testkit::Exists(dir.Join("f")));
}

TEST(Guard, SystemFoldersWithAllTheyHoldAndTheProgramsOwnFolderAreRefused) {
  e2e::Tavro t;
  // Deciphering only: even a refusal that failed could change nothing there.
  const Lines refusedSystem = {Text("message_decryption_started"), Text("message_problem_analysis"),
                               Text("error_directory_system"), Text("message_decryption_finished")};
  for (const char* target : {"/etc/passwd", "/usr/lib", "/etc/ssh/../ssh", "/var/tmp"}) {
    if (access(target, F_OK) != 0) continue;
    const auto r = t.Run({"-D", "-P", "pw", target});
    EXPECT_EQ(r.status, 2) << target;
    EXPECT_EQ(r.lines, refusedSystem) << target;
  }
  // An enciphered file of our own under /var (root only) is not deciphered.
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("plain"), "under var");
  ASSERT_EQ(t.Run({"-E", "-P", "pw", dir.Join("plain")}).status, 0);
  char var[] = "/var/tmp/tavro-e2e-XXXXXX";
  if (mkdtemp(var)) {
    const std::string cpy = std::string(var) + "/" + testkit::ListNames(dir.path())[0];
    fs::copy_file(dir.Join(testkit::ListNames(dir.path())[0]), cpy);
    const auto r = t.Run({"-D", "-P", "pw", var});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.lines, refusedSystem);
    EXPECT_EQ(testkit::ListNames(var).size(), 1u);
    fs::remove_all(var);
  }
  // The settings folder: refused as a target, and left out of a walk of the folder around it.
  const std::string own = t.configHome() + "/tavro";
  ASSERT_TRUE(testkit::Exists(own + "/registry.txt"));
  auto r = t.Run({"-E", "-P", "pw", own + "/registry.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(HasLineWith(r, Text("error_directory_program"))) << r.out;
  testkit::WriteAll(t.configHome() + "/beside", "beside the settings");
  r = t.Run({"-E", "-P", "pw", t.configHome()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(testkit::Exists(t.configHome() + "/beside"));
  for (const std::string& name : testkit::ListNames(own)) EXPECT_EQ(name.find(".cpy"), std::string::npos) << name;
  EXPECT_TRUE(Contains(t.Run({"--settings"}).out, "HashValue=stored"));
}

TEST(Guard, APasswordThatCannotBeStoredIsRefusedBeforeAnyFile) {
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("f"), "keep");
  e2e::Tavro t;
  for (const char* mode : {"-E", "-D"}) {
    const auto r = t.Run({mode, "-AUTOSTART", "-P", "ab\ncd", dir.Join("f")});
    EXPECT_EQ(r.status, 2) << mode;
    EXPECT_TRUE(Contains(r.err, "line feed")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
  // Past the 16 bytes of the key a line feed changes nothing that is stored.
  EXPECT_EQ(t.Run({"-E", "-AUTOSTART", "-P", "0123456789abcdef\nx", dir.Join("f")}).status, 0);
  EXPECT_EQ(t.Run({"-D", "-P", "0123456789abcdef", dir.path()}).status, 0);
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
}

TEST(Guard, MissingTargetsAreNamedAndTheOthersStillDone) {
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("here"), "here");
  e2e::Tavro t;
  const auto r = t.Run({"-E", "-P", "pw", dir.Join("Documnets"), dir.Join("here")});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, "! " + Text("error") + " : " + Text("error_target_missing"), dir.Join("Documnets")))
      << r.out;
  EXPECT_FALSE(testkit::Exists(dir.Join("here")));
  EXPECT_EQ(r.lines.back(), Text("message_encryption_finished"));
}

TEST(Guard, FoldersThatCannotBeListedAreNamed) {
  // 21 nested folders of 200-byte names: the deepest lie past the system's path limit.
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("top"), "top");
  const std::string name(200, 'n');
  std::string path = dir.path();
  int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 21 && fd >= 0; ++depth) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  ASSERT_GE(fd, 0);
  const int file = openat(fd, "deep", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "deep", 4), 4);
  close(file);
  e2e::Tavro t;
  const auto r = t.Run({"-E", "-P", "pw", dir.path()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, "! " + Text("error") + " : " + Text("error_folder_list") + " : " + dir.path() + "/"))
      << r.out;
  EXPECT_FALSE(testkit::Exists(dir.Join("top")));
  struct stat st;
  EXPECT_EQ(fstatat(fd, "deep", &st, 0), 0);  // still there, still plain
  EXPECT_EQ(st.st_size, 4);
  close(fd);
}

TEST(Guard, ExitStatusSaysWhetherEverythingAskedWasDone) {
  testkit::TempDir dir;
  e2e::Tavro t;
  // Left alone by a rule the user chose: read-only files (WriteReadOnly off), .cpy files met in a folder.
  testkit::WriteAll(dir.Join("readonly"), "r");
  chmod(dir.Join("readonly").c_str(), 0444);
  testkit::WriteAll(dir.Join("met.cpy"), "not enciphered");
  auto r = t.Run({"-E", "-P", "pw", dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(testkit::Exists(dir.Join("readonly")));
  // Named but left out by the mode: a plain file called x.cpy given to -E.
  r = t.Run({"-E", "-P", "pw", dir.Join("met.cpy")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(HasLineWith(r, Text("message_target_left_out"), dir.Join("met.cpy"))) << r.out;
  // A link named on the command line is not followed.
  testkit::TempDir other;
  testkit::WriteAll(other.Join("real"), "real");
  symlink(other.Join("real").c_str(), dir.Join("link").c_str());
  r = t.Run({"-E", "-P", "pw", dir.Join("link")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(HasLineWith(r, Text("message_link_not_followed"), dir.Join("link"))) << r.out;
  EXPECT_EQ(testkit::ListNames(other.path()), Lines({"real"}));
  // A file that cannot be opened (another program holds it) is not done: a message line, and exit 1.
  testkit::WriteAll(dir.Join("held"), "held");
  const int fd = open(dir.Join("held").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  r = t.Run({"-E", "-P", "pw", dir.Join("held")});
  close(fd);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(HasLineWith(r, Text("message_file_open_failed"), dir.Join("held"))) << r.out;
  EXPECT_TRUE(testkit::Exists(dir.Join("held")));
}

TEST(Guard, NamesFollowTheRulesOfEachSystem) {
  testkit::TempDir dir;
  e2e::Tavro t;
  // An ordinary name here that Windows cannot write back: enciphered, and said so.
  testkit::WriteAll(dir.Join("12:30 notes.txt"), "notes");
  auto r = t.Run({"-E", "-P", "pw", dir.Join("12:30 notes.txt")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLineWith(r, Text("message_name_not_portable"), dir.Join("12:30 notes.txt"))) << r.out;
  EXPECT_EQ(t.Run({"-D", "-P", "pw", dir.path()}).status, 0);
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"12:30 notes.txt"}));
  // A name with control bytes could not be written back anywhere: refused, saying why.
  testkit::WriteAll(dir.Join("tab\there"), "tab");
  r = t.Run({"-E", "-P", "pw", dir.Join("tab\there")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(HasLineWith(r, Text("error_name_control"))) << r.out;
  EXPECT_FALSE(Contains(r.out, Text("error_word")));
  EXPECT_TRUE(testkit::Exists(dir.Join("tab\there")));
}

TEST(Guard, ControlBytesNeverReachTheTerminalButNamesStayIntact) {
  testkit::TempDir dir;
  const std::string escape = "esc\x1b]0;owned\x07";
  const std::string c1 =
      "csi\xc2\x9b"
      "31m";
  testkit::WriteAll(dir.Join(escape), "e");
  testkit::WriteAll(dir.Join(c1), "c");
  e2e::Tavro t;
  t.SetEnv("LC_ALL", "C.UTF-8");
  auto r = t.Run({"-E", "-P", "pw", "--verbose", dir.path()});
  EXPECT_EQ(r.status, 1);  // the escape name is refused
  for (const std::string& text : {r.out, r.err}) {
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
    EXPECT_FALSE(Contains(text, "\x7f") || Contains(text, "\xc2\x9b")) << text;
  }
  EXPECT_TRUE(Contains(r.out, "esc?]0;owned?")) << r.out;
  EXPECT_TRUE(Contains(r.out, "> csi?31m")) << r.out;
  EXPECT_EQ(t.Run({"-D", "-P", "pw", dir.path()}).status, 0);
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({c1, escape}));
  r = t.Run({std::string("-\x1b[2J")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "-?[2J")) << r.err;
  // In a single-byte locale the byte 0x9B alone is the escape.
  t.SetEnv("LC_ALL", "C");
  r =
      t.Run({std::string("-\x9b"
                         "2J")});
  EXPECT_TRUE(Contains(r.err, "-?2J")) << r.err;
}

TEST(Guard, PasswordFromAFileOrStandardInputStaysOutOfTheProcessList) {
  testkit::TempDir dir, secrets;
  testkit::WriteAll(dir.Join("f"), "contents");
  testkit::WriteAll(secrets.Join("pw"), "secret word\r\nsecond line\n");
  e2e::Tavro t;
  EXPECT_EQ(t.Run({"-E", "--password-file", secrets.Join("pw"), dir.Join("f")}).status, 0);
  EXPECT_EQ(t.Run({"-D", "-P", "secret word", dir.path()}).status, 0);
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
  testkit::WriteAll(secrets.Join("stdin"), "from stdin");
  t.SetInput(secrets.Join("stdin"));
  EXPECT_EQ(t.Run({"-E", "-AUTOSTART", "--password-file=-", dir.Join("f")}).status, 0);
  EXPECT_EQ(t.Run({"-D", "--password-file", "-", dir.path()}).status, 0);
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
  // Nothing to read, an empty first line (an unset variable piped in), or two passwords: nothing is done.
  testkit::WriteAll(secrets.Join("empty"), "");
  testkit::WriteAll(secrets.Join("blank"), "\r\nsecret word\n");
  EXPECT_EQ(t.Run({"-E", "--password-file", secrets.Join("empty"), dir.Join("f")}).status, 2);
  EXPECT_EQ(t.Run({"-E", "-AUTOSTART", "--password-file", secrets.Join("blank"), dir.Join("f")}).status, 2);
  t.SetInput(secrets.Join("blank"));
  EXPECT_EQ(t.Run({"-E", "-AUTOSTART", "--password-file", "-", dir.Join("f")}).status, 2);
  // A terminal named as the file would echo the password as it is typed.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(write(master, "typed\n", 6), 6);
  const auto r = t.Run({"-E", "-AUTOSTART", "--password-file", terminal, dir.Join("f")});
  close(slave);
  close(master);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Contains(r.err, "terminal")) << r.err;
  EXPECT_EQ(t.Run({"-E", "--password-file", secrets.Join("missing"), dir.Join("f")}).status, 2);
  EXPECT_EQ(t.Run({"-E", "-P", "x", "--password-file", secrets.Join("pw"), dir.Join("f")}).status, 2);
  // A password written without its space is refused, and not shown.
  const auto glued = t.Run({"-E", "-Psecret", dir.Join("f")});
  EXPECT_EQ(glued.status, 2);
  EXPECT_FALSE(Contains(glued.err, "secret")) << glued.err;
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
  const auto help = t.Run({"--help"});
  EXPECT_TRUE(Contains(help.out, "--password-file")) << help.out;
  EXPECT_TRUE(Contains(help.out, "process list")) << help.out;
}

}  // namespace
