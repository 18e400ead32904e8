// Proof before destruction: with verify on, every output is read back from the
// device and checked before its source goes. A byte changed on its way to the
// disk or on its way back (the file layer's test hook playing a bad sector or a
// flipped bit) is reported as "error_verify"; the output goes, the source stays
// exactly as it was. And the read-back happens after the flush and before the
// output gets its name, over every byte of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "codec/file_codec.h"
#include "codec/sealed_keys.h"
#include "codec_testkit.h"
#include "platform/file.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "testkit/temp_dir.h"

namespace {

using codectest::ErrorLine;
using codectest::LogRecorder;
using codectest::MessageLine;
using platform::FileOp;
using testkit::ListNames;
using testkit::ReadAll;
using testkit::TempDir;
using testkit::WriteAll;
using Lines = std::vector<std::pair<std::string, LogKind>>;

// The one password given both to the fixture and to codectest::Expected in every test here.
constexpr const char* kPassword = "proof";

using platform::NameOf;

// Plays the disk: on the codec's work files only, changes one byte at `at`
// on its way to the disk or back, refuses the read-back, or asks for a stop
// when the read-back starts; records the operations and the bytes read back.
class Disk : public platform::IFileOpHook {
 public:
  // None only records; ChangeWritten and ChangeReadBack flip one bit on a Write or a ReadBack;
  // RefuseReadBack makes the ReadBack operation fail; StopAtReadBack sets the codec's stopFlag as
  // the read-back begins.
  enum Fault { None, ChangeWritten, ChangeReadBack, RefuseReadBack, StopAtReadBack };
  // Installs itself as the file layer's hook at once, and the destructor uninstalls it. The tests
  // close a scope around each Disk, so the hook is gone before they read the folder back. Two
  // Disks alive together would leave no hook once either died.
  explicit Disk(Fault fault = None, uint64_t at = 0, CFileCodec* codec = nullptr)
      : fault_(fault), at_(at), codec_(codec) {
    platform::SetFileOpHook(this);
  }
  ~Disk() override { platform::SetFileOpHook(nullptr); }

  // Every operation on every path is recorded, not only work files. Only a ReadBack can be
  // refused. StopAtReadBack dereferences codec_, so that fault needs the third constructor
  // argument.
  bool OnFileOp(FileOp op, const std::string& path, const std::string& to) override {
    ops.push_back({op, path, to});
    if (op != FileOp::ReadBack) return true;
    if (fault_ == StopAtReadBack) codec_->stopFlag = 1;
    return fault_ != RefuseReadBack;
  }
  // Byte hooks on other files are ignored, so the source, and the test's own reads and writes,
  // pass unchanged.
  void OnFileBytes(FileOp op, const std::string& path, uint64_t offset, unsigned char* bytes, size_t size) override {
    if (!IsWorkFileName(NameOf(path))) return;
    const bool mine =
        (op == FileOp::Write && fault_ == ChangeWritten) || (op == FileOp::ReadBack && fault_ == ChangeReadBack);
    // The bit flips only in the call whose range holds `at`. For example, at = 280 with offset 0
    // and size 4096 flips bytes[280]. A later call with offset 4096 leaves its bytes alone. An
    // `at` past the end of the file flips nothing. XOR with 0x01 always changes the byte's value.
    if (mine && at_ >= offset && at_ < offset + size) bytes[at_ - offset] ^= 0x01;
    // Read-back bytes are appended in call order, after any flip, so a whole read-back can be
    // compared with the output's bytes.
    if (op == FileOp::ReadBack) readBack.insert(readBack.end(), bytes, bytes + size);
  }

  // Searches from the newest operation backwards, so the latest match wins. It gives a
  // value-initialised Op when nothing matches.
  codectest::FileOps::Op Last(FileOp op, const std::string& path) const {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (it->op == op && it->path == path) return *it;
    return {};
  }
  // Kept in call order; the tests compare iterators into it to check which operation came first.
  std::vector<codectest::FileOps::Op> ops;
  std::vector<unsigned char> readBack;

 private:
  Fault fault_;
  uint64_t at_;
  CFileCodec* codec_;
};

class Verify : public codectest::CodecFixture {
 protected:
  // Every test starts with verify on; the ordering test turns it off itself for its second round.
  Verify() : CodecFixture(kPassword) { codec.verify = 1; }
};

TEST_F(Verify, AByteChangedOnItsWayToTheDiskOrBackKeepsTheSourceInBothDirections) {
  // One small file and one of just over two MiB, so the flipped bytes also fall deep into a long
  // output.
  const size_t sizes[] = {100, 2 * 1048576 + 5};
  for (const size_t size : sizes) {
    // Seeded with the size, so the two sizes get different bytes.
    const auto bytes = testkit::PatternBytes(size, static_cast<uint32_t>(size));
    const auto enciphered = codectest::Expected(kPassword, "plain.txt", bytes);
    // Places in the enciphered file: the key check block, the name block, the
    // lead block, the body's first, middle and last byte.
    const uint64_t inCpy[] = {3, 100, 275, 280, enciphered.size() / 2, enciphered.size() - 1};
    // For 100 bytes these are 0, 50 and 99.
    const uint64_t inPlain[] = {0, size / 2, size - 1};
    for (const Disk::Fault fault : {Disk::ChangeWritten, Disk::ChangeReadBack}) {
      for (const bool encipher : {true, false}) {
        // Enciphering writes a .cpy, so its faults fall at offsets of the enciphered layout.
        // Deciphering writes plain bytes, so its faults use offsets of the plain file.
        for (const uint64_t at : encipher ? std::vector<uint64_t>(std::begin(inCpy), std::end(inCpy))
                                          : std::vector<uint64_t>(std::begin(inPlain), std::end(inPlain))) {
          SCOPED_TRACE(std::to_string(size) + (fault == Disk::ChangeWritten ? " written" : " read back") +
                       (encipher ? " enciphering" : " deciphering") + " at " + std::to_string(at));
          // The fixture's log lives across rounds; without clearing it, each round's expected
          // single line would also see the lines of earlier rounds.
          log.Clear();
          const std::string source = dir.Join(encipher ? "plain.txt" : "in.cpy");
          WriteAll(source, encipher ? bytes : enciphered);
          {
            Disk disk(fault, at);
            if (encipher) {
              codec.EncryptFile(source, dir.Join("out.cpy"));
            } else {
              codec.DecryptFile(source);
            }
          }
          EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_verify", source), Error}}));
          EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Failed);
          // A failed proof must remove both the renamed output and the unrenamed work file.
          EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{NameOf(source)}) << "no output, no work file";
          EXPECT_TRUE(testkit::SameBytes(ReadAll(source), (encipher ? bytes : enciphered)))
              << "the source is untouched";
          // Clears the folder, so the next round starts with the source as the only file.
          EXPECT_TRUE(platform::RemoveFile(source));
        }
      }
    }
  }
}

TEST_F(Verify, SealedOutputsAreProvedChunkByChunkInBothDirections) {
  sealed::CMasterKeys keys(kPassword);
  sealed::MasterKey master;
  // A fixed master key stored under the salt that SetWriteSealed is given below. With the keys
  // attached, the codec can write and read sealed files in this test.
  master.bytes.fill(0x33);
  const sealed::Salt salt{};
  keys.Put(salt, sealed::Params{}, master);
  codec.SetSealedKeys(&keys);
  for (const size_t size : {size_t{100}, size_t{2 * 1048576 + 5}}) {
    const auto bytes = testkit::PatternBytes(size, static_cast<uint32_t>(size));
    // The sealed size of `size` plain bytes; stored - 1 is the last byte of the sealed file.
    const uint64_t stored = sealed::SealedFileSize(size);
    // The header, its MAC, chunk 0's name record and bytes, the middle and the last tag; in plain: first, middle, last.
    const uint64_t inCpy[] = {9, 80, 110, sealed::kHeaderSize + 1030, stored / 2, stored - 1};
    const uint64_t inPlain[] = {0, size / 2, size - 1};
    for (const Disk::Fault fault : {Disk::ChangeWritten, Disk::ChangeReadBack}) {
      for (const bool encipher : {true, false}) {
        for (const uint64_t at : encipher ? std::vector<uint64_t>(std::begin(inCpy), std::end(inCpy))
                                          : std::vector<uint64_t>(std::begin(inPlain), std::end(inPlain))) {
          SCOPED_TRACE(std::to_string(size) + (fault == Disk::ChangeWritten ? " written" : " read back") +
                       (encipher ? " enciphering" : " deciphering") + " at " + std::to_string(at));
          log.Clear();
          // Set every round, so the preparing encipher and the one under test both write sealed
          // files.
          codec.SetWriteSealed(true, salt);
          WriteAll(dir.Join("plain.txt"), bytes);
          if (!encipher) {
            // The deciphering source is made with no Disk installed, so no fault touches it. The
            // round goes on only if this step succeeded.
            codec.EncryptFile(dir.Join("plain.txt"), dir.Join("in.cpy"));
            ASSERT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Done);
          }
          const std::string source = dir.Join(encipher ? "plain.txt" : "in.cpy");
          // Captured here, since a sealed source's bytes come only from that preparing step.
          const auto before = ReadAll(source);
          {
            Disk disk(fault, at);
            if (encipher) {
              codec.EncryptFile(source, dir.Join("out.cpy"));
            } else {
              codec.DecryptFile(source);
            }
          }
          EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_verify", source), Error}}));
          EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{NameOf(source)}) << "no output, no work file";
          EXPECT_TRUE(testkit::SameBytes(ReadAll(source), before)) << "the source is untouched";
          EXPECT_TRUE(platform::RemoveFile(source));
        }
      }
    }
  }
}

TEST_F(Verify, TheWholeOutputIsReadBackAfterTheFlushAndBeforeItIsPlaced) {
  // One MiB and 13 bytes, so the read-back must run past the first MiB to match the whole output.
  const auto bytes = testkit::PatternBytes(1048576 + 13, 4);
  const std::string plain = dir.Join("plain.txt");
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "verify on" : "verify off");
    codec.verify = on;
    WriteAll(plain, bytes);
    // The encipher round writes out.cpy, and the decipher round then consumes it. The folder
    // therefore ends each verify setting with plain.txt alone.
    for (const bool encipher : {true, false}) {
      Disk disk;
      if (encipher) {
        codec.EncryptFile(plain, dir.Join("out.cpy"));
      } else {
        codec.DecryptFile(dir.Join("out.cpy"));
      }
      EXPECT_TRUE(log.Lines().empty());
      const std::string output = encipher ? dir.Join("out.cpy") : plain;
      // The work file: renamed into place at the end.
      const auto placed = std::find_if(disk.ops.begin(), disk.ops.end(), [&](const codectest::FileOps::Op& o) {
        return o.op == FileOp::Rename && o.to == output;
      });
      ASSERT_NE(placed, disk.ops.end());
      const std::string work = placed->path;
      const auto flush = std::find_if(disk.ops.begin(), disk.ops.end(), [&](const codectest::FileOps::Op& o) {
        return o.op == FileOp::Flush && o.path == work;
      });
      const auto readBack = std::find_if(disk.ops.begin(), disk.ops.end(),
                                         [&](const codectest::FileOps::Op& o) { return o.op == FileOp::ReadBack; });
      if (!on) {
        EXPECT_EQ(readBack, disk.ops.end());
        EXPECT_TRUE(disk.readBack.empty());
        continue;
      }
      ASSERT_NE(readBack, disk.ops.end());
      EXPECT_EQ(readBack->path, work);
      // If the work file was never flushed, flush is end() and the order check fails.
      EXPECT_TRUE(flush < readBack && readBack < placed) << "flush, read back, place";
      // The read-back bytes must equal the placed output, so no byte may be skipped or read twice.
      EXPECT_TRUE(testkit::SameBytes(disk.readBack, ReadAll(output))) << "every byte of the output was read back";
    }
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"plain.txt"});
  }
}

TEST_F(Verify, AReadBackThatCannotStartOrIsStoppedKeepsTheSource) {
  const auto bytes = testkit::PatternBytes(3000, 8);
  const auto enciphered = codectest::Expected(kPassword, "plain.txt", bytes);
  for (const Disk::Fault fault : {Disk::RefuseReadBack, Disk::StopAtReadBack}) {
    for (const bool encipher : {true, false}) {
      SCOPED_TRACE(std::string(fault == Disk::RefuseReadBack ? "refused" : "stopped") +
                   (encipher ? " enciphering" : " deciphering"));
      log.Clear();
      const std::string source = dir.Join(encipher ? "plain.txt" : "in.cpy");
      WriteAll(source, encipher ? bytes : enciphered);
      {
        // The codec is passed so that StopAtReadBack can set its stopFlag.
        Disk disk(fault, 0, &codec);
        if (encipher) {
          codec.EncryptFile(source, dir.Join("out.cpy"));
        } else {
          codec.DecryptFile(source);
        }
      }
      // A refused read-back counts as a failed proof; a stop is reported as a cancel with the
      // outcome Stopped.
      if (fault == Disk::RefuseReadBack) {
        EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_verify", source), Error}}));
      } else {
        const char* key = encipher ? "message_encryption_canceled" : "message_decryption_canceled";
        EXPECT_EQ(log.Lines(), (Lines{{MessageLine(key, source), Message}}));
        EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Stopped);
      }
      // Either way, the output and the work file are gone and the source is unchanged.
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{NameOf(source)});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(source), (encipher ? bytes : enciphered)));
      EXPECT_TRUE(platform::RemoveFile(source));
    }
  }
}

}  // namespace
