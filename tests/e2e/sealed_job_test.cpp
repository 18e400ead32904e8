// `tavro` and sealed jobs: the format chosen by the stored option or for one
// run, the passwords a sealed run refuses before touching anything, and the
// password verifier a sealed run leaves, which every later run checks against
// (with the writer's Argon2id parameters: each check here costs about a second).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavro_runner.h"
#include "testkit/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

size_t Count(const Lines& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line == text;
  return n;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(SealedJob, TheStoredOptionOrFormatForOneRunChoosesTheFormatTheRunSays) {
  e2e::Tavro t;
  testkit::TempDir dir;
  const struct {
    std::vector<std::string> set;  // --set before the run
    std::string format;            // --format of the run (empty: none)
    const char* line;
  } cases[] = {
      {{}, "", "message_format_classic"},
      {{}, "sealed", "message_format_sealed"},
      {{"Sealed=1"}, "", "message_format_sealed"},
      {{"Sealed=1"}, "classic", "message_format_classic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    for (const std::string& s : c.set) ASSERT_EQ(t.Run({"--set", s}).status, 0);
    testkit::WriteAll(dir.Join("f"), "plain");
    std::vector<std::string> args = {"-E", "-AUTOSTART", "-P", "pw"};
    if (!c.format.empty()) args.insert(args.end(), {"--format", c.format});
    args.push_back(dir.Join("f"));
    const auto r = t.Run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], e2e::Text(c.line));
    // A run with -AUTOSTART checks no password: the job derives its own key.
    EXPECT_EQ(Count(r.lines, e2e::Text("message_sealed_key_derivation")),
              std::string(c.line) == "message_format_sealed" ? 1u : 0u);
    for (const std::string& n : testkit::ListNames(dir.path())) std::remove(dir.Join(n).c_str());
  }
  EXPECT_TRUE(Has(t.Run({"--settings"}).out, "Sealed=1\n"));
}

TEST(SealedJob, ARefusedPasswordIsOneErrorLineExitTwoAndNothingTouched) {
  const struct {
    std::string password;
    const char* key;
  } cases[] = {{"", "error_sealed_password_empty"},
               {"\xFF"
                "abc",
                "error_sealed_password_not_utf8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    e2e::Tavro t;
    testkit::TempDir dir;
    testkit::WriteAll(dir.Join("f"), "plain");
    const auto r = t.Run({"-E", "-P", c.password, "--format", "sealed", dir.path()});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    size_t errors = 0;
    for (const std::string& line : r.lines) errors += line[0] == '!';
    EXPECT_EQ(errors, 1u) << r.out;
    EXPECT_TRUE(Has(r.out, "! " + e2e::Text("error") + " : " + e2e::Text(c.key) + "\n")) << r.out;
    EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"f"}));
    EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("f")), {'p', 'l', 'a', 'i', 'n'}));
    EXPECT_TRUE(Has(t.Run({"--settings"}).out, "HashValue=none\nPasswordVerifier=none\n")) << "nothing kept";
  }
}

TEST(SealedJob, ASealedRunLeavesAVerifierThatEveryLaterRunChecksAgainst) {
  e2e::Tavro t;
  testkit::TempDir dir;
  // A classic run first keeps the digest, as ever.
  testkit::WriteAll(dir.Join("a"), "a");
  ASSERT_EQ(t.Run({"-E", "-P", "pw", dir.Join("a")}).status, 0);
  EXPECT_TRUE(Has(t.Run({"--settings"}).out, "HashValue=stored\nPasswordVerifier=none\n"));
  // The sealed run checks (one derivation, which its job then uses) and keeps a verifier instead.
  testkit::WriteAll(dir.Join("b"), "b");
  auto r = t.Run({"-E", "-P", "pw", "--format", "sealed", dir.Join("b")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.lines, e2e::Text("message_sealed_key_derivation")), 1u) << r.out;
  EXPECT_TRUE(Has(t.Run({"--settings"}).out, "HashValue=none\nPasswordVerifier=stored\n"));
  // A classic run under another password is questioned through the verifier:
  // with no terminal to ask, nothing is done.
  testkit::WriteAll(dir.Join("c"), "c");
  r = t.Run({"-E", "-P", "other", dir.Join("c")});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(Count(r.lines, e2e::Text("message_sealed_key_derivation")), 1u) << r.out;
  EXPECT_TRUE(Has(r.err, "differs from the one used last time")) << r.err;
  EXPECT_TRUE(testkit::Exists(dir.Join("c")));
  // Under the same password it runs, and still keeps no digest.
  r = t.Run({"-E", "-P", "pw", dir.Join("c")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(testkit::Exists(dir.Join("c")));
  EXPECT_TRUE(Has(t.Run({"--settings"}).out, "HashValue=none\nPasswordVerifier=stored\n"));
  // HashCheck off: nothing is checked and nothing kept.
  ASSERT_EQ(t.Run({"--set", "HashCheck=0"}).status, 0);
  testkit::WriteAll(dir.Join("d"), "d");
  r = t.Run({"-E", "-P", "other", dir.Join("d")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.lines, e2e::Text("message_sealed_key_derivation")), 0u) << r.out;
  EXPECT_TRUE(Has(t.Run({"--settings"}).out, "HashValue=none\nPasswordVerifier=none\n"));
}

// Runs tavro with its address space limited (the shell's ulimit -v, in KiB):
// its exit status, and its standard output in *out.
int RunLimited(e2e::Tavro& t, const std::string& args, long kib, std::string* out) {
  testkit::TempDir scratch;
  const std::string command = "XDG_CONFIG_HOME='" + t.configHome() + "' sh -c 'ulimit -v " + std::to_string(kib) +
                              "; exec \"$0\" \"$@\"' '" + e2e::Tavro::Program() + "' " + args + " >'" +
                              scratch.Join("out") + "' 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  const auto bytes = testkit::ReadAll(scratch.Join("out"));
  out->assign(bytes.begin(), bytes.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SealedJob, NoMemoryForTheDerivationIsOneErrorLineAndNothingTouched) {
  e2e::Tavro t;
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("classic"), "c");
  testkit::WriteAll(dir.Join("sealed"), "s");
  std::string out;
  // A sanitizer's program cannot start in so little: nothing to learn then.
  if (RunLimited(t, "-E -AUTOSTART -P pw '" + dir.Join("classic") + "'", 150000, &out) != 0) {
    GTEST_SKIP() << "a classic run does not fit in 150 MB here: " << out;
  }
  EXPECT_EQ(RunLimited(t, "-E -AUTOSTART -P pw --format sealed '" + dir.Join("sealed") + "'", 150000, &out), 2);
  EXPECT_TRUE(Has(out, "! " + e2e::Text("error") + " : " + e2e::Text("error_sealed_no_memory") + "\n")) << out;
  size_t errors = 0;
  for (size_t at = out.find("! "); at != std::string::npos; at = out.find("! ", at + 1)) ++errors;
  EXPECT_EQ(errors, 1u) << out;
  EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("sealed")), {'s'}));
  EXPECT_EQ(testkit::ListNames(dir.path()).size(), 2u) << "the classic output and the untouched file";
}

}  // namespace
