// The wipe journal on POSIX: a file far larger than any journal (sparse, so
// that it costs no disk) is neither read nor written over; a journal that
// another run rewrote while this one held no lock is the one written to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "codec/file_codec.h"
#include "codec/wipe_journal.h"
#include "codec_testkit.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "testkit/temp_dir.h"

namespace {

TEST(WipeJournalPosix, AJournalTooLargeToBeOursIsNeitherReadNorWrittenOver) {
  testkit::TempDir home;
  const std::string path = home.Join(CWipeJournal::kFileName);
  for (const long long size : {64LL << 30, static_cast<long long>(CWipeJournal::kMaxSize) + 1}) {
    SCOPED_TRACE(size);
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    CWipeJournal journal;
    EXPECT_FALSE(journal.Open(home.path()));
    EXPECT_STREQ(journal.Trouble(), CWipeJournal::kTooLarge);
    size_t damaged = 0;
    EXPECT_TRUE(journal.Pending(&damaged).empty());
    journal.Close();
    platform::FileInfo info;
    ASSERT_TRUE(platform::LookupPath(path, &info));
    EXPECT_EQ(info.size, static_cast<uint64_t>(size));
  }
}

// A journal that ends in a line without end, however long (zeros after a
// power cut, or garbage), is read in time that grows with its length, not
// with its square: sixteen times as long takes some sixteen times as long
// (some two hundred and fifty times, were it quadratic; the bound leaves room
// for the page faults of a large buffer under the sanitizers). Once it ends, it
// counts as one damaged line, and the lines after it are read.
TEST(WipeJournalPosix, ALongLineWithoutEndIsReadInLinearTime) {
  testkit::TempDir home, data;
  const std::string path = home.Join(CWipeJournal::kFileName);
  auto zeros = [&](long long mebibytes) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, mebibytes << 20), 0);  // sparse: zeros that cost no disk
    close(fd);
  };
  auto read = [&](long long mebibytes) {
    zeros(mebibytes);
    CWipeJournal journal;
    EXPECT_TRUE(journal.Open(home.path()));
    const std::clock_t start = std::clock();  // this process's time, whatever else the machine runs
    size_t damaged = 0;
    EXPECT_TRUE(journal.Pending(&damaged).empty());
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(damaged, 0u);  // it may still be being written
    return seconds;
  };
  const double small = read(16), large = read(256);
  EXPECT_LT(large, 64 * small + 1.0) << small << " s for 16 MiB, " << large << " s for 256 MiB";

  testkit::WriteAll(data.Join("4242"), "after it");
  WipeEntry e;
  e.folder = data.path();
  e.name = "4242";
  e.size = 8;
  ASSERT_TRUE(platform::IdentityOf(e.Path(), &e.identity));
  zeros(3);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  journal.Share();
  EXPECT_TRUE(journal.Pending(nullptr).empty());
  ASSERT_TRUE(journal.Record(e));  // its leading line feed ends the long line
  size_t damaged = 0;
  const std::vector<WipeEntry> pending = journal.Pending(&damaged);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, "4242");
  EXPECT_EQ(damaged, 1u);
}

TEST(WipeJournalPosix, AJournalRewrittenWhileTheLockWasLetGoIsTheOneWrittenTo) {
  // Between its lock held alone and its shared one (Share), or before it
  // takes the lock alone at the end (Close), a run holds no lock: another
  // run may then rewrite the journal, a new file under the old name.
  testkit::TempDir home, data;
  testkit::WriteAll(data.Join("1111"), "one");
  testkit::WriteAll(data.Join("2222"), "two");
  WipeEntry theirs, ours;
  for (WipeEntry* e : {&theirs, &ours}) {
    e->folder = data.path();
    e->name = e == &theirs ? "1111" : "2222";
    e->size = 3;
    ASSERT_TRUE(platform::IdentityOf(e->Path(), &e->identity));
  }
  const std::string path = home.Join(CWipeJournal::kFileName);
  auto rewrite = [&](const std::string& text) {
    testkit::WriteAll(home.Join("other.new"), text);
    ASSERT_EQ(rename(home.Join("other.new").c_str(), path.c_str()), 0);
  };
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  rewrite(WipeJournalLine('+', theirs) + "\n");
  journal.Share();
  ASSERT_TRUE(journal.Record(ours));
  std::vector<WipeEntry> pending = journal.Pending(nullptr);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "1111");
  EXPECT_EQ(pending[1].name, "2222");
  {
    CWipeJournal next;  // a later run reads both from the file under the name
    ASSERT_TRUE(next.Open(home.path(), 0));
    EXPECT_EQ(next.Pending(nullptr).size(), 2u);
  }
  // At the end, the run rewrites what is there now, not what it read before.
  rewrite(WipeJournalLine('+', theirs) + "\n" + WipeJournalLine('+', ours) + "\n" + WipeJournalLine('-', ours) + "\n");
  journal.Close();
  CWipeJournal last;
  ASSERT_TRUE(last.Open(home.path()));
  pending = last.Pending(nullptr);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, "1111");
}

// A digit file that cannot be opened now (made immutable) is not skipped in
// silence: its entry waits, said once per job, and the wipe ends once it can.
TEST(WipeJournalPosix, AnInterruptedWipeWhoseFileCannotBeOpenedWaits) {
  testkit::TempDir home, data;
  const std::string path = data.Join("31415");
  testkit::WriteAll(path, "plain bytes");
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  const bool immutable =
      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  if (!immutable) GTEST_SKIP() << "needs a file system and the right to make a file immutable";
  WipeEntry e;
  e.folder = data.path();
  e.name = "31415";
  e.size = 11;
  ASSERT_TRUE(platform::IdentityOf(path, &e.identity));
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    ASSERT_TRUE(crashed.Record(e));
  }
  codectest::LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {codectest::MessageLine("message_wipes_waiting (1)", data.path()), Message}}));
  EXPECT_EQ(journal.Pending(nullptr).size(), 1u);
  journal.Close();
  const int again = open(path.c_str(), O_RDONLY);
  flags &= ~FS_IMMUTABLE_FL;
  ASSERT_EQ(ioctl(again, FS_IOC_SETFLAGS, &flags), 0);
  close(again);
  log.Clear();
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{codectest::MessageLine("message_wipe_finished", path), Message}}));
}

// An interrupted wipe whose path is longer than the system takes in one
// piece (a deep folder, a long name: the codec reaches it through its
// folder) is finished, not taken for gone and dropped.
TEST(WipeJournalPosix, AnInterruptedWipeBeyondThePathLimitIsFinished) {
  testkit::TempDir home, data;
  std::string folder = data.path();
  std::vector<std::string> made;
  while (folder.size() < 3900) {
    folder += "/" + std::string(std::min<size_t>(200, 3950 - folder.size()), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder.size();
    made.push_back(folder);
  }
  WipeEntry e;
  e.folder = folder;
  e.name = std::string(255, '7');
  e.size = 11;
  ASSERT_GT(e.Path().size(), static_cast<size_t>(PATH_MAX));
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  const int fd = openat(dir, e.name.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "plain bytes", 11), 11);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  e.identity.volume = st.st_dev;
  e.identity.index = st.st_ino;
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    ASSERT_TRUE(crashed.Record(e));
  }
  codectest::LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {codectest::MessageLine("message_wipe_finished", e.Path()), Message}}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
  const bool gone = fstatat(dir, e.name.c_str(), &st, 0) != 0;
  EXPECT_TRUE(gone);
  if (!gone) unlinkat(dir, e.name.c_str(), 0);
  close(dir);
  for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
}

}  // namespace
