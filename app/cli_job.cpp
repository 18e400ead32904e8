#include "app/cli_job.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/cli_terminal.h"
#include "jobs/progress.h"
#include "jobs/run_log.h"
#include "jobs/worker.h"
#include "text/text_table.h"

namespace cli {

namespace {

// Self-pipe: the worker's end of job wakes the main loop.
int gWakeRead = -1;
int gWakeWrite = -1;

void Wake(char c) {
  ssize_t ignored = write(gWakeWrite, &c, 1);
  (void)ignored;
}

// Prints the run log in the order it happens and draws the progress line.
class CliOwner : public IJobOwner, public IRunLogView {
 public:
  CliOwner(bool verbose) : verbose_(verbose), colour_(UseColour()), progressOnTty_(StderrIsTerminal()) {
    log_.SetView(this);
  }

  void SetWorker(const CWorkerThread* worker) { worker_ = worker; }
  void BeginJob() { printing_ = true; }

  // IJobOwner, on either thread.
  void LogLine(const std::string& line, LogKind kind) override { log_.AddLogLine(line, kind); }
  void SetStatusText(const std::string& text) override {
    if (!verbose_) return;
    std::lock_guard<std::mutex> lock(console_);
    ClearProgressLocked();
    std::printf("> %s\n", Printable(text).c_str());
    std::fflush(stdout);
  }
  void JobFinished(bool completed) override {
    if (verbose_ && worker_) {
      // The worker clears its counters right after this report.
      std::lock_guard<std::mutex> lock(console_);
      ClearProgressLocked();
      std::printf("> planned %llu byte, done %llu byte\n",
                  static_cast<unsigned long long>(worker_->progress.totalBytes.load()),
                  static_cast<unsigned long long>(worker_->progress.doneBytes.load()));
      std::fflush(stdout);
    }
    completed_ = completed;
    finished_ = true;
    Wake('F');
  }

  // IRunLogView, called with the run log's lock held. The list box's clearing
  // and its notices are about a window's limits; a terminal keeps everything.
  void ClearItems() override {}
  void InsertNoticeAtTop(const std::string&) override {}
  void InsertEntryAtTop(int, const LogEntry& entry) override {
    if (!printing_ && !verbose_) return;
    std::lock_guard<std::mutex> lock(console_);
    ClearProgressLocked();
    const std::string text = Printable(entry.text);
    if (entry.kind == Error) {
      if (colour_) {
        std::printf("\033[31m! %s\033[0m\n", text.c_str());
      } else {
        std::printf("! %s\n", text.c_str());
      }
    } else {
      std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
  }

  void DrawProgress(uint64_t sum, uint64_t total) {
    if (!progressOnTty_) return;
    long percent;
    if (!ProgressPercent(sum, total, &percent)) return;
    std::lock_guard<std::mutex> lock(console_);
    const std::string line =
        Printable(PercentText(percent) + "  " + ProgressTitle(LookupText("tavro_name"), sum, total));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    progressShown_ = true;
  }
  void ClearProgress() {
    if (!progressOnTty_) return;  // never drawn: no wait for a line being printed
    std::lock_guard<std::mutex> lock(console_);
    ClearProgressLocked();
  }

  bool finished() const { return finished_; }
  bool completed() const { return completed_; }

 private:
  void ClearProgressLocked() {
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progressShown_ = false;
  }

  CRunLog log_;
  const CWorkerThread* worker_ = nullptr;
  std::mutex console_;
  const bool verbose_;
  const bool colour_;
  const bool progressOnTty_;
  bool progressShown_ = false;
  std::atomic<bool> printing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> completed_{false};
};

// From here on Ctrl-C, SIGTERM and SIGHUP stay blocked in every thread (the
// worker and its helper inherit the mask), and this thread reads them from the
// signalfd returned, whatever the parent left blocked. No handler runs, so no
// thread and no runtime can defer or swallow one, and one that comes after the
// job's last look for a stop is still there to be read. -1 when it cannot be
// had (the mask is as it was then).
int TakeStopSignals() {
  sigset_t stopSignals, previousMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  const int signals = signalfd(-1, &stopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return signals;
}

}  // namespace

OutputFormat FormatOf(const Arguments& args, const Settings& settings) {
  if (!args.format.empty()) return args.format == "sealed" ? OutputFormat::Sealed : OutputFormat::Classic;
  return settings.Sealed ? OutputFormat::Sealed : OutputFormat::Classic;
}

int RunJob(const Arguments& args, const Settings& settings, const std::string& password,
           const platform::FileIdentity& passwordFile, std::shared_ptr<const PasswordKey> sealedKey) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "tavro: cannot make a pipe\n");
    return kExitUsage;
  }
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  CliOwner owner(args.verbose);
  CWorkerThread worker;
  owner.SetWorker(&worker);
  const int signals = TakeStopSignals();
  if (signals < 0 || !worker.Start(&owner, CurrentWorkerPaths())) {
    std::fprintf(stderr, "tavro: cannot start the worker thread or watch for Ctrl-C\n");
    return kExitUsage;
  }
  for (const std::string& t : args.targets) worker.AddTarget(t);
  signal(SIGPIPE, SIG_IGN);

  JobRequest request = JobRequestFrom(settings, args.mode, password);
  request.checkOnly = args.check;
  request.format = FormatOf(args, settings);
  request.sealedKey = std::move(sealedKey);
  request.accountForTargets = true;
  request.passwordFile = passwordFile;
  owner.BeginJob();
  worker.StartJob(request);

  int interrupts = 0;
  bool stopAsked = false;
  // Takes the stop signals that have come; while the job runs each one acts on it.
  auto takeSignals = [&](bool jobRuns) {
    struct signalfd_siginfo info;
    while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      stopAsked = true;
      if (!jobRuns) continue;
      if (info.ssi_signo == SIGINT && ++interrupts == 1) {
        // Said first, on its own stream: the worker's line (what becomes of the
        // file in progress) goes to the log, which may be slow to take it.
        owner.ClearProgress();
        std::fprintf(stderr, "tavro: stopping (Ctrl-C again to quit)\n");
        worker.RequestStop();
      } else {
        worker.RequestQuit();
      }
    }
  };
  while (!owner.finished()) {
    struct pollfd p[2] = {{gWakeRead, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(p, 2, 200) > 0 && (p[0].revents & POLLIN)) {
      char buffer[16];
      ssize_t ignored = read(gWakeRead, buffer, sizeof buffer);
      (void)ignored;
    }
    takeSignals(!owner.finished());
    if (!owner.finished()) owner.DrawProgress(worker.ProgressSum(), worker.progress.totalBytes);
  }
  // A stop that came while the job was ending is still answered.
  takeSignals(false);
  close(signals);  // later ones are dropped with the process: the job is over
  owner.ClearProgress();
  const bool refused = worker.progress.refused;
  const bool errorSeen = worker.progress.errorSeen;
  const bool notDone = worker.progress.notDone;
  const bool cutShort = worker.progress.cutShort;
  worker.JobHandled();
  worker.RequestQuit();
  worker.WaitForEnd(-1);

  // A stop is a stop only where it stopped something; one that came when
  // every file was done (or the job's report was on its way) changes nothing.
  if (stopAsked && !cutShort && !refused) {
    std::fprintf(stderr, "tavro: the stop came after the last file: nothing was left to stop\n");
  }
  if (refused) return kExitUsage;
  return (errorSeen || notDone || cutShort) ? kExitTrouble : kExitClean;
}

}  // namespace cli
