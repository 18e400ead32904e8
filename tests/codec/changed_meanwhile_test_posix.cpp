// Other programs at work while the codec runs (POSIX, where they can write to
// a file the codec holds, link it, or put files in its folder): every file
// ends as it was, or as an output that deciphers to it, never both lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "codec/file_codec.h"
#include "codec/wipe_journal.h"
#include "codec_testkit.h"
#include "sealed_testkit.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "testkit/temp_dir.h"

namespace {

using codectest::ErrorLine;
using codectest::FileOps;
using codectest::LogRecorder;
using codectest::MessageLine;
using platform::FileOp;
using testkit::ListNames;
using testkit::ReadAll;
using testkit::TempDir;
using testkit::WriteAll;
using Lines = std::vector<std::pair<std::string, LogKind>>;

constexpr const char* kPassword = "meanwhile";

using testkit::IsDigitName;

// Runs the action at the codec's events of one kind (or every kind), as often as they come.
class At : public ICodecObserver {
 public:
  using Action = std::function<void(const std::string& path)>;
  At(Event event, Action act) : event_(event), act_(std::move(act)) {}
  void OnCodecEvent(Event event, const std::string& path, platform::File*) override {
    if (event == event_ && act_) act_(path);
  }

 private:
  Event event_;
  Action act_;
};

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Appends and gives the file back its write time to the nanosecond: only its size tells.
void AppendKeepingTheTime(const std::string& path, const std::string& text) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  Append(path, text);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Meanwhile : public codectest::CodecFixture {
 protected:
  Meanwhile() : CodecFixture(kPassword) { UseJournal(); }
  std::vector<std::string> DigitFiles() {
    std::vector<std::string> found;
    for (const auto& n : ListNames(dir.path()))
      if (IsDigitName(n)) found.push_back(n);
    return found;
  }
};

// A file read, enciphered and waiting for its wipe is judged against what was
// read, at every step up to its first overwrite: while an earlier file's
// passes run, just before its digit rename, and while it waits; a file that
// only grew (its write time given back) is caught by its size.
TEST_F(Meanwhile, AFileChangedAfterItWasReadIsNeverWiped) {
  const auto bytes = testkit::PatternBytes(1000, 1);
  enum When { DuringEarlierPasses, JustBeforeDigitRename, WhileWaiting };
  for (const When when : {DuringEarlierPasses, JustBeforeDigitRename, WhileWaiting}) {
    for (const bool keepTime : {false, true}) {
      SCOPED_TRACE(std::to_string(when) + (keepTime ? " time kept" : ""));
      log.Clear();
      const std::string a = dir.Join("a.txt"), b = dir.Join("b.txt");
      WriteAll(a, bytes);
      WriteAll(b, bytes);
      auto change = [&](const std::string& path) {
        if (keepTime) {
          AppendKeepingTheTime(path, "27 bytes from a background!");
        } else {
          Append(path, "27 bytes from a background!");
        }
      };
      codec.SetDeferWipes(true);
      codec.zeroPass = 1;
      codec.EncryptFile(a, dir.Join("A.cpy"));
      ASSERT_EQ(DigitFiles().size(), 1u);
      // b is read and placed; a's passes run in b's folder sync.
      At duringPasses(ICodecObserver::ZeroPassDone, [&](const std::string&) {
        if (when == DuringEarlierPasses) change(b);
      });
      FileOps beforeRename([&](FileOp op, const std::string& from, const std::string& to) {
        if (when == JustBeforeDigitRename && op == FileOp::Rename && from == b && IsDigitName(to)) {
          change(b);
        }
        return false;
      });
      codec.SetObserver(&duringPasses);
      codec.EncryptFile(b, dir.Join("B.cpy"));
      codec.SetObserver(nullptr);
      if (when == WhileWaiting) {
        ASSERT_EQ(DigitFiles().size(), 1u);
        change(dir.Join(DigitFiles()[0]));
      }
      codec.FinishPendingWipe();
      EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_changed", b), Error}}));
      EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"A.cpy", "b.txt"})) << "b kept, its stale output gone";
      EXPECT_EQ(ReadAll(b).size(), bytes.size() + 27);
      EXPECT_TRUE(journal.Pending(nullptr).empty());
      EXPECT_TRUE(platform::RemoveFile(b));
      EXPECT_TRUE(platform::RemoveFile(dir.Join("A.cpy")));
    }
  }
  // Without deferred wipes, and without passes: a file that grew with its time kept is kept.
  for (const bool passes : {false, true}) {
    log.Clear();
    const std::string c = dir.Join("c.txt");
    WriteAll(c, bytes);
    codec.SetDeferWipes(false);
    codec.zeroPass = passes;
    At placed(ICodecObserver::OutputPlaced, [&](const std::string&) { AppendKeepingTheTime(c, "more"); });
    codec.SetObserver(&placed);
    codec.EncryptFile(c, dir.Join("C.cpy"));
    codec.SetObserver(nullptr);
    EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_changed", c), Error}}));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"c.txt"});
    EXPECT_TRUE(platform::RemoveFile(c));
  }
}

// A waiting file written to in place (same size) while a new file took its
// own name: it cannot get its name back, its output is gone, so it is the
// only copy of its contents. It stays under its digit name, out of the
// journal: no later run wipes it.
TEST_F(Meanwhile, AChangedFileThatCannotGetItsNameBackIsNeverWipedLater) {
  const auto bytes = testkit::PatternBytes(1000, 6);
  const std::string a = dir.Join("a.txt"), b = dir.Join("b.txt");
  WriteAll(a, bytes);
  WriteAll(b, bytes);
  codec.SetDeferWipes(true);
  codec.zeroPass = 1;
  codec.EncryptFile(a, dir.Join("A.cpy"));
  ASSERT_EQ(DigitFiles().size(), 1u);
  const std::string digits = dir.Join(DigitFiles()[0]);
  const int fd = open(digits.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "changed", 7, 10), 7);
  close(fd);
  auto changed = ReadAll(digits);
  WriteAll(a, "a new file under the old name");
  codec.EncryptFile(b, dir.Join("B.cpy"));  // its folder sync lets a's wipe go on
  codec.FinishPendingWipe();
  EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_changed", digits), Error}}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
  journal.Close();

  log.Clear();
  CWipeJournal next;  // the next job
  ASSERT_TRUE(next.Open(journalDir.path()));
  codec.RecoverWipes(next);
  EXPECT_EQ(log.Lines(), Lines{});
  ASSERT_TRUE(testkit::Exists(digits));
  EXPECT_TRUE(ReadAll(digits) == changed);
}

// A source written to while its output takes its final name. Enciphering:
// the output, which holds what the file was, goes again and the file stays
// as it now is, also when the output's folder cannot be synced. Deciphering:
// the deciphered output goes again; when its folder cannot be synced both
// stay, and that is said.
TEST_F(Meanwhile, ASourceChangedAsItsOutputIsPlacedIsJudgedBeforeTheSync) {
  const auto bytes = testkit::PatternBytes(3000, 9);
  const std::string plain = dir.Join("q.txt"), cpy = dir.Join("q.cpy");
  const struct {
    bool decipher, syncRefused;
    const char* key;
    std::vector<std::string> left;
  } cases[] = {
      {false, false, "error_file_changed", {"q.txt"}},
      {false, true, "error_file_changed", {"q.txt"}},
      {true, false, "error_file_changed", {"q.cpy"}},
      {true, true, "error_folder_sync", {"q.cpy", "q.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.decipher ? "deciphering" : "enciphering") + (c.syncRefused ? ", sync refused" : ""));
    log.Clear();
    const std::string source = c.decipher ? cpy : plain;
    WriteAll(source, c.decipher ? codectest::Expected(kPassword, "q.txt", bytes) : bytes);
    auto changed = ReadAll(source);
    changed.insert(changed.end(), {'m', 'o', 'r', 'e'});
    bool placing = false;
    {
      FileOps ops([&](FileOp op, const std::string& from, const std::string&) {
        if (op == FileOp::Rename && IsWorkFileName(platform::NameOf(from))) {
          Append(source, "more");
          placing = true;
        }
        return placing && c.syncRefused && op == FileOp::SyncFolder;
      });
      if (c.decipher) {
        codec.DecryptFile(cpy);
      } else {
        codec.EncryptFile(plain, cpy);
      }
    }
    EXPECT_EQ(log.Lines(), (Lines{{ErrorLine(c.key, source), Error}}));
    EXPECT_EQ(ListNames(dir.path()), c.left);
    EXPECT_TRUE(testkit::SameBytes(ReadAll(source), changed));
    for (const auto& n : ListNames(dir.path())) EXPECT_TRUE(platform::RemoveFile(dir.Join(n)));
  }
}

// An enciphered file overwritten in place while it is deciphered (a copy
// over it) stays as it now is; no output of its older self is left.
TEST_F(Meanwhile, AnEncipheredFileChangedWhileDecipheredStays) {
  // The newer one is longer: every read still finds bytes where the older one had them.
  const auto older = codectest::Expected(kPassword, "x.dat", testkit::PatternBytes(1048576 + 5, 2));
  const auto newer = codectest::Expected(kPassword, "x.dat", testkit::PatternBytes(3 * 1048576 + 3, 3));
  const std::string cpy = dir.Join("x.cpy");
  auto copyOver = [&] {
    std::ofstream out(cpy, std::ios::binary | std::ios::in | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(newer.data()), static_cast<std::streamsize>(newer.size()));
  };
  for (const ICodecObserver::Event when : {ICodecObserver::BodyChunkDone, ICodecObserver::OutputPlaced}) {
    for (const bool verify : {false, true}) {
      SCOPED_TRACE(std::to_string(when) + (verify ? " verify" : ""));
      log.Clear();
      WriteAll(cpy, older);
      bool done = false;
      At copy(when, [&](const std::string&) {
        if (!done) copyOver();
        done = true;
      });
      codec.verify = verify;
      codec.SetObserver(&copy);
      codec.DecryptFile(cpy);
      codec.SetObserver(nullptr);
      EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_changed", cpy), Error}}));
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"x.cpy"});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(cpy), newer));
    }
  }
}

// The same for a sealed file: grown (its time given back), cut short, or
// replaced by another sealed file while its chunks are read; nothing placed.
TEST_F(Meanwhile, ASealedFileChangedWhileDecipheredStays) {
  sealed::CMasterKeys keys(kPassword);
  codec.SetSealedKeys(&keys);
  const auto older = sealedtest::Seal(keys, "x.dat", testkit::PatternBytes(1048576 + 5, 2), 1);
  const auto newer = sealedtest::Seal(keys, "x.dat", testkit::PatternBytes(3 * 1048576 + 3, 3), 2);
  const std::string cpy = dir.Join("x.cpy");
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"grown", [&] { AppendKeepingTheTime(cpy, std::string(65552, 'z')); }},
      {"cut", [&] { ASSERT_EQ(truncate(cpy.c_str(), 1140), 0); }},
      {"replaced", [&] { WriteAll(cpy, newer); }},
  };
  for (const auto& c : changes) {
    for (const ICodecObserver::Event when : {ICodecObserver::BodyChunkDone, ICodecObserver::OutputPlaced}) {
      for (const bool verify : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(when) + (verify ? " verify" : ""));
        log.Clear();
        WriteAll(cpy, older);
        bool done = false;
        At change(when, [&](const std::string&) {
          if (!done) c.change();
          done = true;
        });
        codec.verify = verify;
        codec.SetObserver(&change);
        codec.DecryptFile(cpy);
        codec.SetObserver(nullptr);
        EXPECT_TRUE(done);
        EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_changed", cpy), Error}}));
        EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"x.cpy"});
      }
    }
  }
  codec.SetSealedKeys(nullptr);
}

// A hard link made to a file waiting for its passes (a backup or snapshot
// tool): the link keeps the contents, only the digit name goes.
TEST_F(Meanwhile, AWaitingFileLinkedElsewhereIsNotOverwritten) {
  const auto bytes = testkit::PatternBytes(5000, 4);
  const std::string a = dir.Join("a.txt"), b = dir.Join("b.txt"), backup = journalDir.Join("backup");
  WriteAll(a, bytes);
  WriteAll(b, bytes);
  codec.SetDeferWipes(true);
  codec.zeroPass = 1;
  codec.randomPass = 1;
  codec.EncryptFile(a, dir.Join("A.cpy"));
  ASSERT_EQ(DigitFiles().size(), 1u);
  ASSERT_EQ(link(dir.Join(DigitFiles()[0]).c_str(), backup.c_str()), 0);
  codec.EncryptFile(b, dir.Join("B.cpy"));  // its folder sync lets a's wipe go on
  EXPECT_EQ(log.Lines(), (Lines{{MessageLine("message_other_links", a), Message}}));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(backup), bytes));
  codec.FinishPendingWipe();
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"A.cpy", "B.cpy"}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
}

// A file waiting for its passes moved away by another program (renamed, as
// a tool that tidies a folder does): its digit name no longer leads to it,
// and the passes are for that name only. The file under its new name is not
// overwritten, and its wipe is over.
TEST_F(Meanwhile, AWaitingFileMovedAwayIsNotOverwritten) {
  const auto bytes = testkit::PatternBytes(5000, 8);
  const std::string a = dir.Join("a.txt"), b = dir.Join("b.txt"), moved = dir.Join("moved.txt");
  WriteAll(a, bytes);
  WriteAll(b, bytes);
  codec.SetDeferWipes(true);
  codec.zeroPass = 1;
  codec.randomPass = 1;
  codec.EncryptFile(a, dir.Join("A.cpy"));
  ASSERT_EQ(DigitFiles().size(), 1u);
  const std::string digits = dir.Join(DigitFiles()[0]);
  ASSERT_EQ(rename(digits.c_str(), moved.c_str()), 0);
  codec.EncryptFile(b, dir.Join("B.cpy"));  // its folder sync lets a's wipe go on
  codec.FinishPendingWipe();
  EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_replaced", digits), Error}}));
  EXPECT_TRUE(ReadAll(moved) == bytes);
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"A.cpy", "B.cpy", "moved.txt"}));
  EXPECT_TRUE(journal.Pending(nullptr).empty());
}

// Another program puts a file of its own in the work file's place just
// before the rename: its file then holds the final name, and the source is
// not touched.
TEST_F(Meanwhile, AFileSlippedInForTheWorkFileKeepsTheSource) {
  const auto bytes = testkit::PatternBytes(4000, 5);
  const std::string plain = dir.Join("p.txt"), cpy = dir.Join("p.cpy");
  auto slipIn = [&](FileOp op, const std::string& from, const std::string&) {
    if (op == FileOp::Rename && IsWorkFileName(from.substr(from.rfind('/') + 1))) {
      unlink(from.c_str());
      WriteAll(from, "not the output");
    }
    return false;
  };
  for (const bool decipher : {false, true}) {
    SCOPED_TRACE(decipher ? "deciphering" : "enciphering");
    log.Clear();
    const std::string source = decipher ? cpy : plain;
    const std::string output = decipher ? plain : dir.Join("P.cpy");
    if (decipher) {
      WriteAll(cpy, codectest::Expected(kPassword, "p.txt", bytes));
    } else {
      WriteAll(plain, bytes);
    }
    const auto before = ReadAll(source);
    {
      FileOps ops(slipIn);
      codec.zeroPass = 1;
      if (decipher) {
        codec.DecryptFile(cpy);
      } else {
        codec.EncryptFile(plain, output);
      }
    }
    EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_replaced", output), Error}}));
    EXPECT_TRUE(testkit::SameBytes(ReadAll(source), before));
    EXPECT_TRUE(platform::RemoveFile(output));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{source.substr(source.rfind('/') + 1)});
    EXPECT_TRUE(platform::RemoveFile(source));
  }
}

// The source's folder renamed and a link put in its place once the source is
// open: the output is still made beside the source, in the folder it was
// opened in, never in the folder the link leads to.
TEST_F(Meanwhile, AFolderSwappedForALinkGetsNoOutputInTheFolderItLeadsTo) {
  const auto bytes = testkit::PatternBytes(3000, 7);
  const std::string sub = dir.Join("sub"), moved = dir.Join("moved"), elsewhere = journalDir.Join("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  for (const bool decipher : {false, true}) {
    SCOPED_TRACE(decipher ? "deciphering" : "enciphering");
    log.Clear();
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    const std::string source = sub + (decipher ? "/s.cpy" : "/s.txt");
    if (decipher) {
      WriteAll(source, codectest::Expected(kPassword, "s.txt", bytes));
    } else {
      WriteAll(source, bytes);
    }
    platform::FileIdentity listed;
    ASSERT_TRUE(platform::IdentityOf(source, &listed));
    bool swapped = false;
    FileOps swap([&](FileOp op, const std::string& path, const std::string&) {
      if (!swapped && op == FileOp::Create && IsWorkFileName(path.substr(path.rfind('/') + 1))) {
        swapped = rename(sub.c_str(), moved.c_str()) == 0 && symlink(elsewhere.c_str(), sub.c_str()) == 0;
      }
      return false;
    });
    codec.zeroPass = 1;
    if (decipher) {
      codec.DecryptFile(source, listed);
    } else {
      codec.EncryptFile(source, sub + "/S.cpy", listed);
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(log.Lines(), Lines{});
    EXPECT_EQ(ListNames(elsewhere), std::vector<std::string>{}) << "nothing made through the link";
    EXPECT_EQ(ListNames(moved), std::vector<std::string>{decipher ? "s.txt" : "S.cpy"});
    EXPECT_TRUE(ReadAll(moved + (decipher ? "/s.txt" : "/S.cpy")) ==
                (decipher ? bytes : codectest::Expected(kPassword, "s.txt", bytes)));
    for (const auto& n : ListNames(moved)) EXPECT_TRUE(platform::RemoveFile(moved + "/" + n));
    for (const auto& n : ListNames(elsewhere)) EXPECT_TRUE(platform::RemoveFile(elsewhere + "/" + n));
    ASSERT_EQ(rmdir(moved.c_str()), 0);
    ASSERT_EQ(unlink(sub.c_str()), 0);
  }
}

// The codec never changes the mode of a file other than the one the walk
// listed, not even for a moment: a name swapped for a link to another file
// (here a hard link, which no O_NOFOLLOW refuses) is looked at first.
TEST_F(Meanwhile, AReadOnlyFileSwappedForAnotherIsNeverChmodded) {
  const std::string plain = dir.Join("ro.txt"), victim = journalDir.Join("shadow");
  WriteAll(plain, "read-only plain file");
  WriteAll(victim, "not to be touched");
  ASSERT_EQ(chmod(plain.c_str(), 0444), 0);
  ASSERT_EQ(chmod(victim.c_str(), 0400), 0);
  platform::FileIdentity listed;
  ASSERT_TRUE(platform::IdentityOf(plain, &listed));
  // Swapped after the walk listed it.
  ASSERT_EQ(unlink(plain.c_str()), 0);
  ASSERT_EQ(link(victim.c_str(), plain.c_str()), 0);
  struct stat before, after;
  ASSERT_EQ(stat(victim.c_str(), &before), 0);
  codec.writeReadOnly = 1;
  codec.EncryptFile(plain, dir.Join("r.cpy"), listed);
  ASSERT_EQ(stat(victim.c_str(), &after), 0);
  EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_file_replaced", plain), Error}}));
  EXPECT_EQ(after.st_mode & 07777, 0400u);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "its mode was changed and put back";
}

// Verify's read-back from a file system that keeps its pages in memory proves
// less: said once per job and file system.
TEST_F(Meanwhile, AReadBackFromACacheIsSaidOncePerJob) {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994) GTEST_SKIP() << "needs a tmpfs at /dev/shm";
  char pattern[] = "/dev/shm/tavro-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string shm = pattern;
  codec.verify = 1;
  for (int job = 0; job < 2; ++job) {
    log.Clear();
    codec.BeginJob();
    for (const char* name : {"1.txt", "2.txt"}) {
      WriteAll(shm + "/" + name, "in memory");
      codec.EncryptFile(shm + "/" + name, shm + "/" + name + ".cpy");
    }
    struct statfs tmp;
    if (statfs(dir.path().c_str(), &tmp) == 0 && tmp.f_type != 0x01021994) {
      WriteAll(dir.Join("disk.txt"), "on a disk");  // and nothing said of it
      codec.EncryptFile(dir.Join("disk.txt"), dir.Join("disk.cpy"));
      EXPECT_TRUE(platform::RemoveFile(dir.Join("disk.cpy")));
    }
    EXPECT_EQ(log.Lines(), (Lines{{MessageLine("message_verify_cached", shm), Message}}));
    for (const auto& n : ListNames(shm)) EXPECT_TRUE(platform::RemoveFile(shm + "/" + n));
  }
  rmdir(shm.c_str());
}

}  // namespace
