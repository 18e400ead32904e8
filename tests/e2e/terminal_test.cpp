// tavro on a terminal (a pseudo-terminal): the password asked without echo and
// twice when enciphering, the changed-password question, red error lines and
// the progress line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tavro_runner.h"
#include "testkit/temp_dir.h"
#include "text/text_table.h"

extern char** environ;

namespace {

using e2e::Contains;
using Clock = std::chrono::steady_clock;

struct Exchange {
  std::string expect;  // wait until the output holds this (after the earlier ones)
  std::string reply;   // then type this
};

struct TtyResult {
  int status = -1;
  std::string output;  // everything the terminal showed, stdout and stderr
};

// Runs tavro with a terminal of its own and answers its questions.
TtyResult RunOnTerminal(const std::string& configHome, const std::vector<std::string>& args,
                        const std::vector<Exchange>& script, const std::vector<std::string>& extraEnv = {}) {
  // The child gets the test's own environment minus XDG_CONFIG_HOME and NO_COLOR, so the settings
  // folder is always configHome and colour depends only on extraEnv, which is appended after (e.g.
  // "NO_COLOR=1").
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.compare(0, 16, "XDG_CONFIG_HOME=") == 0 || v.compare(0, 9, "NO_COLOR=") == 0) continue;
    env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + configHome);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<std::string> argv = {e2e::Tavro::Program()};
  argv.insert(argv.end(), args.begin(), args.end());

  TtyResult result;
  int master = -1;
  // forkpty makes the pseudo-terminal the child's controlling terminal and its stdin, stdout and
  // stderr, so tavro sees a terminal; master is the parent's side, read for what is shown and
  // written for what is typed.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return result;
  }
  if (pid == 0) {
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    // execve does no PATH search, so cargv[0] must be the full program path from Program(); exit
    // 127 if it cannot start.
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // step is the next exchange to answer; searchFrom is where its expect text may begin, so a
  // prompt shown twice must appear twice to answer two steps.
  size_t step = 0, searchFrom = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    // Output gathered so far is checked before each read, and a match loops again at once, so
    // prompts that arrived in one read are all answered without waiting on poll; a short write
    // ends the run.
    if (step < script.size()) {
      const size_t at = result.output.find(script[step].expect, searchFrom);
      if (at != std::string::npos) {
        searchFrom = at + script[step].expect.size();
        const std::string& reply = script[step].reply;
        if (write(master, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
        ++step;
        continue;
      }
    }
    // The deadline is checked only when no step matched; a killed child reports 128 + SIGKILL,
    // i.e. 137.
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "tavro did not finish; output so far:\n" << result.output;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {master, POLLIN, 0};
    // A 100 ms poll makes the loop recheck the deadline at least that often even when nothing is
    // shown.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Checked after the program ended: any prompt that never showed leaves step below script.size().
  EXPECT_EQ(step, script.size()) << "not every question came; output:\n" << result.output;
  return result;
}

const std::string kPrompt = "Please input a password.";

TEST(Terminal, PasswordIsAskedTwiceWithoutEcho) {
  testkit::TempDir config, dir;
  testkit::WriteAll(dir.Join("f"), "secret contents");
  const auto r =
      RunOnTerminal(config.path(), {"-E", dir.Join("f")}, {{kPrompt, "Tr1cky-Word\n"}, {kPrompt, "Tr1cky-Word\n"}});
  EXPECT_EQ(r.status, 0) << r.output;
  // With echo off, the typed password must not appear anywhere in what the terminal showed.
  EXPECT_FALSE(Contains(r.output, "Tr1cky-Word")) << r.output;
  EXPECT_TRUE(Contains(r.output, e2e::Text("message_encryption_finished")));
  EXPECT_FALSE(testkit::Exists(dir.Join("f")));
  // Deciphering asks once.
  const auto d = RunOnTerminal(config.path(), {"-D", dir.path()}, {{kPrompt, "Tr1cky-Word\n"}});
  EXPECT_EQ(d.status, 0) << d.output;
  const std::string contents = "secret contents";
  EXPECT_EQ(testkit::ReadAll(dir.Join("f")), std::vector<unsigned char>(contents.begin(), contents.end()));
}

TEST(Terminal, TwoDifferentPasswordsStartNothing) {
  testkit::TempDir config, dir;
  testkit::WriteAll(dir.Join("f"), "x");
  const auto r = RunOnTerminal(config.path(), {"-E", dir.Join("f")}, {{kPrompt, "one\n"}, {kPrompt, "two\n"}});
  // Two different answers end with status 2 and leave the plain file in place.
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(Contains(r.output, e2e::Text("password_miss"))) << r.output;
  EXPECT_TRUE(testkit::Exists(dir.Join("f")));
}

TEST(Terminal, ChangedPasswordIsQuestioned) {
  testkit::TempDir config, dir;
  for (const char* n : {"a", "b", "c"}) testkit::WriteAll(dir.Join(n), n);
  // -P gives the password on the command line, so the empty script expects no prompt; this run
  // makes "first" the remembered password in config.
  ASSERT_EQ(RunOnTerminal(config.path(), {"-E", "-P", "first", dir.Join("a")}, {}).status, 0);
  const std::string question = e2e::Text("message_password_hash");
  // "n" and "c" both refuse (status 2, file kept); only "yes" goes on.
  auto r = RunOnTerminal(config.path(), {"-E", "-P", "second", dir.Join("b")}, {{question, "n\n"}});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(testkit::Exists(dir.Join("b")));
  r = RunOnTerminal(config.path(), {"-E", "-P", "second", dir.Join("b")}, {{question, "c\n"}});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(testkit::Exists(dir.Join("b")));
  r = RunOnTerminal(config.path(), {"-E", "-P", "second", dir.Join("b")}, {{question, "yes\n"}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(testkit::Exists(dir.Join("b")));
  // "second" is now the remembered password: no question.
  r = RunOnTerminal(config.path(), {"-E", "-P", "second", dir.Join("c")}, {});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Contains(r.output, question));
}

TEST(Terminal, ErrorLinesAreRedUnlessNoColor) {
  testkit::TempDir config, dir;
  testkit::WriteAll(dir.Join("f"), "x");
  ASSERT_EQ(RunOnTerminal(config.path(), {"-E", "-P", "right", dir.Join("f")}, {}).status, 0);
  // Deciphering with the wrong password ends with 1 and an error line starting "! " in red
  // (ESC[31m).
  auto r = RunOnTerminal(config.path(), {"-D", "-P", "wrong", dir.path()}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.output, "\033[31m! ")) << r.output;
  // With NO_COLOR set no escape sequence is shown at all, yet the "! " mark stays.
  r = RunOnTerminal(config.path(), {"-D", "-P", "wrong", dir.path()}, {}, {"NO_COLOR=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Contains(r.output, "\033[")) << r.output;
  EXPECT_TRUE(Contains(r.output, "! ")) << r.output;
}

TEST(Terminal, ProgressLineIsDrawnWhileAJobRuns) {
  testkit::TempDir config, dir;
  // 128u << 20 is 134217728 bytes.
  testkit::WriteAll(dir.Join("big"), testkit::PatternBytes(128u << 20, 9));
  const auto r = RunOnTerminal(config.path(), {"-E", "-A", "-P", "pw", dir.Join("big")}, {}, {"LC_ALL=C"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Contains(r.output, " byte -> ")) << r.output;
  // 536871192 = 4 × 134217728 + 280: four times the file's bytes plus 280 more.
  EXPECT_TRUE(Contains(r.output, " %  Tavro ")) << r.output;
  // 128 MiB, with the two overwrite passes and the read-back, and the output's header.
  EXPECT_TRUE(Contains(r.output, "536871192 byte")) << r.output;
}

}  // namespace
