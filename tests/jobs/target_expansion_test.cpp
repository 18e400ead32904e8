/*
 * Tests ExpandTargets, which turns target paths into a work list of files for a mode and adds each
 * file's planned bytes to a shared total. Targets are popped from the end and folders walked depth
 * first, files before sub-folders. The program file, work files of an interrupted run, upper-case
 * .cpy when deciphering and the program's own data folder are left out; missing targets are
 * skipped without a line and duplicates are kept. A stop callback is asked once per target and
 * once per folder.
 */
#include "jobs/target_expansion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/directory_list.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/system.h"
#include "testkit/temp_dir.h"

namespace {

using Paths = std::vector<std::string>;

// The context points into this object's own paths and total, and lines collects whatever the
// expansion logs.
struct Expansion {
  WorkerPaths paths;
  std::atomic<uint64_t> total{0};
  ExpansionContext context;
  std::vector<std::string> lines;

  explicit Expansion(const std::string& programPath, bool zero = false, bool rand = false) {
    paths.programPath = programPath;
    context.paths = &paths;
    context.zero = zero;
    context.rand = rand;
    context.totalBytes = &total;
    context.logMessage = [this](const std::string& line) { lines.push_back(line); };
  }

  bool Run(Paths targets, Paths* work, int mode) {
    // Targets are taken by value because ExpandTargets empties the list it is given.
    return ExpandTargets(targets, *work, mode, context) == ExpandResult::Done;
  }
};

void Bytes(const std::string& path, size_t n) { testkit::WriteAll(path, std::vector<unsigned char>(n, 'x')); }

Paths Sorted(Paths p) {
  std::sort(p.begin(), p.end());
  return p;
}

// The order in which the platform lists a folder (the walk's own order).
Paths Listing(const std::string& folder) {
  Paths names;
  platform::DirectoryList list;
  EXPECT_TRUE(list.Open(folder));
  platform::DirEntry e;
  while (list.Next(&e))
    if (e.name != "." && e.name != "..") names.push_back(e.name);
  return names;
}

TEST(TargetExpansion, EachModeTakesItsFilesAndNeverTheProgram) {
  testkit::TempDir dir;
  Bytes(dir.Join("a.txt"), 10);
  Bytes(dir.Join("b.cpy"), 300);
  Bytes(dir.Join("Tavro.exe"), 50);
  Expansion x(dir.Join("Tavro.exe"));

  Paths work;
  ASSERT_TRUE(x.Run({dir.path()}, &work, Encryption));
  // Encryption takes only non-.cpy files, Decryption only .cpy, Cryption both; the program file is
  // never in the work list.
  EXPECT_EQ(work, Paths({dir.Join("a.txt")}));
  work.clear();
  ASSERT_TRUE(x.Run({dir.path()}, &work, Decryption));
  EXPECT_EQ(work, Paths({dir.Join("b.cpy")}));
  work.clear();
  ASSERT_TRUE(x.Run({dir.path()}, &work, Cryption));
  EXPECT_EQ(Sorted(work), Paths({dir.Join("a.txt"), dir.Join("b.cpy")}));
  EXPECT_TRUE(x.lines.empty());
}

TEST(TargetExpansion, ProgramFileIsLeftOutWhateverTheLetterCase) {
  testkit::TempDir dir;
  Bytes(dir.Join("Tavro.exe"), 5);
  // The program path differs from the file on disk only in letter case, yet the file is left out
  // both as a direct target and in a walk.
  std::string upper = dir.path() + platform::PathSeparator() + "TAVRO.EXE";
  Expansion x(upper);
  Paths work;
  ASSERT_TRUE(x.Run({dir.Join("Tavro.exe")}, &work, Encryption));
  ASSERT_TRUE(x.Run({dir.path()}, &work, Cryption));
  EXPECT_TRUE(work.empty());
  // An excluded file adds nothing to the plan.
  EXPECT_EQ(x.total, 0u);
}

TEST(TargetExpansion, UpperCaseCpyIsNotAnEncipheredFile) {
  testkit::TempDir dir;
  Bytes(dir.Join("B.CPY"), 8);
  Expansion x("");
  Paths work;
  // The suffix test is case-sensitive, so B.CPY counts as a plain file.
  ASSERT_TRUE(x.Run({dir.path()}, &work, Decryption));
  EXPECT_TRUE(work.empty());
  ASSERT_TRUE(x.Run({dir.path()}, &work, Encryption));
  EXPECT_EQ(work, Paths({dir.Join("B.CPY")}));
}

TEST(TargetExpansion, PlannedBytesCountEveryOverwritePass) {
  testkit::TempDir dir;
  Bytes(dir.Join("plain.txt"), 1000);
  Bytes(dir.Join("old.cpy"), 1000);
  // A plain file: its size once per pass and once for the body, plus the
  // 280 header bytes of its output; a deciphered file counts once.
  Expansion both("", true, true);
  Paths work;
  ASSERT_TRUE(both.Run({dir.Join("plain.txt")}, &work, Encryption));
  // 1000 zero pass + 1000 random pass + 1000 body + 280 header = 3280.
  EXPECT_EQ(both.total, 3000u + 280u);
  ASSERT_TRUE(both.Run({dir.Join("old.cpy")}, &work, Decryption));
  // total adds up across runs on one Expansion; the deciphered file adds only its 1000 bytes.
  EXPECT_EQ(both.total, 4000u + 280u);
  Expansion zeroOnly("", true, false);
  ASSERT_TRUE(zeroOnly.Run({dir.path()}, &work, Cryption));
  // Plain file: 1000 body + 280 header + 1000 zero pass; .cpy file: 1000.
  EXPECT_EQ(zeroOnly.total, 2000u + 280u + 1000u);
  Expansion none("");
  ASSERT_TRUE(none.Run({dir.path()}, &work, Cryption));
  EXPECT_EQ(none.total, 1000u + 280u + 1000u);
}

// What the codec counts for each kind of file, at every combination of the
// passes and the read-back, never exceeds what the plan holds for it.
TEST(TargetExpansion, ThePlanHoldsEveryByteTheCodecCounts) {
  testkit::TempDir dir;
  for (uint64_t size : {0ull, 1ull, 7ull, 8ull, 14ull, 1000ull, 1048583ull}) {
    for (int options = 0; options < 8; ++options) {
      // The three option bits cycle through all eight combinations of zero pass, random pass and
      // read-back.
      const bool zero = options & 1, rand = options & 2, verify = options & 4;
      SCOPED_TRACE(std::to_string(size) + " bytes, options " + std::to_string(options));
      const std::string plain = dir.Join("p" + std::to_string(size));
      const std::string sealed = dir.Join("s" + std::to_string(size) + ".cpy");
      // The body is the size rounded down to a multiple of 8, e.g. 1048583 gives 1048576 and 14
      // gives 8.
      const uint64_t body = size - size % 8;
      const uint64_t output = 280 + body;  // the enciphered file's size
      Bytes(plain, static_cast<size_t>(size));
      // The .cpy file gets the enciphered size so the decipher plan can be checked against it.
      Bytes(sealed, static_cast<size_t>(output));
      Expansion e("", zero, rand);
      e.context.verify = verify;
      Paths work;
      ASSERT_TRUE(e.Run({plain}, &work, Encryption));
      // Header, body, the read-back of the body, then each pass over the whole file.
      const uint64_t counted = 280 + body + (verify ? body : 0) + size * ((zero ? 1 : 0) + (rand ? 1 : 0));
      EXPECT_GE(e.total.load(), counted);
      // For 14 bytes with every option: counted is 280 + 8 + 8 + 28 = 324, so the plan must lie
      // from 324 to 338.
      EXPECT_LE(e.total.load(), counted + 2 * 7) << "only the lead bytes may go uncounted";
      Expansion d("", zero, rand);
      d.context.verify = verify;
      ASSERT_TRUE(d.Run({sealed}, &work, Decryption));
      // Deciphering plans the whole file once plus the read-back; the passes add nothing.
      EXPECT_EQ(d.total.load(), output + (verify ? body : 0));
    }
  }
}

TEST(TargetExpansion, TargetsAreTakenFromTheEndSoFilesRunInTheOrderGiven) {
  testkit::TempDir dir;
  for (const char* n : {"x", "y", "z"}) Bytes(dir.Join(n), 1);
  Expansion e("");
  Paths targets = {dir.Join("x"), dir.Join("y"), dir.Join("z")};
  Paths work;
  ASSERT_EQ(ExpandTargets(targets, work, Encryption, e.context), ExpandResult::Done);
  // The target list is used up by the expansion.
  EXPECT_TRUE(targets.empty());
  // The file loop takes the work list from its end: x, then y, then z.
  EXPECT_EQ(work, Paths({dir.Join("z"), dir.Join("y"), dir.Join("x")}));
}

TEST(TargetExpansion, WalkIsDepthFirstFilesBeforeSubFoldersLastFoundFirst) {
  testkit::TempDir dir;
  const std::string root = dir.Join("root");
  const char sep = platform::PathSeparator();
  const std::string s1 = root + sep + "s1", s2 = root + sep + "s2", deep = s1 + sep + "deep";
  for (const std::string& f : {root, s1, s2, deep}) ASSERT_TRUE(std::filesystem::create_directory(f));
  Bytes(root + sep + "f1", 1);
  Bytes(root + sep + "f2", 1);
  Bytes(s1 + sep + "g1", 1);
  Bytes(s2 + sep + "h1", 1);
  Bytes(deep + sep + "d1", 1);

  // Expected: the plain entries of a folder in listing order, then its
  // sub-folders, the one listed last first.
  Paths expected;
  // pending works as a stack, so the sub-folder pushed last is walked next, as the walk does.
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string current = pending.back();
    pending.pop_back();
    for (const std::string& name : Listing(current)) {
      const std::string path = current + sep + name;
      if (std::filesystem::is_directory(path)) {
        pending.push_back(path);
      } else {
        expected.push_back(path);
      }
    }
  }
  // Five files whatever the listing order, since expected is built from the platform's own
  // listing.
  ASSERT_EQ(expected.size(), 5u);
  Expansion e("");
  Paths work;
  ASSERT_TRUE(e.Run({root}, &work, Encryption));
  EXPECT_EQ(work, expected);
}

TEST(TargetExpansion, MissingTargetsAreSkippedSilently) {
  testkit::TempDir dir;
  Bytes(dir.Join("here"), 4);
  Expansion e("");
  Paths work;
  // Neither a missing file nor a path under a missing folder adds anything or logs a line.
  ASSERT_TRUE(e.Run({dir.Join("here"), dir.Join("gone"), dir.Join("gone") + platform::PathSeparator() + "x"}, &work,
                    Encryption));
  EXPECT_EQ(work, Paths({dir.Join("here")}));
  EXPECT_TRUE(e.lines.empty());
}

TEST(TargetExpansion, DuplicatesAreKept) {
  testkit::TempDir dir;
  Bytes(dir.Join("a"), 4);
  Expansion e("");
  Paths work;
  // a is reached directly, through the folder, and directly again: three entries.
  ASSERT_TRUE(e.Run({dir.Join("a"), dir.path(), dir.Join("a")}, &work, Encryption));
  EXPECT_EQ(work.size(), 3u);
  EXPECT_EQ(e.total, 3u * (4u + 280u));  // each time planned, with its output's header
}

TEST(TargetExpansion, WorkFilesOfAnInterruptedRunAreNeverTargets) {
  testkit::TempDir dir;
  Bytes(dir.Join("~tavro-0123ABCD.tmp"), 64);
  Bytes(dir.Join("keep.txt"), 1);
  Expansion e("");
  Paths work;
  // The work-file name is left out both when met in the walk and when given directly.
  ASSERT_TRUE(e.Run({dir.path(), dir.Join("~tavro-0123ABCD.tmp")}, &work, Cryption));
  EXPECT_EQ(work, Paths({dir.Join("keep.txt")}));
  // Only keep.txt is planned: 1 + 280.
  EXPECT_EQ(e.total, 1u + 280u);
}

TEST(TargetExpansion, StopIsLookedAtOncePerFolderAndEndsTheWalk) {
  testkit::TempDir dir;
  const char sep = platform::PathSeparator();
  for (int i = 0; i < 20; ++i) {
    const std::string folder = dir.Join("f" + std::to_string(i));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    Bytes(folder + sep + "file", 1);
  }
  Expansion e("");
  int asked = 0;
  // Returns true from the fifth call on.
  e.context.stopRequested = [&asked] { return ++asked > 4; };  // once for the target, then per folder
  Paths targets = {dir.path()}, work;
  EXPECT_EQ(ExpandTargets(targets, work, Encryption, e.context), ExpandResult::Stopped);
  // Call 1 is for the target, 2 for the root, 3 and 4 for two sub-folders, and the fifth stops the
  // walk.
  EXPECT_EQ(asked, 5);
  // The root holds no files itself.
  EXPECT_EQ(work.size(), 2u);  // the files of the two sub-folders walked before the stop
  // Without a stop every folder is walked, each looked at once.
  asked = -100;
  targets = {dir.path()};
  work.clear();
  EXPECT_EQ(ExpandTargets(targets, work, Encryption, e.context), ExpandResult::Done);
  // 22 calls: one for the target, one for the root and one for each of the 20 sub-folders.
  EXPECT_EQ(asked, -100 + 1 + 21);
  EXPECT_EQ(work.size(), 20u);
}

TEST(TargetExpansion, TheProgramsOwnDataFolderIsLeftOutOfAWalk) {
  const std::string data = platform::ProgramDataFolder();
  ASSERT_FALSE(data.empty());
  std::filesystem::create_directories(data);
  const char sep = platform::PathSeparator();
  // parent is the folder holding the data folder, so a walk from it reaches both files.
  const std::string parent = data.substr(0, platform::FindLastSeparator(data));
  Bytes(data + sep + "journal.cpy", 300);
  Bytes(parent + sep + "beside-the-data-folder.cpy", 300);
  Expansion e("");
  Paths work;
  ASSERT_TRUE(e.Run({parent}, &work, Decryption));
  EXPECT_NE(std::find(work.begin(), work.end(), parent + sep + "beside-the-data-folder.cpy"), work.end());
  // No path under the data folder is in the work list, though the file beside it is.
  for (const std::string& path : work) EXPECT_EQ(path.find(data + sep), std::string::npos) << path;
  EXPECT_TRUE(e.lines.empty());
  std::filesystem::remove(parent + sep + "beside-the-data-folder.cpy");
  std::filesystem::remove(data + sep + "journal.cpy");
}

TEST(TargetExpansion, AnEmptyFolderAddsNothingToThePlanAndAnEmptyFileItsHeader) {
  testkit::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.Join("empty")));
  Bytes(dir.Join("zero"), 0);
  Expansion e("", true, true);
  Paths work;
  ASSERT_TRUE(e.Run({dir.path()}, &work, Encryption));
  EXPECT_EQ(work, Paths({dir.Join("zero")}));
  // With both passes on, an empty file adds 0 for each pass and the body, leaving 280; the empty
  // folder adds no entry and no bytes.
  EXPECT_EQ(e.total, 280u) << "the header of its output is all there is to write";
}

}  // namespace
