/*
 * Runs the tavro program under test as a child process and collects what it did. Spawn builds the
 * child's environment from the parent's, sets XDG_CONFIG_HOME to config_ and applies the overrides
 * in env_. It then forks, puts the child in its own session and redirects its standard streams to
 * input_ and to out and err files in output_. Run is Spawn followed by Finish, while Start leaves
 * the child running so a test can signal it before calling Finish, which waits and reads back the
 * status, output and lines. HeldOutput stalls the child on a nearly full pipe, and Text turns
 * message keys into English message texts.
 */
#include "tavro_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/english_language.h"
#include "text/text_table.h"

// The parent's environment, which Spawn copies into the child's with overrides.
extern char** environ;

namespace e2e {

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// getline drops each newline, so "a\nb\n" gives two lines and no empty last one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The desktop's data folder is private too (the file type lives there).
Tavro::Tavro() { SetEnv("XDG_DATA_HOME", config_.Join("data")); }

std::string Tavro::Program() { return TAVRO_PROGRAM; }

pid_t Tavro::Spawn(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> env;
  // True when the entry sets a name from env_ or XDG_CONFIG_HOME, which are both written again
  // below; matching the name with its '=' keeps FOO from matching FOOBAR.
  auto overridden = [&](const std::string& v) {
    for (const auto& e : env_) {
      if (v.compare(0, e.first.size() + 1, e.first + "=") == 0) return true;
    }
    return v.compare(0, 16, "XDG_CONFIG_HOME=") == 0;
  };
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (!overridden(v)) env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + config_.path());
  for (const auto& e : env_) {
    // An empty value in env_ removes the variable instead of setting it empty.
    if (!e.second.empty()) env.push_back(e.first + "=" + e.second);
  }
  std::vector<std::string> argv = {Program()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string outPath = output_.Join("out"), errPath = output_.Join("err");

  const pid_t pid = fork();
  if (pid < 0) {
    // -1 handed on would make a test's kill(pid, ...) signal every process there is.
    std::perror("tavro e2e: fork");
    std::abort();
  }
  if (pid != 0) return pid;
  // Child: a session of its own has no controlling terminal to ask on.
  setsid();
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  const int in = open(input_.c_str(), O_RDONLY);
  // A descriptor already set in outputFd_ takes the place of the out file, so standard output can
  // go to a pipe.
  const int out = outputFd_ >= 0 ? outputFd_ : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Exit 126 marks a failed setup in the child, and 127 below marks a failed execve.
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  // An ignored SIGINT would stay ignored across execve, so the default is restored for the Ctrl-C
  // tests; the blocked mask is still inherited.
  signal(SIGINT, SIG_DFL);
  execve(cargv[0], cargv.data(), cenv.data());
  _exit(127);
}

pid_t Tavro::Start(const std::vector<std::string>& args) { return Spawn(args, ""); }

Result Tavro::Finish(pid_t pid) {
  Result r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // Only EINTR is retried; any other error returns an unfilled Result.
    if (errno != EINTR) return r;
  }
  // A child killed by a signal reports 128 plus its number, e.g. 137 for SIGKILL (9).
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Slurp(output_.Join("out"));
  r.err = Slurp(output_.Join("err"));
  r.lines = SplitLines(r.out);
  return r;
}

std::string Tavro::OutputSoFar() const { return Slurp(output_.Join("out")); }

Result Tavro::Run(const std::vector<std::string>& args, const std::string& cwd) { return Finish(Spawn(args, cwd)); }

HeldOutput::HeldOutput(size_t before) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
  // Asks for a 4096-byte pipe; the call returns the size actually set.
  const int page = fcntl(write_, F_SETPIPE_SZ, 4096);
  if (page <= 0 || static_cast<size_t>(page) < before) return;
  // The filler leaves exactly `before` free bytes: a 4096-byte pipe with before 100 gets 3996 '#',
  // so the child blocks after writing 100 bytes.
  filler_ = static_cast<size_t>(page) - before;
  const std::string filler(filler_, '#');
  // A short write sets filler_ to 0 so that Release strips nothing.
  if (write(write_, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) filler_ = 0;
}

HeldOutput::~HeldOutput() {
  if (read_ >= 0) close(read_);
  CloseWriteEnd();
}

void HeldOutput::CloseWriteEnd() {
  if (write_ >= 0) close(write_);
  write_ = -1;
}

bool HeldOutput::Held(pid_t pid, int timeoutMs) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  // Checks every thread of the child every 2 ms until one of them is waiting to write to a pipe.
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(tasks, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      std::ifstream in(it->path() / "wchan");
      std::string where;
      std::getline(in, where);
      // "pipe_write", or "anon_pipe_write" on newer kernels.
      if (where.size() >= 10 && where.compare(where.size() - 10, 10, "pipe_write") == 0) return true;
    }
    usleep(2000);
  }
  return false;
}

std::string HeldOutput::Release() {
  std::string all;
  char buffer[4096];
  for (;;) {
    // Reads to end of file, which comes only once every write end is closed, both this object's
    // through CloseWriteEnd and the child's.
    const ssize_t n = read(read_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  // Strips the filler written by the constructor; data shorter than the filler is returned whole.
  return all.size() >= filler_ ? all.substr(filler_) : all;
}

bool WaitForText(const std::string& path, const std::string& piece, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 2) {
    // The whole file is read again on each 2 ms poll.
    if (Contains(Slurp(path), piece)) return true;
    usleep(2000);
  }
  return false;
}

std::string Text(const std::string& key) {
  // The table is built once on first use, with the defaults first and English texts filling the
  // gaps, and it is kept for the life of the process.
  static const TextTable& table = *[] {
    auto* t = new TextTable;
    SetDefaultTexts(*t);
    FillMissingTexts(*t, EnglishLanguageText());
    return t;
  }();
  std::string text;
  // An unknown key comes back as itself.
  return table.Find(key, &text) ? text : key;
}

}  // namespace e2e
