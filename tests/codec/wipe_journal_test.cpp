// The wipe journal on real files: its lines, pending and finished entries,
// two runs at once, and the recovery at the start of a job.
#include "codec/wipe_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "codec/file_codec.h"
#include "codec/random.h"
#include "codec_testkit.h"
#include "platform/file.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "testkit/temp_dir.h"

namespace {

using codectest::FileOps;
using codectest::LogRecorder;
using codectest::MessageLine;
using platform::FileOp;
using testkit::ListNames;
using testkit::ReadAll;
using testkit::TempDir;
using testkit::WriteAll;

WipeEntry EntryFor(const std::string& folder, const std::string& name) {
  WipeEntry e;
  e.folder = folder;
  e.name = name;
  const std::string path = e.Path();
  EXPECT_TRUE(platform::IdentityOf(path, &e.identity)) << path;
  platform::FileInfo info;
  EXPECT_TRUE(platform::LookupPath(path, &info));
  e.size = info.size;
  return e;
}

std::string Text(const std::string& path) {
  const auto bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(WipeJournalLines, ReadBackWholeAndDamageIsSeen) {
  WipeEntry e;
  e.folder = std::string("/odd folder/100%/new\nline/\xC3\xA9t\xC3\xA9");
  e.name = "0123456789";
  e.identity.volume = 0x803;
  e.identity.index = 0xFFFFFFFFFFFFFFFFull;
  e.size = 12345678901ull;
  const std::string line = WipeJournalLine('+', e);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  char kind = 0;
  WipeEntry back;
  ASSERT_TRUE(ReadWipeJournalLine(line, &kind, &back)) << line;
  EXPECT_EQ(kind, '+');
  EXPECT_EQ(back.folder, e.folder);
  EXPECT_EQ(back.name, e.name);
  EXPECT_EQ(back.identity, e.identity);
  EXPECT_EQ(back.size, e.size);
  ASSERT_TRUE(ReadWipeJournalLine(WipeJournalLine('-', e), &kind, &back));
  EXPECT_EQ(kind, '-');

  WipeEntry notDigits = e;
  notDigits.name = "passwd";
  std::string altered = line;
  altered[5] = altered[5] == '0' ? '1' : '0';
  const std::string damaged[] = {
      "",
      line.substr(0, line.size() - 1),  // torn
      line.substr(0, 40),               // torn early
      altered,                          // a changed byte
      line + " extra",                  // a field too many
      "x" + line.substr(1),             // an unknown kind
      WipeJournalLine('+', notDigits),  // only digit names are ever recorded
      std::string(line.size(), '\0'),   // zeros after a power cut
  };
  for (const std::string& d : damaged) EXPECT_FALSE(ReadWipeJournalLine(d, &kind, &back)) << d;
}

TEST(WipeJournal, EntriesPendUntilFinishedAndOnlyARunAloneRewritesTheFile) {
  TempDir home, data;
  for (const char* name : {"111", "222", "333"}) WriteAll(data.Join(name), name);
  const WipeEntry a = EntryFor(data.path(), "111"), b = EntryFor(data.path(), "222"), c = EntryFor(data.path(), "333");

  CWipeJournal first;
  ASSERT_TRUE(first.Open(home.path()));
  EXPECT_TRUE(first.Alone());
  first.Share();
  EXPECT_FALSE(first.Alone());
  ASSERT_TRUE(first.Record(a));
  ASSERT_TRUE(first.Record(b));
  ASSERT_TRUE(first.Record(c));
  first.Finish(b);
  // A crash of some other run left half a line, and a line was damaged.
  {
    platform::File raw;
    ASSERT_TRUE(raw.OpenForAppend(first.Path()));
    ASSERT_TRUE(raw.Write("\n+ 0000 garbage", 15));
  }

  CWipeJournal second;  // another run, while the first is busy
  ASSERT_TRUE(second.Open(home.path(), 1000));
  EXPECT_FALSE(second.Alone());
  size_t damaged = 0;
  std::vector<WipeEntry> pending = second.Pending(&damaged);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "111");
  EXPECT_EQ(pending[1].name, "333");
  EXPECT_EQ(damaged, 0u);  // the torn line has no end yet: it may still be being written
  EXPECT_TRUE(second.Names(a.Path(), a.identity));
  EXPECT_TRUE(second.Names(c.Path(), platform::FileIdentity()));  // by path where the identity is not known
  EXPECT_FALSE(second.Names(b.Path(), b.identity));
  EXPECT_TRUE(second.Names(a.Path(), b.identity));           // the same path, another file: kept out all the same
  EXPECT_FALSE(second.Names(data.Join("999"), a.identity));  // another digit name
  EXPECT_TRUE(second.Names(second.Path(), platform::FileIdentity()));
  EXPECT_FALSE(second.Compact());  // not alone
  // Lines appended by the other run are seen at the next look.
  first.Finish(c);
  EXPECT_FALSE(second.Names(c.Path(), c.identity));
  second.Close();

  const std::string before = Text(first.Path());
  first.Close();  // alone at the end: rewritten with the pending entry alone
  EXPECT_NE(Text(home.Join(CWipeJournal::kFileName)), before);
  CWipeJournal third;
  ASSERT_TRUE(third.Open(home.path()));
  EXPECT_TRUE(third.Alone());
  pending = third.Pending(&damaged);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, "111");
  EXPECT_EQ(damaged, 0u);
  EXPECT_EQ(Text(third.Path()), WipeJournalLine('+', a) + "\n");
  EXPECT_EQ(ListNames(home.path()), (std::vector<std::string>{CWipeJournal::kLockName, CWipeJournal::kFileName}));
}

TEST(WipeRecovery, FinishesWhatACrashLeftAndTouchesNothingElse) {
  TempDir home, data, elsewhere;
  const auto bytes = testkit::PatternBytes(3000, 1);
  for (const char* name : {"1000", "2000", "3000", "4000", "5000", "6000"}) WriteAll(data.Join(name), bytes);
  WriteAll(elsewhere.Join("other"), "another file");
  const WipeEntry interrupted = EntryFor(data.path(), "1000");
  WipeEntry otherFile = EntryFor(data.path(), "2000");
  otherFile.identity = EntryFor(elsewhere.path(), "other").identity;
  WipeEntry gone = EntryFor(data.path(), "3000");
  EXPECT_TRUE(platform::RemoveFile(gone.Path()));
  const WipeEntry live = EntryFor(data.path(), "4000");
  WipeEntry otherSize = EntryFor(data.path(), "5000");
  otherSize.size += 8;
  const WipeEntry linked = EntryFor(data.path(), "6000");
  std::filesystem::create_hard_link(linked.Path(), elsewhere.Join("backup"));
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    crashed.Share();
    for (const WipeEntry& e : {interrupted, otherFile, gone, live, otherSize, linked}) ASSERT_TRUE(crashed.Record(e));
    // Ends without its "-" lines, as a killed run leaves it (nothing was finished).
  }
  {
    platform::File raw;
    ASSERT_TRUE(raw.OpenForAppend(home.Join(CWipeJournal::kFileName)));
    ASSERT_TRUE(raw.Write("\ndamaged line\n", 14));
  }

  platform::File otherRun;  // a live wipe of another run holds its file
  ASSERT_TRUE(otherRun.OpenExisting(live.Path()));
  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  codec.zeroPass = 1;
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  std::vector<FileOps::Op> ops;
  {
    FileOps hook;
    codec.RecoverWipes(journal);
    ops = hook.Ops();
  }
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{
          {MessageLine("message_wipe_journal_damaged", journal.Path()), Message},
          {MessageLine("message_wipe_finished", interrupted.Path()), Message},
          {MessageLine("message_other_links", linked.Path()), Message},
          {codectest::ErrorLine("error_wipe_unrecognised (2)", otherFile.Path() + "; " + otherSize.Path()), Error}}));
  EXPECT_EQ(ListNames(data.path()), (std::vector<std::string>{"2000", "4000", "5000"}));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(data.Join("2000")), bytes));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(data.Join("5000")), bytes));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(elsewhere.Join("backup")),
                                 bytes));  // reached through its other name, never overwritten
  // The interrupted wipe got its pass before it went; nothing else was written to.
  std::vector<std::string> touched;
  for (const auto& o : ops)
    if ((o.op == FileOp::Write || o.op == FileOp::Remove) && o.path.rfind(home.path(), 0) != 0)
      touched.push_back(o.path);
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  EXPECT_EQ(touched, (std::vector<std::string>{interrupted.Path(), linked.Path()}));
  // Alone, the run dropped the finished and gone ones, and rewrote the journal;
  // the files it could not recognise stay named in it (kept out of every walk).
  const std::vector<WipeEntry> pending = journal.Pending(nullptr);
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].name, "2000");
  EXPECT_EQ(pending[1].name, "4000");
  EXPECT_EQ(pending[2].name, "5000");
  EXPECT_TRUE(journal.Names(otherFile.Path(), EntryFor(data.path(), "2000").identity));
  otherRun.Close();
}

// What recovery needs to know of an interrupted wipe travels in its line:
// the write time and size as read, the passes asked for, the pattern's seed.
// Lines of the older form still read (both passes, nothing else recorded).
TEST(WipeJournalLines, TheNewFieldsTravelAndOlderLinesStillRead) {
  WipeEntry e;
  e.folder = "/media/stick/docs";
  e.name = "12345";
  e.identity.volume = 0x821;
  e.identity.index = 77;
  e.size = 4096;
  e.writeStamp = 1700000000123456789LL;
  e.seed = 1700000001u;
  for (const auto& passes : {std::make_pair(false, false), {true, false}, {false, true}, {true, true}}) {
    e.zero = passes.first;
    e.random = passes.second;
    char kind = 0;
    WipeEntry back;
    ASSERT_TRUE(ReadWipeJournalLine(WipeJournalLine('+', e), &kind, &back));
    EXPECT_EQ(WipeJournalLine('+', back), WipeJournalLine('+', e));
    EXPECT_EQ(back.zero, e.zero);
    EXPECT_EQ(back.random, e.random);
    EXPECT_EQ(back.writeStamp, e.writeStamp);
    EXPECT_EQ(back.seed, e.seed);
  }
  // "+ volume index size folder name check", as the program wrote it before.
  const std::string body = "+ 0000000000000821 000000000000004d 4096 /media/stick/docs 12345";
  uint32_t check = 2166136261u;
  for (const char c : body) check = (check ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", check);
  char kind = 0;
  WipeEntry older;
  ASSERT_TRUE(ReadWipeJournalLine(body + " " + hex, &kind, &older));
  EXPECT_TRUE(older.zero && older.random);
  EXPECT_EQ(older.writeStamp, 0);
  EXPECT_EQ(older.seed, 0u);
  EXPECT_EQ(older.size, 4096u);
}

// A file of the same folder, digit name and size whose identity changed
// (FAT file systems make identities up at every mount) is the one recorded
// when its write time is the one read, or its first bytes are a pass's;
// otherwise it is kept out of every walk and said once per job. An entry
// whose folder cannot be reached waits, said once per job. None is dropped
// without a word.
TEST(WipeRecovery, IdentitiesMadeUpAnewAndFoldersNotThereLoseNothing) {
  TempDir home, data;
  const auto bytes = testkit::PatternBytes(3000, 7);
  auto recorded = [&](const std::string& name) {
    WriteAll(data.Join(name), bytes);
    platform::FileTimes t;
    t.lastAccess = t.lastWrite = 1600000000;
    EXPECT_TRUE(platform::SetTimes(data.Join(name), t));
    WipeEntry e = EntryFor(data.path(), name);
    platform::FileInfo info;
    EXPECT_TRUE(platform::LookupPath(e.Path(), &info));
    e.writeStamp = info.writeStamp;
    e.zero = true;
    e.random = true;
    e.seed = 1600000007u;
    return e;
  };
  // The same bytes under a new identity, as a new mount would show it.
  auto anew = [&](const WipeEntry& e, const std::vector<unsigned char>& contents, int64_t time) {
    EXPECT_TRUE(platform::RemoveFile(e.Path()));
    WriteAll(e.Path(), contents);
    platform::FileTimes t;
    t.lastAccess = t.lastWrite = time;
    EXPECT_TRUE(platform::SetTimes(e.Path(), t));
    platform::FileIdentity now;
    EXPECT_TRUE(platform::IdentityOf(e.Path(), &now));
    EXPECT_NE(now, e.identity);
  };
  const WipeEntry beforeAnyPass = recorded("1001"), duringZeroPass = recorded("1002"),
                  duringRandomPass = recorded("1003"), notOurs = recorded("1004");
  WipeEntry unplugged = recorded("1005");
  // Another file keeps the recorded one's identity number from being reused.
  TempDir keep;
  for (const WipeEntry& e : {beforeAnyPass, duringZeroPass, duringRandomPass, notOurs}) {
    std::filesystem::create_hard_link(e.Path(), keep.Join(e.name));
  }
  anew(beforeAnyPass, bytes, 1600000000);  // no pass ran: its write time is the one read
  std::vector<unsigned char> zeroed(bytes), randomised(bytes);
  std::fill(zeroed.begin(), zeroed.begin() + 1000, 0);
  CRandom pattern(duringRandomPass.seed);  // the random pass: draws % 255 from its seed
  for (size_t i = 0; i < 1000; ++i) randomised[i] = static_cast<unsigned char>(pattern.Next() % 255);
  anew(duringZeroPass, zeroed, 1700000000);
  anew(duringRandomPass, randomised, 1700000000);
  anew(notOurs, testkit::PatternBytes(3000, 8), 1700000000);
  EXPECT_TRUE(platform::RemoveFile(unplugged.Path()));
  unplugged.folder = data.Join("not mounted");
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    crashed.Share();
    for (const WipeEntry& e : {beforeAnyPass, duringZeroPass, duringRandomPass, notOurs, unplugged}) {
      ASSERT_TRUE(crashed.Record(e));
    }
  }
  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_wipe_finished", beforeAnyPass.Path()), Message},
                             {MessageLine("message_wipe_finished", duringZeroPass.Path()), Message},
                             {MessageLine("message_wipe_finished", duringRandomPass.Path()), Message},
                             {MessageLine("message_wipes_waiting (1)", unplugged.folder), Message},
                             {codectest::ErrorLine("error_wipe_unrecognised (1)", notOurs.Path()), Error}}));
  EXPECT_EQ(ListNames(data.path()), std::vector<std::string>{"1004"});
  EXPECT_TRUE(testkit::SameBytes(ReadAll(notOurs.Path()), testkit::PatternBytes(3000, 8))) << "not ours: untouched";
  const std::vector<WipeEntry> pending = journal.Pending(nullptr);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].name, "1004");
  EXPECT_EQ(pending[1].folder, unplugged.folder);
  EXPECT_TRUE(journal.Names(notOurs.Path(), EntryFor(data.path(), "1004").identity)) << "kept out of every walk";
  journal.Close();

  // Every job says it again, until the file is renamed or the folder is back.
  log.Clear();
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines().size(), 2u);
  ASSERT_TRUE(platform::CreateFolders(unplugged.folder));
  WriteAll(unplugged.Path(), bytes);
  platform::FileTimes t;
  t.lastAccess = t.lastWrite = 1600000000;
  ASSERT_TRUE(platform::SetTimes(unplugged.Path(), t));
  ASSERT_EQ(rename(notOurs.Path().c_str(), data.Join("mine.txt").c_str()), 0);
  log.Clear();
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_wipe_finished", unplugged.Path()), Message}}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
}

// A file that keeps its identity and size but was written to after the
// crash (a program that held it open, in place) is no longer what was read:
// it is not wiped, but kept and said. One that a pass began on is finished.
TEST(WipeRecovery, AFileWrittenToAfterTheCrashIsNotWiped) {
  TempDir home, data;
  const auto bytes = testkit::PatternBytes(3000, 9);
  auto recorded = [&](const std::string& name) {
    WriteAll(data.Join(name), bytes);
    platform::FileTimes t;
    t.lastAccess = t.lastWrite = 1600000000;
    EXPECT_TRUE(platform::SetTimes(data.Join(name), t));
    WipeEntry e = EntryFor(data.path(), name);
    platform::FileInfo info;
    EXPECT_TRUE(platform::LookupPath(e.Path(), &info));
    e.writeStamp = info.writeStamp;
    return e;
  };
  // Written in place, its size kept: a new write time.
  auto writeInPlace = [&](const WipeEntry& e, const std::vector<unsigned char>& contents) {
    WriteAll(e.Path(), contents);
    platform::FileTimes t;
    t.lastAccess = t.lastWrite = 1700000000;
    EXPECT_TRUE(platform::SetTimes(e.Path(), t));
    platform::FileIdentity now;
    EXPECT_TRUE(platform::IdentityOf(e.Path(), &now));
    EXPECT_EQ(now, e.identity);
  };
  const WipeEntry changed = recorded("2001"), zeroPassBegun = recorded("2002");
  auto edited = bytes;
  edited[100] ^= 0xFF;
  writeInPlace(changed, edited);
  auto zeroed = bytes;
  std::fill(zeroed.begin(), zeroed.begin() + 1000, 0);
  writeInPlace(zeroPassBegun, zeroed);
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    ASSERT_TRUE(crashed.Record(changed));
    ASSERT_TRUE(crashed.Record(zeroPassBegun));
  }
  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_wipe_finished", zeroPassBegun.Path()), Message},
                             {codectest::ErrorLine("error_wipe_unrecognised (1)", changed.Path()), Error}}));
  EXPECT_EQ(ListNames(data.path()), std::vector<std::string>{"2001"});
  EXPECT_TRUE(ReadAll(changed.Path()) == edited);
  ASSERT_EQ(journal.Pending(nullptr).size(), 1u);
}

// The passes an interrupted wipe gets are the ones its job asked for, not
// the ones set now; and an entry goes only once the removal of its file is
// on the disk (its folder synced).
TEST(WipeRecovery, RecordedPassesRunAndEntriesGoOnlyOnceTheirRemovalIsDurable) {
  TempDir home, data;
  WriteAll(data.Join("2001"), testkit::PatternBytes(5000, 9));
  WipeEntry e = EntryFor(data.path(), "2001");
  e.zero = true;
  e.random = false;
  {
    CWipeJournal crashed;
    ASSERT_TRUE(crashed.Open(home.path()));
    ASSERT_TRUE(crashed.Record(e));
    crashed.Share();
  }
  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);  // passes off now
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  std::vector<FileOps::Op> ops;
  {
    // The folder is synced before the pass; after the removal it can no longer be.
    int syncs = 0;
    FileOps hook([&](FileOp op, const std::string& path, const std::string&) {
      return op == FileOp::SyncFolder && path == data.path() && ++syncs > 1;
    });
    codec.RecoverWipes(journal);
    ops = hook.Ops();
  }
  EXPECT_EQ(log.Lines(),
            (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_wipe_finished", e.Path()), Message}}));
  size_t writes = 0;
  for (const auto& o : ops) writes += o.op == FileOp::Write && o.path == e.Path();
  EXPECT_GE(writes, 1u) << "the zero pass it was recorded with ran";
  EXPECT_TRUE(ListNames(data.path()).empty());
  ASSERT_EQ(journal.Pending(nullptr).size(), 1u) << "kept: its removal may not be on the disk";
  journal.Close();
  // Synced now, when the journal is let go: dropped.
  ASSERT_TRUE(journal.Open(home.path()));
  log.Clear();
  codec.RecoverWipes(journal);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(journal.Pending(nullptr).empty());
}

// A job keeps the journal small as it goes, whenever no other run is about;
// and a journal of many interrupted wipes is recovered in time that grows
// with their number, not with its square.
TEST(WipeJournal, StaysSmallWhileAJobGoesAndRecoveryIsLinear) {
  TempDir home, data;
  WriteAll(data.Join("1"), "x");
  WipeEntry e = EntryFor(data.path(), "1");
  auto size = [&] {
    platform::FileInfo info;
    return platform::LookupPath(home.Join(CWipeJournal::kFileName), &info) ? info.size : 0;
  };
  CWipeJournal job;
  ASSERT_TRUE(job.Open(home.path()));
  job.Share();
  job.SetTidyAfter(4096);
  auto wipes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      e.name = std::to_string(100000 + i);
      ASSERT_TRUE(job.Record(e));
      job.Finish(e);
    }
  };
  {
    CWipeJournal other;  // another run about: nothing is dropped under it
    ASSERT_TRUE(other.Open(home.path(), 1000));
    wipes(200);
    EXPECT_GT(size(), 200u * 100);
  }
  wipes(200);
  EXPECT_LT(size(), 8192u) << "tidied once alone";
  EXPECT_TRUE(job.Pending(nullptr).empty());
  job.Close();

  // Interrupted wipes by the ten thousand, their files long gone: twice as
  // many take about twice as long (four times, were it quadratic).
  auto recover = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      e.name = std::to_string(1000000 + i);
      text += WipeJournalLine('+', e) + "\n";
    }
    WriteAll(home.Join(CWipeJournal::kFileName), text);
    CFileCodec codec;
    CWipeJournal journal;
    EXPECT_TRUE(journal.Open(home.path()));
    // Processor time, not wall time: other work on the machine does not count.
    const std::clock_t start = std::clock();
    codec.RecoverWipes(journal);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_TRUE(journal.Pending(nullptr).empty());
    return seconds;
  };
  // The best of three of each, against a machine busy with other work.
  double once = 1e9, twice = 1e9;
  for (int round = 0; round < 3; ++round) {
    once = std::min(once, recover(20000));
    twice = std::min(twice, recover(40000));
  }
  EXPECT_LT(twice, 3 * once + 0.2) << once << " s for 20,000 entries, " << twice << " s for 40,000";
}

TEST(WipeRecovery, AJournalOfGarbageIsSaidOnceNotLineByLine) {
  TempDir home;
  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += "x\n";
  WriteAll(home.Join(CWipeJournal::kFileName), garbage);
  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path()));
  codec.RecoverWipes(journal);
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_wipe_journal_damaged (100000)", journal.Path()), Message}}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
  EXPECT_EQ(Text(journal.Path()), "");  // dropped, by the run alone
}

TEST(WipeRecovery, BesideAnotherRunOnlyFinishedWipesAreDropped) {
  TempDir home, data;
  WriteAll(data.Join("7000"), "left by a crash");
  WriteAll(data.Join("8000"), "about to be renamed by a live run");
  const WipeEntry orphan = EntryFor(data.path(), "7000");
  WipeEntry notYet = EntryFor(data.path(), "8000");
  EXPECT_TRUE(platform::RemoveFile(data.Join("8000")));  // its rename is still to come
  CWipeJournal live;
  ASSERT_TRUE(live.Open(home.path()));
  live.Share();
  ASSERT_TRUE(live.Record(orphan));
  ASSERT_TRUE(live.Record(notYet));

  LogRecorder log;
  CFileCodec codec;
  codec.SetLogSink(&log);
  CWipeJournal journal;
  ASSERT_TRUE(journal.Open(home.path(), 1000));
  ASSERT_FALSE(journal.Alone());
  codec.RecoverWipes(journal);
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_wipe_finished", orphan.Path()), Message}}));
  const std::vector<WipeEntry> pending = journal.Pending(nullptr);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].name, "8000");
}

}  // namespace
