// The job side of sealed files: which format a job says it writes, the
// passwords a sealed job refuses before anything is touched, its one Argon2id
// run (or none, when the password check gave it the key), and a stop asked
// during that run. Small Argon2id parameters stand in for the writer's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "codec/wipe_journal.h"
#include "jobs/worker.h"
#include "platform/code_page.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "testkit/temp_dir.h"
#include "text/text_table.h"

namespace {

using Lines = std::vector<std::string>;

// Records every logged line, with error lines kept apart, and each job's completed flag, all under
// one mutex so the test thread can read while the worker writes.
class Owner : public IJobOwner {
 public:
  // Called on the worker's thread for each line, outside the owner's lock.
  std::function<void(const std::string&)> onLine;
  void LogLine(const std::string& line, LogKind kind) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(line);
      if (kind == Error) errors_.push_back(line);
    }
    // Called after the lock is released, so a callback can ask the worker to stop without holding
    // the owner's mutex.
    if (onLine) onLine(line);
  }
  void SetStatusText(const std::string&) override {}
  void JobFinished(bool completed) override {
    std::lock_guard<std::mutex> lock(m_);
    results_.push_back(completed);
    cv_.notify_all();
  }
  bool WaitJob(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    // Waits up to 60 seconds for the nth JobFinished; a time-out fails the test here and the
    // method then returns false.
    EXPECT_TRUE(cv_.wait_for(lock, std::chrono::seconds(60), [&] { return results_.size() >= n; }));
    // n counts jobs from 1 over the whole object's life, so results_[n - 1] is the flag of the job
    // waited for.
    return results_.size() >= n && results_[n - 1];
  }
  Lines lines() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  Lines errors() {
    std::lock_guard<std::mutex> lock(m_);
    return errors_;
  }
  // Empties lines and errors only; results_ keeps growing so WaitJob's numbering stays valid.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    lines_.clear();
    errors_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  Lines lines_, errors_;
  std::vector<bool> results_;
};

// Small cost parameters, given to the writer by the fixture so each sealed derivation in these
// tests is quick.
constexpr sealed::Params kSmall{1, 8};

// An interrupted wipe ("12345678" in folder) that any job that runs finishes first.
void PlantInterruptedWipe(const std::string& home, const std::string& folder, const std::vector<unsigned char>& bytes) {
  // Writes the digit-named remnant and records it in the journal under home with its size and
  // identity, so the next job whose data folder is home treats it as an interrupted wipe.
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
    // The writer parameters are global, which is why the destructor sets them back to defaults.
    SetSealedWriterParamsForTests(kSmall);
    paths = CurrentWorkerPaths();
    paths.programFolder = dir.path();
    paths.programPath = dir.Join("tavro-program");
    // Home is the worker's data folder, the same place PlantInterruptedWipe records into, so
    // planted wipes are found by this worker.
    paths.dataFolder = home.path();
    EXPECT_TRUE(worker.Start(&owner, paths));
  }
  ~SealedJob() override { SetSealedWriterParamsForTests(sealed::Params{}); }

  JobRequest Request(int mode, const std::string& password, OutputFormat format) {
    JobRequest r;
    r.mode = mode;
    r.password = password;
    // With zero and rand off, no overwrite passes run.
    r.zero = r.rand = false;
    r.format = format;
    return r;
  }
  // Runs one job over target to its end; its completed flag.
  bool Run(const JobRequest& request, const std::string& target) {
    // The target is queued before StartJob, and the owner's lines are cleared so lines() then
    // holds only this job's output.
    worker.AddTarget(target);
    owner.Clear();
    EXPECT_TRUE(worker.StartJob(request));
    // jobs counts every job run by this fixture's worker, so the wait is for this job's
    // JobFinished; JobHandled follows before the next job.
    const bool done = owner.WaitJob(++jobs);
    worker.JobHandled();
    return done;
  }
  bool Contains(const std::string& key) {
    for (const std::string& line : owner.lines()) {
      // A key's looked-up text may sit anywhere inside a line, such as after a prefix.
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
      // The format line is expected as the second line the job logs.
      EXPECT_EQ(lines[1], LookupText(c.line));
    } else {
      EXPECT_FALSE(Contains("message_format_classic") || Contains("message_format_sealed"));
    }
    // Every file is removed so the next case starts from one plain file.
    for (const std::string& name : testkit::ListNames(dir.path())) platform::RemoveFile(dir.Join(name));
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
    // A case is skipped when the system code page turns its password into UTF-8 that CheckPassword
    // accepts; the empty password is never skipped.
    if (*c.password && platform::SystemToUtf8(c.password, &utf8) &&
        sealed::CheckPassword(utf8) == sealed::Verdict::Ok) {
      continue;  // this system's code page makes it a valid password
    }
    testkit::WriteAll(dir.Join("plain.txt"), bytes);
    // A planted wipe shows that the refusal comes before interrupted wipes are finished, since the
    // remnant must survive.
    PlantInterruptedWipe(home.path(), dir.path(), bytes);
    for (int mode : {Encryption, Cryption}) {
      Run(Request(mode, c.password, OutputFormat::Sealed), dir.path());
      // Exactly one error line, the generic error text joined to the reason, for each mode that
      // may encipher.
      EXPECT_EQ(owner.errors(), Lines({LookupText("error") + " : " + LookupText(c.key)}));
      EXPECT_TRUE(worker.progress.refused);
      // The refusal comes before any key derivation is announced.
      EXPECT_FALSE(Contains("message_sealed_key_derivation"));
      EXPECT_EQ(testkit::ListNames(dir.path()), Lines({"12345678", "plain.txt"}));
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("plain.txt")), bytes));
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("12345678")), bytes));
    }
    // A classic job under the same password runs (and finishes the wipe).
    EXPECT_TRUE(Run(Request(Encryption, c.password, OutputFormat::Classic), dir.Join("plain.txt")));
    EXPECT_TRUE(owner.errors().empty());
    EXPECT_FALSE(testkit::Exists(dir.Join("12345678")));
    for (const std::string& name : testkit::ListNames(dir.path())) platform::RemoveFile(dir.Join(name));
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
  // Held by shared pointer so its parameters can still be changed after the request takes it.
  auto key = std::make_shared<PasswordKey>(DerivePasswordKey(settings, "pässword"));
  ASSERT_EQ(key->verdict, sealed::Verdict::Ok);
  JobRequest given = Request(Cryption, "pässword", OutputFormat::Sealed);
  given.sealedKey = key;
  testkit::WriteAll(dir.Join("d"), "plain d");
  EXPECT_TRUE(Run(given, dir.path()));
  EXPECT_FALSE(Contains("message_sealed_key_derivation"));
  // The count reads 0 here after 1 before, so keyDerivations is per job.
  EXPECT_EQ(worker.progress.keyDerivations, 0u);
  // One at other parameters cannot serve: the job derives its own.
  key->params = sealed::Params{2, 8};
  testkit::WriteAll(dir.Join("e"), "plain e");
  // Only file e is targeted, and exactly one derivation is counted.
  EXPECT_TRUE(Run(given, dir.Join("e")));
  EXPECT_EQ(worker.progress.keyDerivations, 1u);
  // Classic jobs and deciphering derive nothing up front.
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
    // Fresh folders each round, so each has its own remnant and journal.
    testkit::TempDir files, journalHome;
    testkit::WriteAll(files.Join("plain.txt"), "plain");
    const auto bytes = testkit::PatternBytes(2000, 3);
    PlantInterruptedWipe(journalHome.path(), files.path(), bytes);
    // A second worker with its own owner and data folder, so its stop can be asked from that
    // owner's line callback.
    WorkerPaths ownPaths = paths;
    ownPaths.dataFolder = journalHome.path();
    CWorkerThread own;
    Owner o;
    o.onLine = [&](const std::string& line) {
      // Runs inside LogLine on the worker's thread, so the stop or quit is asked as soon as the
      // derivation is announced.
      if (line == LookupText("message_sealed_key_derivation")) quit ? own.RequestQuit() : own.RequestStop();
    };
    ASSERT_TRUE(own.Start(&o, ownPaths));
    own.AddTarget(files.Join("plain.txt"));
    ASSERT_TRUE(own.StartJob(Request(Encryption, "pw", OutputFormat::Sealed)));
    // WaitJob returns the completed flag, false for a stopped job.
    EXPECT_FALSE(o.WaitJob(1)) << "reported stopped";
    EXPECT_TRUE(own.progress.cutShort);
    EXPECT_FALSE(own.progress.refused);
    // The derivation still counts once: the stop takes effect only after it ends.
    EXPECT_EQ(own.progress.keyDerivations, 1u) << "the run ended before the stop was honoured";
    // No output file appeared and neither file was touched.
    EXPECT_EQ(testkit::ListNames(files.path()), Lines({"12345678", "plain.txt"}));
    EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(files.Join("12345678")), bytes)) << "the wipe waits too";
    EXPECT_EQ(testkit::ReadAll(files.Join("plain.txt")), (std::vector<unsigned char>{'p', 'l', 'a', 'i', 'n'}));
    EXPECT_TRUE(o.errors().empty());
    const Lines lines = o.lines();
    // The cancelled line must be second to last: exactly one line follows it.
    EXPECT_EQ(lines.end() - std::find(lines.begin(), lines.end(), LookupText("message_encryption_canceled")), 2)
        << "cut short, said before the closing line";
  }
}

}  // namespace
