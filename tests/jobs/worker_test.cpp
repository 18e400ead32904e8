#include "jobs/worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "codec/wipe_journal.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "testkit/temp_dir.h"
#include "text/text_table.h"

namespace {

using Lines = std::vector<std::string>;

// Records what the worker tells its owner.
class Owner : public IJobOwner {
 public:
  // Called on the worker's thread for each line, outside the owner's lock.
  std::function<void(const std::string&)> onLine;
  void LogLine(const std::string& line, LogKind kind) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
      kinds_.push_back(kind);
    }
    if (onLine) onLine(line);
  }
  Lines errors() {
    std::lock_guard<std::mutex> lock(m_);
    Lines errors;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (kinds_[i] == Error) errors.push_back(lines_[i]);
    }
    return errors;
  }
  void SetStatusText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_);
    statuses_.push_back(text);
  }
  void JobFinished(bool completed) override {
    std::lock_guard<std::mutex> lock(m_);
    results_.push_back(completed);
    ++finished_;
    cv_.notify_all();
  }
  // Ends of jobs reported so far (readable without waiting).
  int Finished() const { return finished_; }
  // Waits for the n-th end of job; its completed flag.
  bool WaitJob(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return results_.size() >= n; }));
    return results_.size() >= n && results_[n - 1];
  }
  Lines lines() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  Lines statuses() {
    std::lock_guard<std::mutex> lock(m_);
    return statuses_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
    kinds_.clear();
    statuses_.clear();
  }
  size_t CountContaining(const std::string& piece) {
    std::lock_guard<std::mutex> lock(m_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.find(piece) != std::string::npos;
    return n;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  Lines lines_;
  std::vector<LogKind> kinds_;
  Lines statuses_;
  std::vector<bool> results_;
  std::atomic<int> finished_{0};
};

JobRequest Request(int mode, const std::string& password = "pw", bool passes = false) {
  JobRequest r;
  r.mode = mode;
  r.password = password;
  r.zero = passes;
  r.rand = passes;
  return r;
}

struct Fixture {
  testkit::TempDir dir;
  Owner owner;
  CWorkerThread worker;
  WorkerPaths paths;

  Fixture() {
    // The system's own folders, for the refusals; a program in the temp folder.
    paths = CurrentWorkerPaths();
    paths.programFolder = dir.path();
    paths.programPath = dir.Join("tavro-program");
    EXPECT_TRUE(worker.Start(&owner, paths));
  }
  // Runs one job to its end; its completed flag.
  bool Run(int mode, const std::string& password = "pw", bool passes = false) {
    EXPECT_TRUE(worker.StartJob(Request(mode, password, passes)));
    const bool done = owner.WaitJob(++count);
    worker.JobHandled();
    return done;
  }
  size_t count = 0;
};

bool IsOutputName(const std::string& name) {
  static const std::regex pattern("[A-Za-z0-9]{13}\\.cpy");
  return std::regex_match(name, pattern);
}

TEST(Worker, CleanEncipheringJobLogsExactlyThreeLines) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("a.txt"), testkit::PatternBytes(5000, 1));
  testkit::WriteAll(f.dir.Join("b.txt"), "");
  f.worker.AddTarget(f.dir.Join("a.txt"));
  f.worker.AddTarget(f.dir.Join("b.txt"));
  f.owner.Clear();
  ASSERT_TRUE(f.Run(Encryption));
  EXPECT_EQ(f.owner.lines(),
            Lines({LookupText("message_encryption_started"), LookupText("message_format_classic"),
                   LookupText("message_problem_analysis"), LookupText("message_encryption_finished")}));
  EXPECT_FALSE(f.worker.progress.errorSeen);
  const auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) EXPECT_TRUE(IsOutputName(n)) << n;
  EXPECT_EQ(f.owner.statuses(), Lines({"a.txt", "b.txt"}));
}

TEST(Worker, AddTargetLogsTheDragLine) {
  Fixture f;
  f.worker.AddTarget(f.dir.Join("x"));
  EXPECT_EQ(f.owner.lines(), Lines({"Drag : " + f.dir.Join("x")}));
  EXPECT_EQ(f.worker.PendingTargets(), Lines({f.dir.Join("x")}));
}

TEST(Worker, AutomaticModeDeciphersLowerCaseCpyAndEnciphersUpperCase) {
  Fixture f;
  const auto plain = testkit::PatternBytes(777, 2);
  testkit::WriteAll(f.dir.Join("A"), plain);
  f.worker.AddTarget(f.dir.Join("A"));
  ASSERT_TRUE(f.Run(Encryption));
  auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 1u);
  // A.cpy in name only: rename the enciphered file, and add a B.CPY.
  ASSERT_EQ(platform::RenameNoReplace(f.dir.Join(names[0]), f.dir.Join("A.cpy")), platform::RenameResult::Done);
  testkit::WriteAll(f.dir.Join("B.CPY"), "upper case is not ours");
  f.worker.AddTarget(f.dir.path());
  ASSERT_TRUE(f.Run(Cryption));
  names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 2u) << names[0];
  EXPECT_EQ(testkit::ReadAll(f.dir.Join("A")), plain);
  EXPECT_FALSE(testkit::Exists(f.dir.Join("B.CPY")));
  const std::string other = names[0] == "A" ? names[1] : names[0];
  EXPECT_TRUE(IsOutputName(other)) << other;
  EXPECT_FALSE(f.worker.progress.errorSeen);
}

TEST(Worker, FilesAreProcessedInTheOrderTheTargetsWereAdded) {
  Fixture f;
  for (const char* n : {"x", "y", "z"}) {
    testkit::WriteAll(f.dir.Join(n), n);
    f.worker.AddTarget(f.dir.Join(n));
  }
  ASSERT_TRUE(f.Run(Encryption));
  EXPECT_EQ(f.owner.statuses(), Lines({"x", "y", "z"}));
}

TEST(Worker, EmptyTargetListMeansTheProgramFolderButNeverTheProgram) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("tavro-program"), "the program itself");
  testkit::WriteAll(f.dir.Join("data"), "data");
  EXPECT_TRUE(f.worker.WorksOnProgramFolder());
  ASSERT_TRUE(f.Run(Encryption));
  // The line after the start lines (and the format line) names the folder the job works on.
  const Lines lines = f.owner.lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], LookupText("message") + " : " + LookupText("message_default_target") + " : " + f.dir.path());
  const auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(testkit::Exists(f.dir.Join("tavro-program")));
  EXPECT_FALSE(testkit::Exists(f.dir.Join("data")));
}

TEST(Worker, OnlyAJobWithNothingNamedWorksOnTheProgramFolder) {
  Fixture f;
  EXPECT_TRUE(f.worker.WorksOnProgramFolder());
  testkit::WriteAll(f.dir.Join("named"), "named");
  f.worker.AddTarget(f.dir.Join("named"));
  EXPECT_FALSE(f.worker.WorksOnProgramFolder());
  ASSERT_TRUE(f.Run(Encryption));
  EXPECT_EQ(f.owner.CountContaining(LookupText("message_default_target")), 0u);
  EXPECT_TRUE(f.worker.WorksOnProgramFolder()) << "the job took its targets";
  f.worker.NoteRefusedTarget();
  EXPECT_FALSE(f.worker.WorksOnProgramFolder()) << "a refused target was named";
  ASSERT_TRUE(f.Run(Encryption));
  EXPECT_EQ(f.owner.CountContaining(LookupText("message_default_target")), 0u);
  EXPECT_EQ(f.owner.CountContaining(LookupText("message_no_target")), 1u);
}

TEST(Worker, PlannedBytesAndDoneBytes) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("k"), testkit::PatternBytes(1000, 3));
  f.worker.AddTarget(f.dir.Join("k"));
  struct Seen : Owner {
    CWorkerThread* w = nullptr;
    uint64_t total = 0, done = 0, sum = 0;
    void JobFinished(bool c) override {
      total = w->progress.totalBytes;
      done = w->progress.doneBytes;
      sum = w->ProgressSum();
      Owner::JobFinished(c);
    }
  };
  // The counters are read at the end of the job, before the worker clears them.
  Seen seen;
  CWorkerThread worker;
  seen.w = &worker;
  testkit::WriteAll(f.dir.Join("m"), testkit::PatternBytes(1000, 4));
  ASSERT_TRUE(worker.Start(&seen, f.paths));
  worker.AddTarget(f.dir.Join("m"));
  ASSERT_TRUE(worker.StartJob(Request(Encryption, "pw", true)));
  ASSERT_TRUE(seen.WaitJob(1));
  // Header (280 bytes) plus the body, two overwrite passes and the read-back
  // of 1000 bytes each: all of it planned, none of it past the plan.
  EXPECT_EQ(seen.total, 4000u + 280u);
  EXPECT_GE(seen.done, 4000u);
  EXPECT_LE(seen.done, seen.total);
  EXPECT_EQ(seen.sum, seen.done);  // a finished file is not counted twice
  // Cleared right after the report (which the owner does not wait for).
  for (int i = 0; i < 20000 && worker.progress.totalBytes != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(worker.progress.totalBytes, 0u);
}

TEST(Worker, RefusedTargetsProcessNothingAndTheNextJobStartsAfresh) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("x"), "x");
  f.worker.AddTarget(f.dir.Join("x"));
  // The refused folder is the platform's: on Linux the root, on Windows the
  // system drive given as a drive.
  f.worker.AddTarget(platform::PathSeparator() == '/' ? "/" : "C:");
  f.owner.Clear();
  ASSERT_TRUE(f.Run(Decryption));
  EXPECT_TRUE(f.worker.progress.refused);
  EXPECT_EQ(f.owner.CountContaining("error_directory_systemroot"), 1u);
  EXPECT_TRUE(testkit::Exists(f.dir.Join("x")));
  EXPECT_TRUE(f.worker.PendingTargets().empty());
  EXPECT_EQ(f.owner.lines().back(), LookupText("message_decryption_finished"));
}

// A file large enough that a stop arrives while it is being worked on.
constexpr size_t kLarge = 48u << 20;

TEST(Worker, StopAbandonsTheFileInProgressAndLosesNothing) {
  Fixture f;
  const auto big = testkit::PatternBytes(kLarge, 5);
  testkit::WriteAll(f.dir.Join("big"), big);
  testkit::WriteAll(f.dir.Join("after"), "untouched");
  f.worker.AddTarget(f.dir.Join("big"));
  f.worker.AddTarget(f.dir.Join("after"));
  ASSERT_TRUE(f.worker.StartJob(Request(Encryption)));
  while (f.worker.ProgressSum() < (1u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(f.worker.StartJob(Request(Encryption)));  // a start while running is a stop
  EXPECT_FALSE(f.owner.WaitJob(1));
  f.worker.JobHandled();
  EXPECT_EQ(testkit::ListNames(f.dir.path()), Lines({"after", "big"}));
  EXPECT_EQ(testkit::ReadAll(f.dir.Join("big")), big);
  EXPECT_EQ(f.owner.CountContaining(LookupText("message_encryption_canceled")), 2u);  // the codec's and the job's
}

// Holds the worker at the first write to a file that `which` picks until the
// test opens the gate: the moment of a stop is then the test's own.
class Gate : public platform::IFileOpHook {
 public:
  explicit Gate(std::function<bool(const std::string& name)> which) : which_(std::move(which)) {
    platform::SetFileOpHook(this);
  }
  ~Gate() override {
    Open();
    platform::SetFileOpHook(nullptr);
  }
  bool OnFileOp(platform::FileOp op, const std::string& path, const std::string&) override {
    const size_t sep = platform::FindLastSeparator(path);
    if (op != platform::FileOp::Write || !which_(sep == std::string::npos ? path : path.substr(sep + 1))) return true;
    std::unique_lock<std::mutex> lock(m_);
    if (passed_) return true;
    held_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    passed_ = true;
    return true;
  }
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::function<bool(const std::string&)> which_;
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, open_ = false, passed_ = false;
};

bool AllDigits(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A stop is said at once, while the worker is still busy with its step: during
// the last file's overwrite passes the file is finished first; while its body
// is enciphered it stays as it was. Either way the job ends as stopped.
TEST(Worker, AStopIsSaidAtOnceWithWhatBecomesOfTheFileInProgress) {
  for (bool inPasses : {false, true}) {
    SCOPED_TRACE(inPasses ? "in the overwrite passes" : "in the body");
    Fixture f;
    const std::string path = f.dir.Join("last.bin");
    const auto bytes = testkit::PatternBytes(3u << 20, 9);
    testkit::WriteAll(path, bytes);
    Gate gate(inPasses ? AllDigits : [](const std::string& name) { return name.rfind("~tavro-", 0) == 0; });
    f.worker.AddTarget(path);
    ASSERT_TRUE(f.worker.StartJob(Request(Encryption, "pw", true)));
    ASSERT_TRUE(gate.WaitHeld());
    const std::string said = LookupText("message") + " : " +
                             LookupText(inPasses ? "message_stop_finishing" : "message_stop_heard") + " : " + path;
    EXPECT_EQ(f.owner.CountContaining(said), 0u);
    f.worker.RequestStop();
    EXPECT_EQ(f.owner.CountContaining(said), 1u) << "said while the worker is held";
    f.worker.RequestStop();
    EXPECT_FALSE(f.worker.StartJob(Request(Encryption)));
    EXPECT_EQ(f.owner.CountContaining(said), 1u) << "said once";
    gate.Open();
    EXPECT_FALSE(f.owner.WaitJob(1)) << "the job ends as stopped";
    f.worker.JobHandled();
    if (inPasses) {
      EXPECT_FALSE(testkit::Exists(path)) << "the file was finished";
      const Lines names = testkit::ListNames(f.dir.path());
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(IsOutputName(names[0])) << names[0];
    } else {
      EXPECT_EQ(testkit::ListNames(f.dir.path()), Lines({"last.bin"}));
      EXPECT_EQ(testkit::ReadAll(path), bytes);
    }
  }
  // Between jobs a stop says nothing.
  Fixture f;
  f.worker.RequestStop();
  EXPECT_TRUE(f.owner.lines().empty());
}

// The files of a job that failed are counted (the window's last line of a job
// with errors says how many).
TEST(Worker, FilesThatFailedAreCounted) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("one.cpy"), "not an enciphered file");
  testkit::WriteAll(f.dir.Join("two.cpy"), "nor this one");
  testkit::WriteAll(f.dir.Join("plain.txt"), "left out when deciphering");
  f.worker.AddTarget(f.dir.path());
  EXPECT_TRUE(f.Run(Decryption));
  EXPECT_TRUE(f.worker.progress.errorSeen);
  EXPECT_EQ(f.worker.progress.filesNotDone, 2u);
  testkit::WriteAll(f.dir.Join("three.txt"), "enciphered");
  f.worker.AddTarget(f.dir.Join("three.txt"));
  EXPECT_TRUE(f.Run(Encryption));
  EXPECT_FALSE(f.worker.progress.errorSeen);
  EXPECT_EQ(f.worker.progress.filesNotDone, 0u) << "counted afresh for each job";
}

// A waiting wipe counts as a file of its own: a failed one is a file not done
// whichever file was last, and a wipe that goes well never takes the failure
// of the file that was last.
class RefusePasses : public platform::IFileOpHook {
 public:
  RefusePasses() { platform::SetFileOpHook(this); }
  ~RefusePasses() override { platform::SetFileOpHook(nullptr); }
  bool OnFileOp(platform::FileOp op, const std::string& path, const std::string&) override {
    return op != platform::FileOp::Write || !testkit::IsDigitName(platform::NameOf(path));
  }
};

TEST(Worker, WaitingWipesAreCountedAsFilesOfTheirOwn) {
  for (const bool passesFail : {false, true}) {
    SCOPED_TRACE(passesFail ? "the passes fail" : "the passes go well");
    Fixture f;
    testkit::WriteAll(f.dir.Join("plain.txt"), "enciphered, then wiped at the job's end");
    testkit::WriteAll(f.dir.Join("bad.cpy"), "not an enciphered file");
    f.worker.AddTarget(f.dir.Join("bad.cpy"));
    f.worker.AddTarget(f.dir.Join("plain.txt"));  // the work list is taken from its end: plain.txt first
    std::unique_ptr<RefusePasses> refuse(passesFail ? new RefusePasses : nullptr);
    f.Run(Cryption, "pw", true);
    EXPECT_EQ(f.worker.progress.filesNotDone, passesFail ? 2u : 1u);
  }
}

TEST(Worker, StopAfterTheLastFileStillReportsStoppedButNextJobRuns) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("a"), "a");
  f.worker.AddTarget(f.dir.Join("a"));
  ASSERT_TRUE(f.Run(Encryption));
  // A stop that comes when no job runs must not cancel the next one.
  f.worker.RequestStop();
  testkit::WriteAll(f.dir.Join("b"), "b");
  f.worker.AddTarget(f.dir.Join("b"));
  f.owner.Clear();
  EXPECT_TRUE(f.Run(Encryption));
  EXPECT_EQ(f.owner.CountContaining("canceled"), 0u);
  EXPECT_FALSE(testkit::Exists(f.dir.Join("b")));
}

// Stops the job from another thread at its n-th file operation, and lets the
// job go on only once the stop is in, with nothing that orders the two
// threads' other reads and writes (so that ThreadSanitizer sees any race).
class StopAtOperation : public platform::IFileOpHook {
 public:
  StopAtOperation(CWorkerThread& worker, int n) : worker_(worker), n_(n) { platform::SetFileOpHook(this); }
  ~StopAtOperation() override {
    platform::SetFileOpHook(nullptr);
    if (stopper_.joinable()) stopper_.join();
  }
  bool OnFileOp(platform::FileOp, const std::string&, const std::string&) override {
    if (++seen_ == n_) {
      stopper_ = std::thread([this] {
        worker_.RequestStop();
        in_.store(true, std::memory_order_relaxed);
      });
      while (!in_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    return true;
  }
  int Seen() const { return seen_; }

 private:
  CWorkerThread& worker_;
  const int n_;
  std::atomic<int> seen_{0};
  std::atomic<bool> in_{false};
  std::thread stopper_;
};

TEST(Worker, AStopAtAnyMomentCutsTheJobShortExactlyWhenItLeavesAFileUndone) {
  // Two files with both passes and Verify; a stop at each file operation of
  // the job in turn. The job says it was stopped (its own line) exactly when a
  // file stayed as it was: abandoned in progress, the last one too, or never
  // begun; a stop that comes when every file is done leaves no such line.
  const auto run = [](int stopAt, int* operations) {
    Fixture f;
    const auto a = testkit::PatternBytes(3000, 11), b = testkit::PatternBytes(5000, 12);
    testkit::WriteAll(f.dir.Join("a"), a);
    testkit::WriteAll(f.dir.Join("b"), b);
    f.worker.AddTarget(f.dir.Join("a"));
    f.worker.AddTarget(f.dir.Join("b"));
    f.owner.Clear();
    bool completed;
    {
      StopAtOperation stop(f.worker, stopAt);
      JobRequest request = Request(Encryption, "pw", true);
      request.verify = true;
      EXPECT_TRUE(f.worker.StartJob(request));
      completed = f.owner.WaitJob(1);
      *operations = stop.Seen();
    }
    f.worker.JobHandled();
    SCOPED_TRACE("stopped at operation " + std::to_string(stopAt));
    EXPECT_EQ(completed, stopAt == 0);
    bool anyUndone = false;
    size_t enciphered = 0;
    for (const auto& name : testkit::ListNames(f.dir.path())) {
      if (name == "a" || name == "b") {
        EXPECT_EQ(testkit::ReadAll(f.dir.Join(name)), name == "a" ? a : b) << name;
        anyUndone = true;
      } else {
        EXPECT_TRUE(IsOutputName(name)) << name;
        ++enciphered;
      }
    }
    EXPECT_EQ(enciphered + (testkit::Exists(f.dir.Join("a")) ? 1 : 0) + (testkit::Exists(f.dir.Join("b")) ? 1 : 0), 2u);
    EXPECT_EQ(f.worker.progress.cutShort.load(), anyUndone);
    const Lines lines = f.owner.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), LookupText("message_encryption_canceled")), anyUndone ? 1 : 0);
    EXPECT_EQ(lines.back(), LookupText("message_encryption_finished"));
  };
  int operations = 0;
  run(0, &operations);
  ASSERT_GT(operations, 10);
  for (int n = 1; n <= operations; ++n) {
    int seen = 0;
    run(n, &seen);
  }
}

TEST(Worker, TargetsAddedDuringAJobWaitForTheNextJob) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("big"), testkit::PatternBytes(kLarge / 2, 6));
  testkit::WriteAll(f.dir.Join("late"), "late");
  f.worker.AddTarget(f.dir.Join("big"));
  ASSERT_TRUE(f.worker.StartJob(Request(Encryption)));
  while (f.worker.ProgressSum() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f.worker.AddTarget(f.dir.Join("late"));
  ASSERT_TRUE(f.owner.WaitJob(1));
  f.worker.JobHandled();
  EXPECT_EQ(f.owner.CountContaining(LookupText("message_target_queued")), 1u);
  EXPECT_TRUE(testkit::Exists(f.dir.Join("late")));
  EXPECT_EQ(f.worker.PendingTargets(), Lines({f.dir.Join("late")}));
  f.count = 1;
  ASSERT_TRUE(f.Run(Encryption));
  EXPECT_FALSE(testkit::Exists(f.dir.Join("late")));
}

TEST(Worker, QuitWhileIdleEndsTheThread) {
  Owner owner;
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(&owner, WorkerPaths()));
  EXPECT_FALSE(worker.WaitForEnd(0));
  EXPECT_FALSE(worker.IsFinished());
  worker.RequestQuit();
  EXPECT_TRUE(worker.WaitForEnd(10000));
  EXPECT_TRUE(worker.IsFinished());
}

TEST(Worker, QuitDuringAJobReportsTheJobThenEnds) {
  testkit::TempDir dir;
  const auto big = testkit::PatternBytes(kLarge, 7);
  testkit::WriteAll(dir.Join("big"), big);
  Owner owner;
  CWorkerThread worker;
  ASSERT_TRUE(worker.Start(&owner, WorkerPaths()));
  worker.AddTarget(dir.Join("big"));
  ASSERT_TRUE(worker.StartJob(Request(Encryption)));
  while (worker.ProgressSum() < (1u << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  worker.RequestQuit();
  EXPECT_TRUE(worker.WaitForEnd(30000));
  EXPECT_FALSE(owner.WaitJob(1));
  EXPECT_EQ(testkit::ReadAll(dir.Join("big")), big);
}

TEST(Worker, JobRequestedBeforeTheThreadRunsIsNotLost) {
  testkit::TempDir dir;
  testkit::WriteAll(dir.Join("f"), "f");
  Owner owner;
  CWorkerThread worker;
  worker.AddTarget(dir.Join("f"));
  ASSERT_TRUE(worker.StartJob(Request(Encryption)));
  ASSERT_TRUE(worker.Start(&owner, WorkerPaths()));
  EXPECT_TRUE(owner.WaitJob(1));
  EXPECT_FALSE(testkit::Exists(dir.Join("f")));
}

TEST(OutputName, ThirteenLettersAndDigitsInTheGivenFolder) {
  testkit::TempDir dir;
  for (int i = 0; i < 20; ++i) {
    const std::string name = CWorkerThread::MakeOutputName(dir.path());
    const size_t sep = platform::FindLastSeparator(name);
    ASSERT_NE(sep, std::string::npos);
    EXPECT_EQ(name.substr(0, sep), dir.path());
    EXPECT_TRUE(IsOutputName(name.substr(sep + 1))) << name;
  }
}

TEST(OutputName, ExistingCandidatesArePassedOver) {
  testkit::TempDir dir;
  // Every name taken so far is passed over.
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const std::string n = CWorkerThread::MakeOutputName(dir.path());
    for (const auto& earlier : names) EXPECT_NE(n, earlier);
    testkit::WriteAll(n, "");
    names.push_back(n);
  }
}

TEST(OutputName, NamesDoNotRepeatAcrossFoldersOrRuns) {
  // Names made in the same second, in two folders and on two threads (as two
  // runs would), gathered into one place later, must not meet.
  testkit::TempDir a, b;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int64_t second = platform::NowSeconds();
    const std::string inA = CWorkerThread::MakeOutputName(a.path());
    const std::string inB = CWorkerThread::MakeOutputName(b.path());
    std::string onOtherThread;
    std::thread run([&] { onOtherThread = CWorkerThread::MakeOutputName(a.path()); });
    run.join();
    if (platform::NowSeconds() != second) continue;  // the clock moved on: try again within one second
    auto name = [](const std::string& p) { return p.substr(platform::FindLastSeparator(p) + 1); };
    EXPECT_NE(name(inA), name(inB));
    EXPECT_NE(name(inA), name(onOtherThread));
    return;
  }
  FAIL() << "no second to test in";
}

TEST(Worker, ProgressSumNeverGoesBackNorCountsAFileTwice) {
  Fixture f;
  for (int i = 0; i < 200; ++i) testkit::WriteAll(f.dir.Join("f" + std::to_string(i)), testkit::PatternBytes(77, i));
  f.worker.AddTarget(f.dir.path());
  std::atomic<bool> stop{false};
  std::atomic<size_t> backwards{0}, samples{0};
  std::thread sampler([&] {
    uint64_t last = 0;
    while (!stop) {
      const uint64_t now = f.worker.ProgressSum();
      // Cleared after the job's report: samples from then on mean nothing.
      if (f.owner.Finished() > 0) break;
      if (now < last) ++backwards;
      last = now;
      ++samples;
    }
  });
  EXPECT_TRUE(f.Run(Encryption));
  stop = true;
  sampler.join();
  EXPECT_GT(samples.load(), 0u);
  EXPECT_EQ(backwards.load(), 0u) << "of " << samples.load() << " samples";
}

// Many small files and a few large ones, at every combination of the passes
// and Verify: the plan holds what the job does (the bytes done at the end, read
// before the worker clears them) and the count shown never passes it.
TEST(Worker, TheDoneCountNeverPassesThePlan) {
  struct Seen : Owner {
    CWorkerThread* w = nullptr;
    uint64_t total = 0, done = 0;
    void JobFinished(bool c) override {
      total = w->progress.totalBytes;
      done = w->progress.doneBytes;
      Owner::JobFinished(c);
    }
  };
  for (bool large : {false, true}) {
    for (int options = 0; options < 8; ++options) {
      SCOPED_TRACE(std::string(large ? "large" : "small") + " files, options " + std::to_string(options));
      testkit::TempDir dir;
      WorkerPaths paths = CurrentWorkerPaths();
      paths.programFolder = dir.path();
      paths.programPath = dir.Join("tavro-program");
      for (int i = 0; i < (large ? 2 : 100); ++i) {
        const size_t size = large ? (2u << 20) + 5u * static_cast<size_t>(i) : static_cast<size_t>(i % 40);
        testkit::WriteAll(dir.Join("f" + std::to_string(i)), testkit::PatternBytes(size, static_cast<uint32_t>(i)));
      }
      for (int mode : {Encryption, Decryption}) {
        Seen seen;
        CWorkerThread worker;
        seen.w = &worker;
        ASSERT_TRUE(worker.Start(&seen, paths));
        worker.AddTarget(dir.path());
        JobRequest request = Request(mode);
        request.zero = options & 1;
        request.rand = options & 2;
        request.verify = options & 4;
        std::atomic<bool> over{false};
        std::atomic<size_t> samples{0};
        std::thread sampler([&] {
          while (seen.Finished() == 0) {
            const uint64_t total = worker.progress.totalBytes, sum = worker.ProgressSum();
            if (seen.Finished() > 0) break;
            if (sum > total && total > 0) over = true;
            ++samples;
          }
        });
        ASSERT_TRUE(worker.StartJob(request));
        EXPECT_TRUE(seen.WaitJob(1));
        sampler.join();
        worker.JobHandled();
        EXPECT_FALSE(over.load()) << "of " << samples.load() << " samples";
        EXPECT_GT(seen.total, 0u);
        EXPECT_LE(seen.done, seen.total) << (mode == Encryption ? "enciphering" : "deciphering");
        EXPECT_GE(seen.done + 2 * 7 * (large ? 2 : 100), seen.total) << "only lead bytes go uncounted";
      }
      EXPECT_EQ(testkit::ListNames(dir.path()).size(), large ? 2u : 100u);
    }
  }
}

TEST(Worker, JobStartFinishesInterruptedWipesAndTheWalkLeavesOutWhatTheJournalNames) {
  Fixture f;
  testkit::TempDir home;
  f.paths.dataFolder = home.path();
  CWorkerThread worker;
  Owner owner;
  ASSERT_TRUE(worker.Start(&owner, f.paths));
  const auto bytes = testkit::PatternBytes(5000, 6);
  testkit::WriteAll(f.dir.Join("report.txt"), bytes);
  // Left by a run that was killed during its passes, and one still wiping.
  testkit::WriteAll(f.dir.Join("12345678"), bytes);
  testkit::WriteAll(f.dir.Join("87654321"), bytes);
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    for (const char* name : {"12345678", "87654321"}) {
      WipeEntry e;
      e.folder = f.dir.path();
      e.name = name;
      e.size = bytes.size();
      ASSERT_TRUE(platform::IdentityOf(e.Path(), &e.identity));
      ASSERT_TRUE(crashed.Record(e));
    }
  }
  platform::File liveWipe;
  ASSERT_TRUE(liveWipe.OpenExisting(f.dir.Join("87654321")));

  worker.AddTarget(f.dir.path());
  owner.Clear();
  ASSERT_TRUE(worker.StartJob(Request(Encryption, "pw", true)));
  ASSERT_TRUE(owner.WaitJob(1));
  worker.JobHandled();
  EXPECT_EQ(owner.lines(),
            Lines({LookupText("message_encryption_started"), LookupText("message_format_classic"),
                   LookupText("message_problem_analysis"),
                   LookupText("message") + " : " + LookupText("message_wipe_finished") + " : " + f.dir.Join("12345678"),
                   LookupText("message_encryption_finished")}));
  liveWipe.Close();
  // The remnant is gone and was never taken for a new plain file; the live wipe was left alone.
  auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 2u) << names[0];
  const auto live = std::find(names.begin(), names.end(), "87654321");
  ASSERT_NE(live, names.end());
  names.erase(live);
  EXPECT_TRUE(IsOutputName(names[0])) << names[0];
  EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(f.dir.Join("87654321")), bytes));
}

// A wipe journal that cannot be used is said once, with what to do, and
// every file that needs its passes keeps its plain file.
TEST(Worker, AnUnusableWipeJournalIsSaidOnceAndKeepsThePlainFiles) {
  Fixture f;
  testkit::TempDir home;
  f.paths.dataFolder = home.path();
  ASSERT_TRUE(platform::CreateFolders(home.Join(CWipeJournal::kFileName)));  // a folder where the journal goes
  CWorkerThread worker;
  Owner owner;
  ASSERT_TRUE(worker.Start(&owner, f.paths));
  const std::string plain = f.dir.Join("keep.txt");
  testkit::WriteAll(plain, "plain");
  worker.AddTarget(plain);
  owner.Clear();
  ASSERT_TRUE(worker.StartJob(Request(Encryption, "pw", true)));
  ASSERT_TRUE(owner.WaitJob(1));
  worker.JobHandled();
  const std::string error = LookupText("error") + " : ";
  EXPECT_EQ(
      owner.lines(),
      Lines({LookupText("message_encryption_started"), LookupText("message_format_classic"),
             LookupText("message_problem_analysis"),
             error + LookupText("error_wipe_journal_open") + " : " + home.Join(CWipeJournal::kFileName),
             error + LookupText("error_wipe_journal") + " : " + plain, LookupText("message_encryption_finished")}));
  EXPECT_TRUE(testkit::Exists(plain));
}

TEST(Worker, ACheckReadsEveryEncipheredFileAndChangesNothingNotEvenAnInterruptedWipe) {
  Fixture f;
  testkit::TempDir home;
  f.paths.dataFolder = home.path();
  CWorkerThread worker;
  Owner owner;
  ASSERT_TRUE(worker.Start(&owner, f.paths));
  testkit::WriteAll(f.dir.Join("good"), "good");
  testkit::WriteAll(f.dir.Join("other"), "other");
  worker.AddTarget(f.dir.Join("good"));
  ASSERT_TRUE(worker.StartJob(Request(Encryption, "pw")));
  ASSERT_TRUE(owner.WaitJob(1));
  worker.JobHandled();
  worker.AddTarget(f.dir.Join("other"));
  ASSERT_TRUE(worker.StartJob(Request(Encryption, "another")));
  ASSERT_TRUE(owner.WaitJob(2));
  worker.JobHandled();
  // A wipe a crash left: only a job that changes files may finish it.
  const auto bytes = testkit::PatternBytes(300, 2);
  testkit::WriteAll(f.dir.Join("1234"), bytes);
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    WipeEntry e;
    e.folder = f.dir.path();
    e.name = "1234";
    e.size = bytes.size();
    ASSERT_TRUE(platform::IdentityOf(e.Path(), &e.identity));
    ASSERT_TRUE(crashed.Record(e));
  }
  const auto journalBefore = testkit::ReadAll(home.Join("wipes.txt"));
  const auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 3u);

  JobRequest check = Request(Cryption, "pw", true);
  check.checkOnly = true;
  worker.AddTarget(f.dir.path());
  owner.Clear();
  ASSERT_TRUE(worker.StartJob(check));
  ASSERT_TRUE(owner.WaitJob(3));
  const Lines lines = owner.lines();
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines.front(), LookupText("message_check_started"));
  EXPECT_EQ(lines.back(), LookupText("message_check_finished"));
  EXPECT_EQ(owner.CountContaining(LookupText("message_check_intact") + " \"good\" (4 byte)"), 1u);
  EXPECT_EQ(owner.CountContaining(LookupText("error_password_missing")), 1u);
  EXPECT_TRUE(worker.progress.errorSeen);
  EXPECT_TRUE(worker.progress.notDone);
  worker.JobHandled();
  EXPECT_EQ(testkit::ListNames(f.dir.path()), names);
  EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(f.dir.Join("1234")), bytes));
  EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(home.Join("wipes.txt")), journalBefore));
}

TEST(Worker, TwoFilesInOneSecondGetDifferentNames) {
  Fixture f;
  testkit::WriteAll(f.dir.Join("one"), "1");
  testkit::WriteAll(f.dir.Join("two"), "2");
  f.worker.AddTarget(f.dir.path());
  ASSERT_TRUE(f.Run(Encryption));
  const auto names = testkit::ListNames(f.dir.path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
}

// ------------------------------------------------------------ sealed jobs
// Which format a job says it writes, the passwords a sealed job refuses before
// anything is touched, its one Argon2id run (or none, when the password check
// gave it the key), and a stop asked during that run. Small Argon2id
// parameters stand in for the writer's.

constexpr sealed::Params kSmall{1, 8};

// An interrupted wipe ("12345678" in folder) that any job that runs finishes first.
void PlantInterruptedWipe(const std::string& home, const std::string& folder, const std::vector<unsigned char>& bytes) {
  testkit::WriteAll(folder + platform::PathSeparator() + "12345678", bytes);
  CWipeJournal crashed;
  ASSERT_TRUE(crashed.Open(home));
  WipeEntry e;
  e.folder = folder;
  e.name = "12345678";
  e.size = bytes.size();
  ASSERT_TRUE(platform::IdentityOf(e.Path(), &e.identity));
  ASSERT_TRUE(crashed.Record(e));
}

class SealedJob : public ::testing::Test {
 protected:
  SealedJob() {
    SetSealedWriterParamsForTests(kSmall);
    paths = CurrentWorkerPaths();
    paths.programFolder = dir.path();
    paths.programPath = dir.Join("tavro-program");
    paths.dataFolder = home.path();
    EXPECT_TRUE(worker.Start(&owner, paths));
  }
  ~SealedJob() override { SetSealedWriterParamsForTests(sealed::Params{}); }

  JobRequest Request(int mode, const std::string& password, OutputFormat format) {
    JobRequest r;
    r.mode = mode;
    r.password = password;
    r.zero = r.rand = false;
    r.format = format;
    return r;
  }
  // Runs one job over target to its end; its completed flag.
  bool Run(const JobRequest& request, const std::string& target) {
    worker.AddTarget(target);
    owner.Clear();
    EXPECT_TRUE(worker.StartJob(request));
    const bool done = owner.WaitJob(++jobs);
    worker.JobHandled();
    return done;
  }
  bool Contains(const std::string& key) {
    for (const std::string& line : owner.lines()) {
      if (line.find(LookupText(key)) != std::string::npos) return true;
    }
    return false;
  }

  testkit::TempDir dir, home;
  WorkerPaths paths;
  Owner owner;
  CWorkerThread worker;
  size_t jobs = 0;
};

TEST_F(SealedJob, AJobThatMayEncipherSaysItsFormatAtItsStart) {
  const struct {
    int mode;
    OutputFormat format;
    const char* line;  // nullptr: no format line
  } cases[] = {
      {Encryption, OutputFormat::Classic, "message_format_classic"},
      {Encryption, OutputFormat::Sealed, "message_format_sealed"},
      {Cryption, OutputFormat::Sealed, "message_format_sealed"},
      {Decryption, OutputFormat::Sealed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "deciphering");
    testkit::WriteAll(dir.Join("a.txt"), "plain");
    Run(Request(c.mode, "pw", c.format), dir.Join("a.txt"));
    const Lines lines = owner.lines();
    ASSERT_GE(lines.size(), 2u);
    if (c.line) {
      EXPECT_EQ(lines[1], LookupText(c.line));
    } else {
      EXPECT_FALSE(Contains("message_format_classic") || Contains("message_format_sealed"));
    }
    for (const std::string& name : testkit::ListNames(dir.path())) EXPECT_TRUE(platform::RemoveFile(dir.Join(name)));
  }
}

TEST_F(SealedJob, ARefusedPasswordIsOneErrorLineAndNothingIsTouched) {
  const struct {
    const char* password;
    const char* key;
  } cases[] = {{"", "error_sealed_password_empty"}, {"\xFF\xFE pw", "error_sealed_password_not_utf8"}};
  const auto bytes = testkit::PatternBytes(3000, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string utf8;
    if (*c.password && platform::SystemToUtf8(c.password, &utf8) &&
        sealed::CheckPassword(utf8) == sealed::Verdict::Ok) {
      continue;  // this system's code page makes it a valid password
    }
    testkit::WriteAll(dir.Join("plain.txt"), bytes);
    PlantInterruptedWipe(home.path(), dir.path(), bytes);
    for (int mode : {Encryption, Cryption}) {
      Run(Request(mode, c.password, OutputFormat::Sealed), dir.path());
      EXPECT_EQ(owner.errors(), Lines({LookupText("error") + " : " + LookupText(c.key)}));
      EXPECT_TRUE(worker.progress.refused);
      EXPECT_FALSE(Contains("message_sealed_key_derivation"));
      EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"12345678", "plain.txt"}));
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("plain.txt")), bytes));
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("12345678")), bytes));
    }
    // A classic job under the same password runs (and finishes the wipe).
    EXPECT_TRUE(Run(Request(Encryption, c.password, OutputFormat::Classic), dir.Join("plain.txt")));
    EXPECT_TRUE(owner.errors().empty());
    EXPECT_FALSE(testkit::Exists(dir.Join("12345678")));
    for (const std::string& name : testkit::ListNames(dir.path())) EXPECT_TRUE(platform::RemoveFile(dir.Join(name)));
  }
}

TEST_F(SealedJob, ASealedJobDerivesItsKeyOnceOrTakesTheOneItWasGiven) {
  for (const char* name : {"a", "b", "c"}) testkit::WriteAll(dir.Join(name), std::string("plain ") + name);
  // Its own key: one Argon2id run, said, however many files.
  EXPECT_TRUE(Run(Request(Encryption, "pässword", OutputFormat::Sealed), dir.path()));
  EXPECT_TRUE(Contains("message_sealed_key_derivation"));
  EXPECT_EQ(worker.progress.keyDerivations, 1u);
  // A key the password check derived at the writer's parameters: none.
  Settings settings;
  std::string utf8;  // as the front ends hand it over: in UTF-8, whatever this system's code page
  ASSERT_TRUE(platform::SystemToUtf8("pässword", &utf8));
  auto key = std::make_shared<PasswordKey>(DerivePasswordKey(settings, utf8));
  ASSERT_EQ(key->verdict, sealed::Verdict::Ok);
  JobRequest given = Request(Cryption, "pässword", OutputFormat::Sealed);
  given.sealedKey = key;
  testkit::WriteAll(dir.Join("d"), "plain d");
  EXPECT_TRUE(Run(given, dir.Join("d")));
  EXPECT_FALSE(Contains("message_sealed_key_derivation"));
  EXPECT_EQ(worker.progress.keyDerivations, 0u);
  // One at other parameters cannot serve: the job derives its own.
  key->params = sealed::Params{2, 8};
  testkit::WriteAll(dir.Join("e"), "plain e");
  EXPECT_TRUE(Run(given, dir.Join("e")));
  EXPECT_EQ(worker.progress.keyDerivations, 1u);
  // Deciphering takes one run per salt met, however many files share it: the
  // first job's three files, d and e were written under three salts.
  EXPECT_TRUE(Run(Request(Decryption, "pässword", OutputFormat::Sealed), dir.path()));
  EXPECT_EQ(worker.progress.keyDerivations, 3u);
  EXPECT_TRUE(owner.errors().empty());
  EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"a", "b", "c", "d", "e"}));
  // Classic jobs derive nothing up front.
  testkit::WriteAll(dir.Join("f"), "plain f");
  EXPECT_TRUE(Run(Request(Encryption, "pässword", OutputFormat::Classic), dir.Join("f")));
  EXPECT_EQ(worker.progress.keyDerivations, 0u);
  EXPECT_FALSE(Contains("message_sealed_key_derivation"));
}

TEST_F(SealedJob, AStopOrQuitDuringTheDerivationIsHonouredBeforeAnyFileIsTouched) {
  // Cost enough that the stop surely comes while Argon2id runs.
  SetSealedWriterParamsForTests(sealed::Params{1, 32768});
  for (bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "quit" : "stop");
    testkit::TempDir files, journalHome;
    testkit::WriteAll(files.Join("plain.txt"), "plain");
    const auto bytes = testkit::PatternBytes(2000, 3);
    PlantInterruptedWipe(journalHome.path(), files.path(), bytes);
    WorkerPaths ownPaths = paths;
    ownPaths.dataFolder = journalHome.path();
    CWorkerThread own;
    Owner o;
    o.onLine = [&](const std::string& line) {
      if (line == LookupText("message_sealed_key_derivation")) quit ? own.RequestQuit() : own.RequestStop();
    };
    ASSERT_TRUE(own.Start(&o, ownPaths));
    own.AddTarget(files.Join("plain.txt"));
    ASSERT_TRUE(own.StartJob(Request(Encryption, "pw", OutputFormat::Sealed)));
    EXPECT_FALSE(o.WaitJob(1)) << "reported stopped";
    EXPECT_TRUE(own.progress.cutShort);
    EXPECT_FALSE(own.progress.refused);
    EXPECT_EQ(own.progress.keyDerivations, 1u) << "the run ended before the stop was honoured";
    EXPECT_EQ(testkit::ListNames(files.path()), Lines({"12345678", "plain.txt"}));
    EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(files.Join("12345678")), bytes)) << "the wipe waits too";
    EXPECT_EQ(testkit::ReadAll(files.Join("plain.txt")), (std::vector<unsigned char>{'p', 'l', 'a', 'i', 'n'}));
    EXPECT_TRUE(o.errors().empty());
    const Lines lines = o.lines();
    EXPECT_EQ(lines.end() - std::find(lines.begin(), lines.end(), LookupText("message_encryption_canceled")), 2)
        << "cut short, said before the closing line";
  }
}

}  // namespace
