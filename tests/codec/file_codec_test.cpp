// The file codec against real files: round trips, overwrite passes watched from
// outside, refusals that must leave everything as it was.
#include "codec/file_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "codec/random.h"
#include "codec_testkit.h"
#include "platform/file.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "testkit/temp_dir.h"

namespace {

using codectest::ErrorLine;
using codectest::LogRecorder;
using codectest::MessageLine;
using testkit::ListNames;
using testkit::ReadAll;
using testkit::TempDir;
using testkit::WriteAll;

constexpr const char* kPassword = "correct horse";
constexpr size_t kMiB = 1048576;

// Reads a file through the platform layer rather than through testkit, using the same whole-file
// read as for held handles.
std::vector<unsigned char> ReadThroughPlatform(const std::string& path) {
  platform::File file;
  EXPECT_TRUE(file.OpenExisting(path)) << path;
  return codectest::ReadHeld(&file);
}

using testkit::IsDigitName;

// Each test gets a fresh codec, log and temporary folder, keyed with kPassword.
class CodecTest : public codectest::CodecFixture {
 protected:
  CodecTest() : CodecFixture(kPassword) {}
  // The single .cpy file in the folder ("" when there is none or several).
  std::string OnlyCpy() {
    std::string found;
    int count = 0;
    for (const auto& name : ListNames(dir.path())) {
      // The name must be longer than ".cpy" itself, and the suffix match is case-sensitive.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpy") == 0) {
        found = dir.Join(name);
        ++count;
      }
    }
    // An empty string stands for both "none" and "more than one".
    return count == 1 ? found : std::string();
  }
};

// ---------------------------------------------------------------- round trips

TEST_F(CodecTest, RoundTripsKeepBytesNamesAndTheExactFormat) {
  // Sizes sit at 0, at the 8-byte block edges (7, 8, 9) and around 1 MiB, where the random pass
  // pattern repeats.
  const size_t sizes[] = {0, 1, 7, 8, 9, kMiB - 1, kMiB, kMiB + 7, 3 * kMiB + 5};
  // Each size is run three times: with no options, with both overwrite passes, and with the passes
  // plus verify.
  for (const int options : {0, 1, 2}) {  // nothing; the passes; the passes and verify
    const bool passes = options >= 1;
    codec.zeroPass = passes;
    codec.randomPass = passes;
    codec.verify = options >= 2;
    for (const size_t size : sizes) {
      SCOPED_TRACE("size " + std::to_string(size) + " options " + std::to_string(options));
      const std::string name = "plain-" + std::to_string(size) + ".dat";
      const std::string plain = dir.Join(name);
      const auto bytes = testkit::PatternBytes(size, static_cast<uint32_t>(size));
      WriteAll(plain, bytes);

      // Encrypting removes the plain file, so the folder must hold only the output.
      codec.EncryptFile(plain, dir.Join("AbCdEfGhIjKlM.cpy"));
      EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].first;
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"AbCdEfGhIjKlM.cpy"});
      const auto enciphered = ReadAll(dir.Join("AbCdEfGhIjKlM.cpy"));
      // The size is 280 plus the plain length rounded down to a multiple of 8. For example, 9
      // bytes give 288 and 7 bytes give 280.
      EXPECT_EQ(enciphered.size(), 280 + size - size % 8);
      // Expected encodes in memory with the same key, so the codec's output must be byte for byte
      // deterministic.
      EXPECT_TRUE(testkit::SameBytes(enciphered, codectest::Expected(kPassword, name, bytes))) << "format differs";
      // The read-back counts the body once more.
      const size_t body = size - size % 8;
      // Each pass rewrites the full plain length, not the rounded one, and verify reads the body
      // once more. For size 9 with options 2: 280 + 8 + 18 + 8 = 314.
      EXPECT_EQ(codec.GetCounters(), 280 + body + (passes ? 2 * size : 0) + (codec.verify ? body : 0));

      // Deciphering in place restores the stored name beside the .cpy and removes the .cpy.
      codec.DecryptFile(dir.Join("AbCdEfGhIjKlM.cpy"));
      EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].first;
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{name});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(plain), bytes)) << "contents differ";
      // Deciphering counts the enciphered file once, plus the body again when verify is on.
      EXPECT_EQ(codec.GetCounters(), enciphered.size() + (codec.verify ? body : 0));
      // The next size must start from an empty folder, or the ListNames checks would see this
      // file.
      EXPECT_TRUE(platform::RemoveFile(plain));
    }
  }
}

TEST_F(CodecTest, ResetCountersZeroes) {
  WriteAll(dir.Join("a"), "12345678");
  codec.EncryptFile(dir.Join("a"), dir.Join("x.cpy"));
  // Eight plain bytes are one full block: 280 + 8 = 288.
  EXPECT_EQ(codec.GetCounters(), 288u);
  codec.ResetCounters();
  EXPECT_EQ(codec.GetCounters(), 0u);
}

TEST_F(CodecTest, FileMovedElsewhereComesBackBesideIt) {
  TempDir other;
  const auto bytes = testkit::PatternBytes(5000, 3);
  WriteAll(dir.Join("doc.txt"), bytes);
  codec.EncryptFile(dir.Join("doc.txt"), dir.Join("m.cpy"));
  // Moving the .cpy to another folder shows that the output goes beside the enciphered file, not
  // to the folder it came from.
  ASSERT_EQ(platform::RenameNoReplace(dir.Join("m.cpy"), other.Join("m.cpy")), platform::RenameResult::Done);
  codec.DecryptFile(other.Join("m.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ListNames(other.path()), std::vector<std::string>{"doc.txt"});
  EXPECT_TRUE(testkit::SameBytes(ReadAll(other.Join("doc.txt")), bytes));
}

TEST_F(CodecTest, LongerPasswordWithTheSameFirst16BytesDeciphers) {
  // Both passwords share their first 16 bytes, and deciphering succeeds with the second, so only
  // those bytes reach the key.
  codec.SetKey("0123456789abcdefXYZ");
  WriteAll(dir.Join("a"), "payload");
  codec.EncryptFile(dir.Join("a"), dir.Join("x.cpy"));
  codec.SetKey("0123456789abcdef-something-else");
  codec.DecryptFile(dir.Join("x.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"a"});
}

// ------------------------------------------------------ overwrite, watched

// Reads every file the codec hands over at its stage boundaries.
class Watcher : public ICodecObserver {
 public:
  // The Watcher keeps the original path and contents so that each stage can be compared against
  // them.
  Watcher(const std::string& plain, const std::vector<unsigned char>& bytes) : plain_(plain), bytes_(bytes) {}
  // Events are recorded in arrival order. The held handle is the codec's own handle on the plain
  // file, renamed or not, and ReadHeld rewinds it before reading.
  void OnCodecEvent(Event event, const std::string& path, platform::File* held) override {
    events.push_back(event);
    switch (event) {
      // At OutputPlaced, the .cpy must already be complete at its final name while the plain bytes
      // are still untouched. The output therefore exists before any destruction starts.
      case OutputPlaced:
        // Complete and under its final name while the plain file is still whole.
        EXPECT_TRUE(
            testkit::SameBytes(codectest::Expected(kPassword, Name(plain_), bytes_), ReadThroughPlatform(path)));
        EXPECT_TRUE(testkit::SameBytes(codectest::ReadHeld(held), bytes_));
        break;
      // At PlainRenamed, the old name is gone but the contents are unchanged, so the rename comes
      // before any overwrite.
      case PlainRenamed:
        digitPath = path;
        EXPECT_FALSE(testkit::Exists(plain_));
        EXPECT_TRUE(testkit::SameBytes(codectest::ReadHeld(held), bytes_)) << "renamed before any pass";
        break;
      // The zero pass must keep the exact length: no rounding to blocks and no growth.
      case ZeroPassDone: {
        const auto now = codectest::ReadHeld(held);
        EXPECT_EQ(now.size(), bytes_.size());
        EXPECT_TRUE(std::all_of(now.begin(), now.end(), [](unsigned char b) { return b == 0; }));
        break;
      }
      // The random pass must keep the exact length too, and its bytes must match GeneratorBytes.
      case RandomPassDone: {
        const auto now = codectest::ReadHeld(held);
        EXPECT_EQ(now.size(), bytes_.size());
        EXPECT_TRUE(GeneratorBytes(now)) << "not the generator's bytes % 255, 1 MiB over and over";
        break;
      }
      // Chunk events depend on the size, so they are ignored here and filtered out by
      // WithoutChunks.
      case BodyChunkDone:
        break;
    }
  }
  // Returns the last path component, the part after the final separator.
  static std::string Name(const std::string& path) { return path.substr(platform::FindLastSeparator(path) + 1); }

  // The generator seeded with the time (this second or one just before), each
  // draw % 255, repeated every 1 MiB: made anew for every pass or not.
  static bool GeneratorBytes(const std::vector<unsigned char>& bytes) {
    // This tries seeds from the current second back two seconds, so a pass seeded slightly before
    // this check still matches.
    const int64_t now = platform::NowSeconds();
    for (int64_t seed = now; seed >= now - 2; --seed) {
      CRandom random(static_cast<uint32_t>(seed));
      // Only the first min(size, 1 MiB) draws are needed, since later bytes repeat them.
      std::vector<unsigned char> pattern(std::min(bytes.size(), kMiB));
      // Taking the draw % 255 gives values 0 to 254, never 255.
      for (auto& b : pattern) b = static_cast<unsigned char>(random.Next() % 255);
      bool same = true;
      // Byte i is compared with draw i % 1 MiB. In a file of 1 MiB + 7 bytes, the last 7 bytes
      // must equal the first 7 draws. An empty file matches at once.
      for (size_t i = 0; i < bytes.size() && same; ++i) same = bytes[i] == pattern[i % kMiB];
      if (same) return true;
    }
    return false;
  }

  std::vector<Event> events;
  std::string digitPath;

 private:
  std::string plain_;
  std::vector<unsigned char> bytes_;
};

// Uses erase-remove to drop every BodyChunkDone event, leaving only the stage events, whose order
// is fixed.
std::vector<ICodecObserver::Event> WithoutChunks(std::vector<ICodecObserver::Event> events) {
  events.erase(std::remove(events.begin(), events.end(), ICodecObserver::BodyChunkDone), events.end());
  return events;
}

TEST_F(CodecTest, OverwritePassesWriteExactlyTheLengthUnderADigitName) {
  for (const size_t size : {size_t{0}, size_t{1000}, kMiB, kMiB + 7}) {
    SCOPED_TRACE("size " + std::to_string(size));
    // The name has twelve characters, and the digit name chosen for it must have the same length
    // (checked at 555).
    const std::string plain = dir.Join("twelve_chars");
    const auto bytes = testkit::PatternBytes(size, 11);
    WriteAll(plain, bytes);
    Watcher watcher(plain, bytes);
    codec.SetObserver(&watcher);
    codec.zeroPass = 1;
    codec.randomPass = 1;
    codec.EncryptFile(plain, dir.Join("out.cpy"));
    codec.SetObserver(nullptr);
    EXPECT_TRUE(log.Lines().empty());
    // The output is placed first, then the plain file is renamed, then the zero pass runs, then
    // the random pass.
    EXPECT_EQ(WithoutChunks(watcher.events),
              (std::vector<ICodecObserver::Event>{ICodecObserver::OutputPlaced, ICodecObserver::PlainRenamed,
                                                  ICodecObserver::ZeroPassDone, ICodecObserver::RandomPassDone}));
    const std::string digits = Watcher::Name(watcher.digitPath);
    EXPECT_EQ(digits.size(), 12u);
    EXPECT_TRUE(IsDigitName(digits)) << digits;
    // After the passes, the digit-named file is removed, leaving only the output.
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"out.cpy"});
    EXPECT_TRUE(platform::RemoveFile(dir.Join("out.cpy")));
  }
}

TEST_F(CodecTest, EachPassAloneAndNoPass) {
  struct Case {
    bool zero, random;
    std::vector<ICodecObserver::Event> events;
  };
  // With no pass, there is no rename either. The plain file goes away without a PlainRenamed
  // event.
  const Case cases[] = {
      {true, false, {ICodecObserver::OutputPlaced, ICodecObserver::PlainRenamed, ICodecObserver::ZeroPassDone}},
      {false, true, {ICodecObserver::OutputPlaced, ICodecObserver::PlainRenamed, ICodecObserver::RandomPassDone}},
      {false, false, {ICodecObserver::OutputPlaced}},
  };
  for (const Case& c : cases) {
    const std::string plain = dir.Join("p.bin");
    const auto bytes = testkit::PatternBytes(3000, 5);
    WriteAll(plain, bytes);
    Watcher watcher(plain, bytes);
    codec.SetObserver(&watcher);
    codec.zeroPass = c.zero;
    codec.randomPass = c.random;
    codec.EncryptFile(plain, dir.Join("o.cpy"));
    codec.SetObserver(nullptr);
    EXPECT_EQ(WithoutChunks(watcher.events), c.events);
    // 3000 is a multiple of 8, so the body is 3000 bytes, and each pass adds 3000. With one pass
    // the total is 280 + 3000 + 3000 = 6280.
    EXPECT_EQ(codec.GetCounters(), 280 + 3000u + 3000u * (c.zero + c.random));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"o.cpy"});
    EXPECT_TRUE(platform::RemoveFile(dir.Join("o.cpy")));
  }
}

TEST_F(CodecTest, DigitNameAlreadyTakenIsSkipped) {
  // A one-character name has only ten digit names; nine of them are taken.
  SeedRandom(1);
  for (int d = 0; d < 9; ++d) WriteAll(dir.Join(std::to_string(d)), "other");
  WriteAll(dir.Join("x"), "secret");
  Watcher watcher(dir.Join("x"), std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'});
  codec.SetObserver(&watcher);
  codec.zeroPass = 1;
  codec.EncryptFile(dir.Join("x"), dir.Join("o.cpy"));
  codec.SetObserver(nullptr);
  EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].first;
  EXPECT_EQ(Watcher::Name(watcher.digitPath), "9");
  // The taken digit names must keep their own contents; none is overwritten or replaced.
  for (int d = 0; d < 9; ++d)
    EXPECT_EQ(ReadAll(dir.Join(std::to_string(d))), std::vector<unsigned char>({'o', 't', 'h', 'e', 'r'}));
}

// ----------------------------------------------------------------- read-only

TEST_F(CodecTest, ReadOnlyPlainFileIsLeftAloneUnlessAllowed) {
  const std::string plain = dir.Join("ro.txt");
  WriteAll(plain, "read only contents");
  uint32_t attributes = 0;
  ASSERT_TRUE(platform::GetAttributes(plain, &attributes));
  // Setting the read-only attribute alone makes encryption refuse while writeReadOnly is 0.
  ASSERT_TRUE(platform::SetAttributes(plain, attributes | platform::kAttrReadOnly));
  platform::FileTimes times;
  times.lastAccess = 1600000000;
  // A distinctive write time, to see it copied onto the output.
  times.lastWrite = 1300000001;
  ASSERT_TRUE(platform::SetTimes(plain, times));

  codec.EncryptFile(plain, dir.Join("ro.cpy"));
  // The refusal is logged as a message under the plain path, and nothing is created.
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_file_attributes_failed", plain), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"ro.txt"});
  log.Clear();

  // writeReadOnly lets the read-only file be enciphered and overwritten by the pass.
  codec.writeReadOnly = 1;
  codec.zeroPass = 1;
  codec.EncryptFile(plain, dir.Join("ro.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"ro.cpy"});
  platform::FileInfo info;
  ASSERT_TRUE(platform::LookupPath(dir.Join("ro.cpy"), &info));
  // The output carries the read-only attribute and the plain file's last-write time.
  EXPECT_TRUE(info.attributes & platform::kAttrReadOnly);
  EXPECT_EQ(info.times.lastWrite, 1300000001);

  codec.writeReadOnly = 0;
  // Deciphering a read-only .cpy is refused the same way while writeReadOnly is 0.
  codec.DecryptFile(dir.Join("ro.cpy"));
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_file_attributes_failed", dir.Join("ro.cpy")), Message}}));
  log.Clear();

  codec.writeReadOnly = 1;
  codec.DecryptFile(dir.Join("ro.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"ro.txt"});
  ASSERT_TRUE(platform::LookupPath(plain, &info));
  EXPECT_TRUE(info.attributes & platform::kAttrReadOnly);
  EXPECT_EQ(info.times.lastWrite, 1300000001);
  // After deciphering, the restored file is read-only, carries the same time, and holds the
  // original 18 bytes.
  EXPECT_EQ(ReadAll(plain), std::vector<unsigned char>({'r', 'e', 'a', 'd', ' ', 'o', 'n', 'l', 'y', ' ', 'c', 'o', 'n',
                                                        't', 'e', 'n', 't', 's'}));
}

// The time is given in whole seconds, so the comparison is exact.
TEST_F(CodecTest, LastWriteTimeTravelsToTheSecondBothWays) {
  const std::string plain = dir.Join("dated.bin");
  WriteAll(plain, testkit::PatternBytes(777, 2));
  platform::FileTimes times;
  times.lastAccess = 1500000000;
  times.lastWrite = 1400000000;
  ASSERT_TRUE(platform::SetTimes(plain, times));
  codec.EncryptFile(plain, dir.Join("d.cpy"));
  platform::FileInfo info;
  ASSERT_TRUE(platform::LookupPath(dir.Join("d.cpy"), &info));
  EXPECT_EQ(info.times.lastWrite, 1400000000);
  codec.DecryptFile(dir.Join("d.cpy"));
  ASSERT_TRUE(platform::LookupPath(plain, &info));
  EXPECT_EQ(info.times.lastWrite, 1400000000);
}

// -------------------------------------------------------------------- stops

// Asks for the stop from a second thread at the first body chunk and waits
// until it has been asked, so the codec meets it before its next chunk.
class StopAtFirstChunk : public ICodecObserver {
 public:
  // Only the first BodyChunkDone acts. The flag is set from another thread, and the join ensures
  // the write has happened before the callback returns to the codec.
  explicit StopAtFirstChunk(CFileCodec* codec) : codec_(codec) {}
  void OnCodecEvent(Event event, const std::string&, platform::File*) override {
    if (event != BodyChunkDone || asked_) return;
    asked_ = true;
    // stopFlag is atomic (it is read with load() below), so setting it from another thread is the
    // intended path.
    std::thread stopper([this] { codec_->stopFlag = 1; });
    stopper.join();
  }

 private:
  CFileCodec* codec_;
  bool asked_ = false;
};

// At every step another opener (another run) is kept out of the source.
class HeldCheck : public ICodecObserver {
 public:
  // At every event, a second opener must fail on the current source. After PlainRenamed, the
  // source is the digit-named path the event carries.
  explicit HeldCheck(std::string source) : source_(std::move(source)) {}
  void OnCodecEvent(Event event, const std::string& path, platform::File*) override {
    if (event == PlainRenamed) source_ = path;
    platform::File other;
    EXPECT_FALSE(other.OpenExisting(source_)) << "another run could take " << source_ << " at step " << event;
    ++steps;
  }
  int steps = 0;

 private:
  std::string source_;
};

TEST_F(CodecTest, SourceIsHeldFromItsOpeningToItsDeletion) {
  const std::string plain = dir.Join("held.txt");
  WriteAll(plain, testkit::PatternBytes(3000, 14));
  codec.zeroPass = 1;
  codec.randomPass = 1;
  HeldCheck enciphering(plain);
  codec.SetObserver(&enciphering);
  codec.EncryptFile(plain, dir.Join("h.cpy"));
  // The 3000-byte file gives one body chunk, then placed, renamed and the two passes: five events.
  EXPECT_EQ(enciphering.steps, 5);  // a body chunk, placed, renamed, two passes
  HeldCheck deciphering(dir.Join("h.cpy"));
  codec.SetObserver(&deciphering);
  codec.DecryptFile(dir.Join("h.cpy"));
  codec.SetObserver(nullptr);
  // For this file, deciphering reports two events.
  EXPECT_EQ(deciphering.steps, 2);
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CodecTest, OtherHardLinksAreNeverOverwritten) {
  TempDir elsewhere;
  const auto bytes = testkit::PatternBytes(70000, 12);
  const std::string plain = dir.Join("linked.dat"), backup = elsewhere.Join("backup.dat");
  WriteAll(plain, bytes);
  // The second name is a hard link, so both names share one set of bytes.
  std::filesystem::create_hard_link(plain, backup);
  codec.zeroPass = 1;
  codec.randomPass = 1;
  codec.EncryptFile(plain, dir.Join("l.cpy"));
  // Other links are reported as a message. The enciphered output is still written and the plain
  // name removed, but the shared bytes are not overwritten, as the unchanged backup shows.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_other_links", plain), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"l.cpy"});
  EXPECT_TRUE(testkit::SameBytes(ReadAll(backup), bytes));
  log.Clear();
  codec.DecryptFile(dir.Join("l.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_TRUE(testkit::SameBytes(ReadAll(plain), bytes));
}

// Fails the operation that `op` names on `path` (the platform's test hook).
codectest::FileOps::Rule Refuse(platform::FileOp op, std::function<bool(const std::string&)> path) {
  // The rule returns true only when both the operation and the path match, and FileOps turns true
  // into a refusal.
  return [op, path](platform::FileOp o, const std::string& p, const std::string&) { return o == op && path(p); };
}

TEST_F(CodecTest, ReadOnlyAttributeComesBackWheneverTheFileIsKept) {
  const std::string plain = dir.Join("ro.txt"), cpy = dir.Join("ro.cpy");
  const auto bytes = testkit::PatternBytes(2 * kMiB + 3, 13);
  auto isPlain = [&](const std::string& p) { return p == plain; };
  auto isCpy = [&](const std::string& p) { return p == cpy; };
  struct Case {
    const char* what;
    bool decipher, passes, stop;
    codectest::FileOps::Rule refuse;
  };
  // These cases stop midway or have the hook refuse the removal or the digit rename. In each, the
  // source survives and must be read-only again.
  const Case cases[] = {
      {"stopped while enciphering", false, true, true, nullptr},
      {"plain file not removed", false, false, false, Refuse(platform::FileOp::Remove, isPlain)},
      {"no digit name", false, true, false, Refuse(platform::FileOp::Rename, isPlain)},
      {"stopped while deciphering", true, false, true, nullptr},
      {"enciphered file not removed", true, false, false, Refuse(platform::FileOp::Remove, isCpy)},
  };
  codec.writeReadOnly = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& n : ListNames(dir.path())) {
      // The attribute is cleared first so that a read-only leftover from the previous case can be
      // removed.
      EXPECT_TRUE(platform::SetAttributes(dir.Join(n), platform::kAttrNormal));
      EXPECT_TRUE(platform::RemoveFile(dir.Join(n)));
    }
    const std::string source = c.decipher ? cpy : plain;
    WriteAll(source, c.decipher ? codectest::Expected(kPassword, "out.txt", bytes) : bytes);
    // Setting the attribute replaces the attributes rather than adding to them, so the source is
    // read-only alone.
    ASSERT_TRUE(platform::SetAttributes(source, platform::kAttrReadOnly));
    codec.zeroPass = c.passes;
    StopAtFirstChunk stopper(&codec);
    // A stopper is built in every case but attached only when the case asks for a stop.
    codec.SetObserver(c.stop ? &stopper : nullptr);
    {
      // The hook lives only for the call. Its destructor unhooks it before the attribute checks
      // below.
      codectest::FileOps ops(c.refuse);
      if (c.decipher) {
        codec.DecryptFile(source);
      } else {
        codec.EncryptFile(source, dir.Join("o.cpy"));
      }
    }
    codec.SetObserver(nullptr);
    uint32_t attributes = 0;
    ASSERT_TRUE(platform::GetAttributes(source, &attributes));
    EXPECT_TRUE(attributes & platform::kAttrReadOnly);
  }
}

// The stop comes at the first chunk. Encrypting must log a cancel, leave no output or work file,
// and keep the plain bytes.
TEST_F(CodecTest, StopDuringTheBodyLeavesNothingAndTheSourceIntact) {
  const std::string plain = dir.Join("big.bin");
  const auto bytes = testkit::PatternBytes(3 * kMiB + 3, 9);
  WriteAll(plain, bytes);
  codec.zeroPass = 1;
  codec.randomPass = 1;
  {
    StopAtFirstChunk stopper(&codec);
    codec.SetObserver(&stopper);
    codec.EncryptFile(plain, dir.Join("s.cpy"));
  }
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_encryption_canceled", plain), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(testkit::SameBytes(ReadAll(plain), bytes));
  log.Clear();

  codec.SetObserver(nullptr);
  // This run has no observer and finishes, producing the .cpy whose deciphering is then stopped.
  codec.EncryptFile(plain, dir.Join("s.cpy"));
  const auto enciphered = ReadAll(dir.Join("s.cpy"));
  {
    StopAtFirstChunk stopper(&codec);
    codec.SetObserver(&stopper);
    codec.DecryptFile(dir.Join("s.cpy"));
    codec.SetObserver(nullptr);
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_decryption_canceled", dir.Join("s.cpy")), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"s.cpy"});
  // A cancelled decipher keeps the .cpy byte for byte and writes no plain file.
  EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("s.cpy")), enciphered));
}

TEST_F(CodecTest, StopFlagSetBeforeTheCallIsCleared) {
  WriteAll(dir.Join("a"), "abc");
  // A stop set before the call is cleared on entry rather than honoured: the file is enciphered
  // and the flag reads 0 afterwards.
  codec.stopFlag = 1;
  codec.EncryptFile(dir.Join("a"), dir.Join("a.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(codec.stopFlag.load(), 0);
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"a.cpy"});
}

// ------------------------------------------------------------ bad inputs

TEST_F(CodecTest, MissingFilesAreReportedWithTheKeysThemselves) {
  codec.EncryptFile(dir.Join("gone"), dir.Join("g.cpy"));
  codec.DecryptFile(dir.Join("gone.cpy"));
  // One line per missing file is logged, each with the message key and the path as given.
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_file_open_failed", dir.Join("gone")), Message},
                             {MessageLine("message_file_open_failed", dir.Join("gone.cpy")), Message}}));
  EXPECT_TRUE(ListNames(dir.path()).empty());
}

TEST_F(CodecTest, LongLogLinesArePassedWhole) {
  std::string deep = dir.path();
  // Four folders of 150 characters push the path past 600 characters; the log line must not be
  // cut.
  for (int i = 0; i < 4; ++i) deep += platform::PathSeparator() + std::string(150, 'd');
  const std::string missing = deep + platform::PathSeparator() + "file.txt";
  codec.EncryptFile(missing, dir.Join("x.cpy"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_GT(log.Lines()[0].first.size(), 600u);
  EXPECT_EQ(log.Lines()[0].first, MessageLine("message_file_open_failed", missing));
}

TEST_F(CodecTest, HeldPlainFileIsNotOpened) {
  const std::string plain = dir.Join("held");
  WriteAll(plain, "abc");
  platform::File holder;
  // While another handle holds the plain file, the codec's open fails, and nothing is created.
  ASSERT_TRUE(holder.OpenExisting(plain));
  codec.EncryptFile(plain, dir.Join("h.cpy"));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::pair<std::string, LogKind>>{{MessageLine("message_file_open_failed", plain), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"held"});
}

TEST_F(CodecTest, LineFeedInTheKeyIsAMessageAndWritesNothing) {
  codec.SetKey("ab\ncd");
  WriteAll(dir.Join("a"), "abc");
  codec.EncryptFile(dir.Join("a"), dir.Join("a.cpy"));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::pair<std::string, LogKind>>{{MessageLine("error_word", dir.Join("a")), Message}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"a"});
}

TEST_F(CodecTest, LongestNameRoundTrips) {
  // 255 bytes, or what a 260-byte Windows path leaves of it.
  size_t length = 255;
  // On Windows the name is what a 260-byte path leaves after the folder and one separator. With a
  // 100-character folder, that is 259 - 100 - 1 = 158.
  if (platform::PathSeparator() == '\\') length = std::min<size_t>(length, 259 - dir.path().size() - 1);
  const std::string name(length, 'n');
  const std::string plain = dir.Join(name);
  WriteAll(plain, "x");
  codec.EncryptFile(plain, dir.Join("n.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  codec.DecryptFile(dir.Join("n.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{name});
}

TEST_F(CodecTest, WrongPasswordCreatesNothing) {
  WriteAll(dir.Join("a"), testkit::PatternBytes(100, 1));
  codec.EncryptFile(dir.Join("a"), dir.Join("a.cpy"));
  const auto enciphered = ReadAll(dir.Join("a.cpy"));
  // A different key is refused as error_password_missing before any output exists, and the .cpy is
  // kept unchanged.
  codec.SetKey("another password");
  codec.DecryptFile(dir.Join("a.cpy"));
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{ErrorLine("error_password_missing", dir.Join("a.cpy")), Error}}));
  EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"a.cpy"});
  EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("a.cpy")), enciphered));
}

TEST_F(CodecTest, DamagedAndTruncatedFilesCreateNothing) {
  const auto good = codectest::Expected(kPassword, "inner.txt", testkit::PatternBytes(50, 4));
  struct Case {
    std::vector<unsigned char> bytes;
    std::string text;
  };
  std::vector<Case> cases;
  // 279 bytes is one short of the 280-byte header.
  cases.push_back({std::vector<unsigned char>(good.begin(), good.begin() + 279), "error_tavro_format"});
  // 281 bytes is the header plus a partial block.
  cases.push_back({std::vector<unsigned char>(good.begin(), good.begin() + 281), "error_tavro_format"});
  // Cutting 3 bytes leaves a body that is not whole 8-byte blocks.
  cases.push_back({std::vector<unsigned char>(good.begin(), good.end() - 3), "error_tavro_format"});
  // An empty file is rejected as error_tavro_format too.
  cases.push_back({std::vector<unsigned char>(), "error_tavro_format"});
  // A lead block without a line feed: eight 'A's enciphered.
  {
    std::vector<unsigned char> broken(good.begin(), good.begin() + 280);
    unsigned char block[8] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
    CCastCipher cipher;
    cipher.SetKey(kPassword);
    cipher.EncryptBlocks(block, 1);
    // Offset 272 is the last 8-byte block of the 280-byte header. Eight enciphered 'A's put a
    // block there that has no line feed.
    std::copy(block, block + 8, broken.begin() + 272);
    cases.push_back({broken, "error_broken_tavro_format:Decript.Leave"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.bytes.size()));
    log.Clear();
    const std::string path = dir.Join("bad.cpy");
    WriteAll(path, c.bytes);
    codec.DecryptFile(path);
    EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{{ErrorLine(c.text, path), Error}}));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"bad.cpy"});
    // The damaged file must be left exactly as written.
    EXPECT_TRUE(testkit::SameBytes(ReadAll(path), c.bytes));
  }
}

TEST_F(CodecTest, HostileStoredNamesAreRefusedAndNothingIsWritten) {
  // The .cpy lies inside its own temporary folder, so only its own folder is listed after each
  // try.
  TempDir inner;  // the enciphered file lies one level down
  const std::string folder = inner.path();
  // Unsafe on both systems; the rules of each system are tested in names_test.cpp.
  const std::string hostile[] = {"",          ".",        "..",      std::string("..") + '/' + "evil", "a/b",
                                 "tab\there", "bell\x07", "\x1b[2J", std::string("nul\0byte", 8)};
  for (const std::string& name : hostile) {
    std::string shown = name;
    for (char& ch : shown) {
      // Bytes below 0x20 become '?' in the expected line, as the error shows the name. For
      // example, "tab\there" appears as "tab?here".
      if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
    }
    SCOPED_TRACE("stored name [" + shown + "]");
    log.Clear();
    const std::string path = inner.Join("h.cpy");
    const auto bytes = codectest::WithStoredName(kPassword, name, testkit::PatternBytes(20, 1));
    WriteAll(path, bytes);
    codec.DecryptFile(path);
    EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                               {ErrorLine("error_unsafe_name \"" + shown + "\"", path), Error}}));
    EXPECT_EQ(ListNames(folder), std::vector<std::string>{"h.cpy"});
    EXPECT_TRUE(testkit::SameBytes(ReadAll(path), bytes));
  }
}

TEST_F(CodecTest, PlainNamesWithDotsAndSpacesAreFine) {
  for (const std::string name : {"a", ".hidden", "...", "name with spaces.tar.gz", "x..y"}) {
    // "..." is skipped on Windows, which drops trailing dots.
    if (name == "..." && platform::PathSeparator() == '\\') continue;  // Windows drops trailing dots
    log.Clear();
    const std::string path = dir.Join("h.cpy");
    const auto plain = testkit::PatternBytes(30, 2);
    WriteAll(path, codectest::WithStoredName(kPassword, name, plain));
    codec.DecryptFile(path);
    EXPECT_TRUE(log.Lines().empty()) << name << ": " << (log.Lines().empty() ? "" : log.Lines()[0].first);
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{name});
    EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join(name)), plain));
    EXPECT_TRUE(platform::RemoveFile(dir.Join(name)));
  }
}

TEST_F(CodecTest, TrailingDotsNeverReachAnotherName) {
  // Windows strips trailing dots: "..." would be the folder itself. Whatever the
  // system makes of it, nothing may be replaced or written outside the folder.
  TempDir inner;
  const std::string path = inner.Join("d.cpy");
  const auto bytes = codectest::WithStoredName(kPassword, "...", testkit::PatternBytes(10, 1));
  WriteAll(path, bytes);
  codec.DecryptFile(path);
  const auto names = ListNames(inner.path());
  // Either "..." is written as a name of its own, or the .cpy is refused and stays byte for byte.
  if (log.Lines().empty()) {
    EXPECT_EQ(names, std::vector<std::string>{"..."});
  } else {
    EXPECT_EQ(names, std::vector<std::string>{"d.cpy"}) << log.Lines()[0].first;
    EXPECT_TRUE(testkit::SameBytes(ReadAll(path), bytes));
  }
}

TEST_F(CodecTest, ExistingDecipherOutputIsNeverReplaced) {
  WriteAll(dir.Join("doc.txt"), "original");
  codec.EncryptFile(dir.Join("doc.txt"), dir.Join("d.cpy"));
  WriteAll(dir.Join("doc.txt"), "newer file");
  codec.DecryptFile(dir.Join("d.cpy"));
  // An existing file with the stored name is reported under that file's path. Both files stay, and
  // the newer contents are kept.
  EXPECT_EQ(
      log.Lines(),
      (std::vector<std::pair<std::string, LogKind>>{{ErrorLine("error_same_filename", dir.Join("doc.txt")), Error}}));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"d.cpy", "doc.txt"}));
  EXPECT_EQ(ReadAll(dir.Join("doc.txt")),
            std::vector<unsigned char>({'n', 'e', 'w', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
}

TEST_F(CodecTest, ExistingEncipherDestinationIsNeverReplaced) {
  WriteAll(dir.Join("p"), "plain");
  WriteAll(dir.Join("taken.cpy"), "someone else's");
  codec.EncryptFile(dir.Join("p"), dir.Join("taken.cpy"));
  // Without a namer, a taken destination is refused with message_file_create_failed under the
  // plain path.
  EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                             {MessageLine("message_file_create_failed", dir.Join("p")), Message}}));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"p", "taken.cpy"}));
  log.Clear();

  std::vector<std::string> asked;
  // The namer is asked for each try in the folder. fresh1 is taken, so a second ask gives fresh2.
  codec.SetOutputNamer([&](const std::string& folder) {
    asked.push_back(folder);
    return folder + platform::PathSeparator() + "fresh" + std::to_string(asked.size()) + ".cpy";
  });
  WriteAll(dir.Join("fresh1.cpy"), "also taken");
  codec.EncryptFile(dir.Join("p"), dir.Join("taken.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(asked, (std::vector<std::string>{dir.path(), dir.path()}));
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"fresh1.cpy", "fresh2.cpy", "taken.cpy"}));
  // "someone else's" is 14 bytes and "also taken" is 10. The 5-byte plain gives 280 + 0 = 280.
  EXPECT_EQ(ReadAll(dir.Join("taken.cpy")).size(), 14u);
  EXPECT_EQ(ReadAll(dir.Join("fresh1.cpy")).size(), 10u);
  EXPECT_EQ(ReadAll(dir.Join("fresh2.cpy")).size(), 280u);
}

TEST_F(CodecTest, LeftoverWorkFilesAreNeverReused) {
  // The work name the generator draws first is already there (left by a crash).
  SeedRandom(4242);
  std::string first = "~tavro-";
  // The first work name is rebuilt from the same seed: 8 uppercase hex digits, each taken from the
  // low 4 bits of one draw.
  for (int i = 0; i < 8; ++i) first += "0123456789ABCDEF"[NextRandom() & 15];
  first += ".tmp";
  ASSERT_TRUE(IsWorkFileName(first));
  WriteAll(dir.Join("p"), "plain");
  WriteAll(dir.Join(first), "left over");
  // Re-seeding makes the codec draw that same name first, so it must pass over the existing file
  // and leave it alone.
  SeedRandom(4242);
  codec.EncryptFile(dir.Join("p"), dir.Join("o.cpy"));
  EXPECT_TRUE(log.Lines().empty());
  // After success, no work file of the codec's own is left; only the output and the leftover
  // remain.
  EXPECT_EQ(ListNames(dir.path()), (std::vector<std::string>{"o.cpy", first}));
  EXPECT_EQ(ReadAll(dir.Join(first)), std::vector<unsigned char>({'l', 'e', 'f', 't', ' ', 'o', 'v', 'e', 'r'}));
}

// --------------------------------------------------------------- names

TEST(CodecNames, WorkFileNames) {
  // A valid name is "~tavro-" followed by exactly 8 uppercase hex digits and ".tmp". Lowercase, 7
  // digits, a missing '~' or another extension are all rejected.
  EXPECT_TRUE(IsWorkFileName("~tavro-0123ABCD.tmp"));
  EXPECT_FALSE(IsWorkFileName("~tavro-0123abcd.tmp"));
  EXPECT_FALSE(IsWorkFileName("~tavro-0123ABC.tmp"));
  EXPECT_FALSE(IsWorkFileName("tavro-0123ABCD.tmp"));
  EXPECT_FALSE(IsWorkFileName("~tavro-0123ABCD.cpy"));
  EXPECT_FALSE(IsWorkFileName("AbCdEfGhIjKlM.cpy"));
}

TEST(CodecRandom, GeneratorSequence) {
  SeedRandom(1);
  // The classic sequence of this generator from seed 1.
  EXPECT_EQ(NextRandom(), 41);
  EXPECT_EQ(NextRandom(), 18467);
  EXPECT_EQ(NextRandom(), 6334);
  SeedRandom(0);
  EXPECT_EQ(NextRandom(), 38);
  // Each thread has its own state.
  SeedRandom(1);
  int other = -1;
  // Reseeding and drawing in another thread must not touch this thread's state. Its second draw is
  // 18467, while this thread's first draw is still 41.
  std::thread t([&] {
    SeedRandom(1);
    NextRandom();
    other = NextRandom();
  });
  t.join();
  EXPECT_EQ(other, 18467);
  EXPECT_EQ(NextRandom(), 41);
}

}  // namespace
