// The file layer against real files in a temporary folder.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "platform/device_reader.h"
#include "platform/directory_list.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "testkit/temp_dir.h"

namespace {

using platform::File;
using testkit::TempDir;

// Turns a string's characters into the byte-vector form that testkit::ReadAll results are compared
// against.
std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(PathText, LastSeparatorAndCaseFold) {
  // The path is built with the platform's own separator, so the expected index holds on every
  // platform.
  const char sep = platform::PathSeparator();
  const std::string path = std::string("a") + sep + "bc" + sep + "name.txt";
  // In "a", sep, "bc", sep, "name.txt" the characters sit at a=0, sep=1, b=2, c=3, sep=4, so the
  // last separator is index 4.
  EXPECT_EQ(platform::FindLastSeparator(path), 4u);
  EXPECT_EQ(platform::FindLastSeparator("plain"), std::string::npos);
  EXPECT_TRUE(platform::SamePathNoCase("Folder/File.TXT", "folder/file.txt"));
  EXPECT_FALSE(platform::SamePathNoCase("folder/file.txt", "folder/file.txu"));
  // A name that is a prefix of another is not the same path; the lengths must match as well as the
  // letters.
  EXPECT_FALSE(platform::SamePathNoCase("abc", "abcd"));
  // Only ASCII letters fold: bytes above 0x7F compare exactly.
  EXPECT_FALSE(platform::SamePathNoCase("\xC4", "\xE4"));
}

// CreateNew is refused when the name already exists. The File stays closed, and the existing
// contents are not replaced or truncated.
TEST(FileHandle, CreateNewNeverReplaces) {
  TempDir dir;
  const std::string path = dir.Join("f.bin");
  testkit::WriteAll(path, "keep me");
  File file;
  EXPECT_FALSE(file.CreateNew(path));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(testkit::ReadAll(path), Bytes("keep me"));
}

TEST(FileHandle, OpenExistingRefusesMissingFilesAndFolders) {
  TempDir dir;
  File file;
  EXPECT_FALSE(file.OpenExisting(dir.Join("missing")));
  EXPECT_FALSE(file.OpenExisting(dir.path()));
}

// Round trip of 100000 generated bytes. The Read calls near the end show that a read is short only
// when the file runs out. ReadAll after the block checks what Close left on disk.
TEST(FileHandle, WriteSeekReadLengthRoundTrip) {
  TempDir dir;
  const std::string path = dir.Join("data.bin");
  const auto bytes = testkit::PatternBytes(100000, 7);
  {
    File file;
    ASSERT_TRUE(file.CreateNew(path));
    ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.Flush());
    uint64_t length = 0;
    ASSERT_TRUE(file.Length(&length));
    EXPECT_EQ(length, bytes.size());
    ASSERT_TRUE(file.Seek(99990));
    unsigned char tail[32];
    // Seeking to 99990 leaves 100000 - 99990 = 10 bytes, so a 32-byte request returns 10.
    EXPECT_EQ(file.Read(tail, sizeof tail), 10);  // short only at the end
    EXPECT_TRUE(std::equal(tail, tail + 10, bytes.begin() + 99990));
    // At end of file Read returns 0, not an error.
    EXPECT_EQ(file.Read(tail, sizeof tail), 0);
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(testkit::ReadAll(path), bytes);
}

// A File opened with OpenExisting holds the file against any second OpenExisting on the same path
// until it is closed.
TEST(FileHandle, SecondOpenerIsRefusedWhileHeld) {
  TempDir dir;
  const std::string path = dir.Join("held.bin");
  testkit::WriteAll(path, "x");
  File first;
  ASSERT_TRUE(first.OpenExisting(path));
  File second;
  EXPECT_FALSE(second.OpenExisting(path));
  // Closing the first holder releases the file, so the same second File object, refused a moment
  // ago, can now open it.
  first.Close();
  EXPECT_TRUE(second.OpenExisting(path));

  // A freshly created file is held the same way.
  File made;
  const std::string fresh = dir.Join("fresh.bin");
  ASSERT_TRUE(made.CreateNew(fresh));
  File other;
  EXPECT_FALSE(other.OpenExisting(fresh));
}

// Readers share only with readers. Two OpenForReading handles coexist, but an OpenExisting writer
// is refused while either is open. Once the writer holds the file, OpenForReading is refused in
// turn.
TEST(FileHandle, OpenForReadingSharesWithReadersOnly) {
  TempDir dir;
  const std::string path = dir.Join("r.bin");
  testkit::WriteAll(path, "read me");
  File a, b;
  ASSERT_TRUE(a.OpenForReading(path));
  ASSERT_TRUE(b.OpenForReading(path));
  unsigned char text[16];
  EXPECT_EQ(a.Read(text, sizeof text), 7);
  File writer;
  EXPECT_FALSE(writer.OpenExisting(path)) << "a file being read is not held for writing";
  a.Close();
  b.Close();
  ASSERT_TRUE(writer.OpenExisting(path));
  EXPECT_FALSE(a.OpenForReading(path)) << "a held file is not read";
  writer.Close();
  uint32_t attributes = 0;
  ASSERT_TRUE(platform::GetAttributes(path, &attributes));
  // With the read-only attribute set, opening for reading still succeeds.
  ASSERT_TRUE(platform::SetAttributes(path, attributes | platform::kAttrReadOnly));
  EXPECT_TRUE(a.OpenForReading(path));
  a.Close();
  // Puts back the attributes read before, clearing the read-only bit again.
  EXPECT_TRUE(platform::SetAttributes(path, attributes));
  // Like OpenExisting, OpenForReading refuses a missing name and a folder.
  EXPECT_FALSE(a.OpenForReading(dir.Join("missing")));
  EXPECT_FALSE(a.OpenForReading(dir.path()));
}

TEST(DeviceReader, ReadsTheFlushedFileBackInAnyPiecesWithoutMovingIt) {
  TempDir dir;
  const std::string path = dir.Join("out.bin");
  // 2 * 1048576 + 1003 = 2098155 bytes, more than any single piece below except the last.
  const auto bytes = testkit::PatternBytes(2 * 1048576 + 1003, 5);
  File file;
  ASSERT_TRUE(file.CreateNew(path));
  ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(file.Flush());
  platform::DeviceReader reader;
  // The same DeviceReader is closed and reopened; each pass reads the whole file again from its
  // first byte.
  for (int pass = 0; pass < 2; ++pass) {  // one reader serves again and again
    SCOPED_TRACE(pass);
    ASSERT_TRUE(reader.Open(file));
    std::vector<unsigned char> back(bytes.size() + 10);
    size_t at = 0;
    // The first four pieces add up to 1 + 4095 + 1048577 + 3 = 1052676 bytes. That leaves 1045479,
    // so the last request asks for far more than remains and must stop at the end of the file.
    for (const size_t piece : {size_t{1}, size_t{4095}, size_t{1048577}, size_t{3}, bytes.size()}) {
      const int64_t got = reader.Read(back.data() + at, piece);
      ASSERT_GE(got, 0);
      at += static_cast<size_t>(got);
    }
    EXPECT_EQ(at, bytes.size());
    back.resize(at);
    EXPECT_TRUE(back == bytes);
    unsigned char more[8];
    // With everything read, a further Read returns 0.
    EXPECT_EQ(reader.Read(more, sizeof more), 0);
    reader.Close();
  }
  // The file's own position stays where its writes left it.
  const unsigned char tail[] = {'e', 'n', 'd'};
  // The write lands right after the 2098155 flushed bytes, whatever the reader did, so the file
  // grows by exactly 3.
  ASSERT_TRUE(file.Write(tail, sizeof tail));
  file.Close();
  EXPECT_EQ(testkit::ReadAll(path).size(), bytes.size() + 3);
  // A reader cannot be opened on a File that has been closed.
  EXPECT_FALSE(reader.Open(file)) << "a closed file";
}

// Changes one byte at a given place of a named file on its way to the disk
// (Write) or back (ReadBack), and refuses its read-back when told to.
class ByteChanger : public platform::IFileOpHook {
 public:
  // Refuses (returns false) only a ReadBack of the file named name, and only while refuseReadBack
  // is set. Every other operation is allowed.
  bool OnFileOp(platform::FileOp op, const std::string& path, const std::string&) override {
    return !(refuseReadBack && op == platform::FileOp::ReadBack && Name(path) == name);
  }
  void OnFileBytes(platform::FileOp op, const std::string& path, uint64_t offset, unsigned char* bytes,
                   size_t size) override {
    // offset is where this block starts in the file. The byte at absolute position at is flipped
    // with XOR 0x40 only when it lies in [offset, offset + size). For example, a block at offset
    // 4096 of size 8192 with at = 4099 changes bytes[3].
    if (op == when && Name(path) == name && at >= offset && at < offset + size) bytes[at - offset] ^= 0x40;
  }
  // Keeps what follows the last separator. With no separator, npos + 1 wraps to 0 and the whole
  // path is kept.
  static std::string Name(const std::string& path) { return path.substr(platform::FindLastSeparator(path) + 1); }
  // Which operation's bytes get changed: Write for bytes going to the disk, ReadBack for bytes
  // coming back to a DeviceReader.
  platform::FileOp when = platform::FileOp::Write;
  bool refuseReadBack = false;
  std::string name;
  // Absolute file offset of the one byte to change.
  uint64_t at = 0;
};

TEST(FileHook, BytesOnTheirWayToTheDiskOrBackCanBeChanged) {
  using platform::FileOp;
  TempDir dir;
  // 1048576 + 4100 bytes, so the last chosen offset, 1048576 + 7, falls inside the file, past its
  // first mebibyte.
  const auto bytes = testkit::PatternBytes(1048576 + 4100, 6);
  ByteChanger changer;
  changer.name = "w";
  platform::SetFileOpHook(&changer);
  for (const FileOp when : {FileOp::Write, FileOp::ReadBack}) {
    // Offsets at the very start, at 4099 where the second Write below begins, and past the first
    // mebibyte.
    for (const uint64_t at : {uint64_t{0}, uint64_t{4099}, uint64_t{1048576 + 7}}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(when)) + " at " + std::to_string(at));
      changer.when = when;
      changer.at = at;
      (void)platform::RemoveFile(dir.Join("w"));  // the last round's file, if any
      // The writer's own copy. It is checked after Flush to show the hook changed bytes on the
      // way, not in the caller's buffer.
      const auto mine = bytes;
      File file;
      ASSERT_TRUE(file.CreateNew(dir.Join("w")));
      // Splitting the writes at 4099 puts one round's target byte exactly at the first byte of the
      // second Write.
      ASSERT_TRUE(file.Write(mine.data(), 4099));
      ASSERT_TRUE(file.Write(mine.data() + 4099, mine.size() - 4099));
      ASSERT_TRUE(file.Flush());
      EXPECT_TRUE(mine == bytes) << "the writer's buffer stays as it was";
      platform::DeviceReader reader;
      ASSERT_TRUE(reader.Open(file));
      std::vector<unsigned char> back(bytes.size());
      // The reader has to return the whole file in a single Read.
      ASSERT_EQ(reader.Read(back.data(), back.size()), static_cast<int64_t>(back.size()));
      file.Close();
      auto changed = bytes;
      changed[static_cast<size_t>(at)] ^= 0x40;
      EXPECT_TRUE(back == changed) << "the reader gets the changed byte";
      // A Write change reaches the disk, so the file holds the changed byte. A ReadBack change
      // touches only what the reader got, so the disk keeps the original bytes.
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(dir.Join("w")), (when == FileOp::Write ? changed : bytes)));
    }
  }
  // A read-back that is refused does not start.
  changer.refuseReadBack = true;
  File file;
  // The last round's "w" still exists and is reopened here; only the read-back of it is refused.
  ASSERT_TRUE(file.OpenExisting(dir.Join("w")));
  platform::DeviceReader reader;
  EXPECT_FALSE(reader.Open(file));
  // Removes the hook so it no longer sees the operations of later tests.
  platform::SetFileOpHook(nullptr);
}

TEST(FileNames, RenameNoReplaceKeepsAnExistingTarget) {
  TempDir dir;
  const std::string a = dir.Join("a.txt");
  const std::string b = dir.Join("b.txt");
  const std::string c = dir.Join("c.txt");
  testkit::WriteAll(a, "first");
  testkit::WriteAll(b, "second");
  // NameTaken leaves both files exactly as they were.
  EXPECT_EQ(platform::RenameNoReplace(a, b), platform::RenameResult::NameTaken);
  EXPECT_EQ(testkit::ReadAll(a), Bytes("first"));
  EXPECT_EQ(testkit::ReadAll(b), Bytes("second"));
  // Done moves the contents to the new name, and the old name no longer exists.
  EXPECT_EQ(platform::RenameNoReplace(a, c), platform::RenameResult::Done);
  EXPECT_FALSE(testkit::Exists(a));
  EXPECT_EQ(testkit::ReadAll(c), Bytes("first"));
  // A missing source is Failed, not NameTaken.
  EXPECT_EQ(platform::RenameNoReplace(dir.Join("missing"), dir.Join("other")), platform::RenameResult::Failed);
}

TEST(FileNames, RemoveFile) {
  TempDir dir;
  const std::string a = dir.Join("a.txt");
  testkit::WriteAll(a, "x");
  EXPECT_TRUE(platform::RemoveFile(a));
  EXPECT_FALSE(testkit::Exists(a));
  // Removing a name that is already gone fails.
  EXPECT_FALSE(platform::RemoveFile(a));
}

TEST(FileStatus, LookupAndTimesToTheSecond) {
  TempDir dir;
  const std::string path = dir.Join("t.txt");
  testkit::WriteAll(path, "12345");
  platform::FileInfo info;
  ASSERT_TRUE(platform::LookupPath(path, &info));
  EXPECT_FALSE(info.isDirectory);
  EXPECT_EQ(info.size, 5u);
  // A freshly written file's lastWrite lies within 120 seconds of NowSeconds. Both are in whole
  // seconds.
  EXPECT_NEAR(static_cast<double>(info.times.lastWrite), static_cast<double>(platform::NowSeconds()), 120.0);

  platform::FileTimes times;
  times.lastAccess = 1500000000;
  times.lastWrite = 1234567890;
  ASSERT_TRUE(platform::SetTimes(path, times));
  ASSERT_TRUE(platform::LookupPath(path, &info));
  // SetTimes followed by LookupPath gives back exactly the seconds that were set.
  EXPECT_EQ(info.times.lastWrite, 1234567890);
  EXPECT_EQ(info.times.lastAccess, 1500000000);

  // What was read is set again unchanged.
  ASSERT_TRUE(platform::SetTimes(path, info.times));
  platform::FileInfo again;
  ASSERT_TRUE(platform::LookupPath(path, &again));
  EXPECT_EQ(again.times.lastWrite, info.times.lastWrite);

  // A folder reports both isDirectory and the kAttrDirectory bit.
  ASSERT_TRUE(platform::LookupPath(dir.path(), &info));
  EXPECT_TRUE(info.isDirectory);
  EXPECT_TRUE(info.attributes & platform::kAttrDirectory);
  EXPECT_FALSE(platform::LookupPath(dir.Join("missing"), &info));
}

TEST(FileStatus, ReadOnlyAttributeOnAndOff) {
  TempDir dir;
  const std::string path = dir.Join("r.txt");
  testkit::WriteAll(path, "x");
  uint32_t attributes = 0;
  ASSERT_TRUE(platform::GetAttributes(path, &attributes));
  EXPECT_FALSE(attributes & platform::kAttrReadOnly);
  ASSERT_TRUE(platform::SetAttributes(path, attributes | platform::kAttrReadOnly));
  ASSERT_TRUE(platform::GetAttributes(path, &attributes));
  EXPECT_TRUE(attributes & platform::kAttrReadOnly);
  ASSERT_TRUE(platform::SetAttributes(path, attributes & ~platform::kAttrReadOnly));
  ASSERT_TRUE(platform::GetAttributes(path, &attributes));
  EXPECT_FALSE(attributes & platform::kAttrReadOnly);
  // A missing name fails rather than reporting no attributes.
  EXPECT_FALSE(platform::GetAttributes(dir.Join("missing"), &attributes));
}

TEST(Folders, ListingGivesNamesSizesAndKinds) {
  TempDir dir;
  testkit::WriteAll(dir.Join("one.txt"), "1");
  testkit::WriteAll(dir.Join("two.bin"), "22");
  platform::DirectoryList list;
  ASSERT_TRUE(list.Open(dir.path()));
  std::vector<std::string> files;
  platform::DirEntry entry;
  int dots = 0;
  while (list.Next(&entry)) {
    // Whether "." and ".." are listed is not relied on: there may be up to two such entries, and
    // each must be a directory.
    if (entry.name == "." || entry.name == "..") {
      EXPECT_TRUE(entry.info.isDirectory);
      ++dots;
      continue;
    }
    files.push_back(entry.name + ":" + std::to_string(entry.info.size));
  }
  list.Close();
  // Sorted because the order in which Next returns entries is not relied on.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"one.txt:1", "two.bin:2"}));
  EXPECT_LE(dots, 2);
  EXPECT_FALSE(list.Open(dir.Join("missing")));
}

TEST(HeldFiles, IdentityStatusRenameAndRemoveThroughTheHandle) {
  TempDir dir;
  const std::string a = dir.Join("a.bin"), b = dir.Join("b.bin"), taken = dir.Join("taken.bin");
  testkit::WriteAll(a, "contents");
  testkit::WriteAll(taken, "someone else's");
  platform::FileIdentity byName, other;
  ASSERT_TRUE(platform::IdentityOf(a, &byName));
  ASSERT_TRUE(platform::IdentityOf(taken, &other));
  // Two different files have different identities, and a missing name has none.
  EXPECT_TRUE(byName.Known());
  EXPECT_NE(byName, other);
  EXPECT_FALSE(platform::IdentityOf(dir.Join("missing"), &other));

  File file;
  ASSERT_TRUE(file.OpenExisting(a));
  platform::FileInfo info;
  ASSERT_TRUE(file.Status(&info));
  EXPECT_EQ(info.identity, byName);
  EXPECT_EQ(info.size, 8u);
  // A file with a single name reports one link.
  EXPECT_EQ(info.links, 1u);
  // Looked at while another holds the file.
  ASSERT_TRUE(platform::IdentityOf(a, &other));
  EXPECT_EQ(other, byName);

  // Renamed while held, never over another file.
  EXPECT_EQ(file.RenameTo(a, taken), platform::RenameResult::NameTaken);
  EXPECT_EQ(file.RenameTo(a, b), platform::RenameResult::Done);
  EXPECT_FALSE(testkit::Exists(a));
  ASSERT_TRUE(platform::IdentityOf(b, &other));
  // The renamed file keeps its identity under the new name b.bin.
  EXPECT_EQ(other, byName);
  // Attributes and times through the handle.
  platform::FileTimes times;
  times.lastAccess = 1500000000;
  times.lastWrite = 1300000000;
  EXPECT_TRUE(file.SetTimes(times));
  EXPECT_TRUE(file.SetAttributes(platform::kAttrReadOnly));
  EXPECT_TRUE(file.SetAttributes(platform::kAttrNormal));
  // Removed while held; the other file stays.
  EXPECT_EQ(file.Remove(b), platform::RemoveResult::Done);
  file.Close();
  // Only taken.bin is left: a.bin was renamed to b.bin, and b.bin was then removed.
  EXPECT_EQ(testkit::ListNames(dir.path()), std::vector<std::string>{"taken.bin"});

  // A second name of the file: removing one leaves the other and its contents.
  std::filesystem::create_hard_link(taken, dir.Join("link.bin"));
  ASSERT_TRUE(file.OpenExisting(dir.Join("link.bin")));
  ASSERT_TRUE(file.Status(&info));
  EXPECT_EQ(info.links, 2u);
  EXPECT_EQ(file.Remove(dir.Join("link.bin")), platform::RemoveResult::Done);
  file.Close();
  // Removing link.bin through the handle leaves taken.bin and its contents intact.
  EXPECT_EQ(testkit::ReadAll(taken), Bytes("someone else's"));
}

TEST(HeldFiles, AppendingSharersAndTheirLocks) {
  TempDir dir;
  const std::string path = dir.Join("journal.txt");
  File first, second;
  // OpenForAppend creates the missing file, and a second OpenForAppend on it is allowed.
  ASSERT_TRUE(first.OpenForAppend(path));
  ASSERT_TRUE(second.OpenForAppend(path));  // shared: both open at once
  ASSERT_TRUE(first.Write("one\n", 4));
  ASSERT_TRUE(second.Write("two\n", 4));
  // After seeking to 0 and reading "one", the next write still goes to the end, after "two\n".
  ASSERT_TRUE(first.Seek(0));  // reading does not move where writes go
  char head[3] = {};
  EXPECT_EQ(first.Read(head, 3), 3);
  ASSERT_TRUE(first.Write("three\n", 6));
  EXPECT_EQ(testkit::ReadAll(path), Bytes("one\ntwo\nthree\n"));

  // Shared locks go together; an exclusive one excludes every other.
  EXPECT_TRUE(first.Lock(false, false));
  EXPECT_TRUE(second.Lock(false, false));
  second.Unlock();
  // An exclusive lock is refused while the other handle holds a shared one.
  EXPECT_FALSE(second.Lock(true, false));
  first.Unlock();
  EXPECT_TRUE(second.Lock(true, false));
  // A shared lock is refused while the other handle holds an exclusive one.
  EXPECT_FALSE(first.Lock(false, false));
  second.Unlock();
  // With the exclusive holder unlocked, first can take an exclusive lock itself.
  EXPECT_TRUE(first.Lock(true, false));
}

// Records the operations it is shown and refuses the one it is told to.
class Recorder : public platform::IFileOpHook {
 public:
  // Logs each operation as "<op number> <name>", adding ">target" when the operation has one. It
  // returns false only for the op and name it was told to refuse.
  bool OnFileOp(platform::FileOp op, const std::string& path, const std::string& to) override {
    ops.push_back(std::to_string(static_cast<int>(op)) + " " + Name(path) + (to.empty() ? "" : ">" + Name(to)));
    return !(op == refuse && Name(path) == refuseName);
  }
  static std::string Name(const std::string& path) { return path.substr(platform::FindLastSeparator(path) + 1); }
  std::vector<std::string> ops;
  platform::FileOp refuse = platform::FileOp::Create;
  std::string refuseName;
};

TEST(FileHook, SeesEachOperationAndFailsTheOneAsked) {
  using platform::FileOp;
  TempDir dir;
  Recorder recorder;
  platform::SetFileOpHook(&recorder);
  File file;
  ASSERT_TRUE(file.CreateNew(dir.Join("w")));
  ASSERT_TRUE(file.Write("x", 1));
  ASSERT_TRUE(file.Flush());
  EXPECT_EQ(file.RenameTo(dir.Join("w"), dir.Join("v")), platform::RenameResult::Done);
  EXPECT_EQ(file.Remove(dir.Join("v")), platform::RemoveResult::Done);
  file.Close();
  const std::string c = std::to_string(static_cast<int>(FileOp::Create)),
                    w = std::to_string(static_cast<int>(FileOp::Write)),
                    f = std::to_string(static_cast<int>(FileOp::Flush)),
                    r = std::to_string(static_cast<int>(FileOp::Rename)),
                    s = std::to_string(static_cast<int>(FileOp::SyncFolder)),
                    d = std::to_string(static_cast<int>(FileOp::Remove));
  const std::string folder = Recorder::Name(dir.path());
  // Exactly six entries: Create, Write, Flush, Rename, then a SyncFolder of the folder holding the
  // file, named by its own last component, and finally Remove.
  EXPECT_EQ(recorder.ops,
            (std::vector<std::string>{c + " w", w + " w", f + " w", r + " w>v", s + " " + folder, d + " v"}));

  // Refused: nothing happens, and the caller hears of it.
  testkit::WriteAll(dir.Join("keep"), "keep");
  recorder.refuse = FileOp::Remove;
  recorder.refuseName = "keep";
  // The refused remove reports false, and "keep" stays on disk.
  EXPECT_FALSE(platform::RemoveFile(dir.Join("keep")));
  recorder.refuse = FileOp::Rename;
  // A refused rename is Failed, and "keep" keeps its name.
  EXPECT_EQ(platform::RenameNoReplace(dir.Join("keep"), dir.Join("other")), platform::RenameResult::Failed);
  // A refused folder sync after a rename that happened: the rename is reported as done, not durable.
  ASSERT_TRUE(file.OpenExisting(dir.Join("keep")));
  recorder.refuse = FileOp::SyncFolder;
  recorder.refuseName = folder;
  // The rename itself happened, as the listing below shows with "kept". Only the folder sync was
  // refused, so NotSynced is reported instead of Done.
  EXPECT_EQ(file.RenameTo(dir.Join("keep"), dir.Join("kept")), platform::RenameResult::NotSynced);
  file.Close();
  platform::SetFileOpHook(nullptr);
  // Only "kept" remains: "w" became "v" and was removed, and "keep" was renamed.
  EXPECT_EQ(testkit::ListNames(dir.path()), std::vector<std::string>{"kept"});
}

TEST(System, ProgramPathClockAndCodePage) {
  const std::string self = platform::ProgramPath();
  ASSERT_FALSE(self.empty());
  platform::FileInfo info;
  EXPECT_TRUE(platform::LookupPath(self, &info)) << self;
  // NowSeconds agrees with std::time to within 2 seconds.
  EXPECT_NEAR(static_cast<double>(platform::NowSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
  EXPECT_FALSE(platform::WindowsFolder().empty());
  EXPECT_FALSE(platform::SystemFolder().empty());
  // ASCII bytes such as a backslash or a letter are never lead bytes of a double-byte character.
  EXPECT_FALSE(platform::IsLeadByte('\\'));
  EXPECT_FALSE(platform::IsLeadByte('a'));
}

}  // namespace
