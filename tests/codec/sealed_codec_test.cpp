// Sealed files through the real file codec: every vector of tests/data/sealed
// deciphered and checked by DecryptFile / CheckFile (one error line with its
// own key, the .cpy untouched, nothing else left), and sealed round trips
// with every combination of passes, Verify and deferred wipes, their outputs
// opened again by the whole-file reader of codec/sealed_file.h.
#include <gtest/gtest.h>
#include <sodium.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/names.h"
#include "codec/sealed_file.h"
#include "codec_testkit.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "sealed_testkit.h"
#include "testkit/temp_dir.h"

namespace {

using codectest::ErrorLine;
using codectest::MessageLine;
using sealedtest::Bytes;
using testkit::ListNames;
using testkit::ReadAll;
using testkit::WriteAll;
using Lines = std::vector<std::pair<std::string, LogKind>>;

std::string Sha256Hex(const Bytes& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : digest) text += {hex[b >> 4], hex[b & 15]};
  return text;
}

std::string DataPath(const std::string& folder, const std::string& name) {
  return std::string(TAVRO_TEST_DATA) + platform::PathSeparator() + folder + platform::PathSeparator() + name;
}

// The codec's key for each outcome of the manifest.
const std::map<std::string, std::string>& KeyOf() {
  static const std::map<std::string, std::string> keys = {
      {"not-sealed", "error_tavro_format"},
      {"unsupported", "error_sealed_unsupported"},
      {"wrong-password", "error_sealed_wrong_password"},
      {"truncated", "error_sealed_truncated"},
      {"altered", "error_sealed_altered"},
      {"extra-bytes", "error_sealed_extra_bytes"},
      {"bad-name-record", "error_sealed_name_record"},
      {"unsafe-name", "error_sealed_unsafe_name"},
  };
  return keys;
}

class SealedVectorsInCodec : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  codectest::LogRecorder log;
};

TEST_F(SealedVectorsInCodec, EveryVectorIsDecipheredOrRefusedAndCheckedAlike) {
  const Bytes text = ReadAll(DataPath("sealed", "manifest.txt"));
  std::stringstream manifest(std::string(text.begin(), text.end()));
  std::string line;
  size_t cases = 0;
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    ASSERT_EQ(f.size(), 5u) << line;
    SCOPED_TRACE(f[0]);
    ++cases;
    const Bytes file = ReadAll(DataPath("sealed", f[0]));
    const std::string path = dir.Join(f[0]);
    // The stored name as this system writes it; empty where it cannot.
    std::string local;
    const bool ok = f[2] == "ok";
    const bool writable = ok && platform::Utf8ToSystem(f[3], &local) && !NameTooLong(local, HostNameRules());
    for (const bool decipher : {false, true}) {
      WriteAll(path, file);
      log.Clear();
      sealed::CMasterKeys keys(f[1]);
      CFileCodec codec;
      codec.SetLogSink(&log);
      codec.SetKey(f[1].c_str());
      codec.SetSealedKeys(&keys);
      if (decipher) {
        codec.DecryptFile(path);
      } else {
        codec.CheckFile(path);
      }
      if (f[2] == "not-sealed" || f[2] == "unsupported") {
        EXPECT_EQ(keys.Derivations(), 0u);
      }
      if (writable) {
        EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Done);
        if (decipher) {
          EXPECT_EQ(log.Lines(), Lines{});
          EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{f[3]});  // the test kit lists in UTF-8
          EXPECT_EQ(Sha256Hex(ReadAll(dir.Join(local))), f[4]);
          EXPECT_TRUE(platform::RemoveFile(dir.Join(local)));
        } else {
          const size_t length = file.size() - sealed::kHeaderSize - sealed::kNameRecordSize -
                                sealed::kTagSize * sealed::PieceCount(file.size());
          EXPECT_EQ(log.Lines(), (Lines{{MessageLine("message_check_intact \"" + platform::Printable(local) + "\" (" +
                                                         std::to_string(length) + " byte)",
                                                     path),
                                         Message}}));
        }
        continue;
      }
      // Refused: one error line, the .cpy as it was, nothing beside it.
      EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Failed);
      const auto lines = log.Lines();
      ASSERT_EQ(lines.size(), 1u);
      if (ok) {
        // Good, but not writable here: too long, or (Windows) not in the ANSI code page.
        const bool codePage = !platform::Utf8ToSystem(f[3], &local);
        if (codePage) {
          EXPECT_EQ(lines[0].first, ErrorLine("error_sealed_name_code_page", path));
        } else {
          // No file of that name can be made here: an error line naming the .cpy, in both modes.
          EXPECT_EQ(lines[0].first.rfind("error : error_max_path", 0), 0u) << lines[0].first;
          EXPECT_NE(lines[0].first.find(path), std::string::npos) << lines[0].first;
        }
      } else {
        EXPECT_EQ(lines[0].first, ErrorLine(KeyOf().at(f[2]), path));
      }
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{f[0]});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(path), file));
    }
    (void)platform::RemoveFile(path);  // gone already when it was deciphered
  }
  EXPECT_GE(cases, 35u);
}

// A fixed master key for the writer's parameters: no Argon2id run in the tests.
sealed::MasterKey FixedMaster() {
  sealed::MasterKey key;
  for (size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<unsigned char>(0x5A ^ (i * 13));
  return key;
}

constexpr const char* kPassword = "sealed job";

class SealedCodec : public codectest::CodecFixture {
 protected:
  SealedCodec() : CodecFixture(kPassword), keys(kPassword) {
    keys.Put(sealedtest::FixedSalt(), sealed::Params{}, FixedMaster());
    codec.SetSealedKeys(&keys);
    codec.SetWriteSealed(true, sealedtest::FixedSalt());
  }
  // The sealed file's stored name and plain bytes, read by the whole-file reader.
  sealedtest::Opened Open(const std::string& path) { return sealedtest::Open(keys, ReadAll(path)); }
  sealed::CMasterKeys keys;
};

constexpr size_t kLead = sealed::kChunkSize - sealed::kNameRecordSize;  // plain bytes in chunk 0

TEST_F(SealedCodec, RoundTripsAtEveryCutWithPassesVerifyAndDeferredWipes) {
  UseJournal();
  // Chunk 0 short, full, one more; a writer's piece (16 chunks) and a reader's (15) exactly, and one more.
  const size_t sizes[] = {0,
                          1,
                          kLead - 1,
                          kLead,
                          kLead + 1,
                          kLead + 65536,
                          kLead + 15 * 65536,
                          kLead + 16 * 65536,
                          kLead + 16 * 65536 + 1,
                          3 * 1048576 + 7};
  struct Mode {
    unsigned char zero, random, verify;
    bool defer;
  } const modes[] = {{0, 0, 0, false}, {0, 0, 1, false}, {1, 1, 1, false}, {1, 0, 0, true}, {0, 2, 1, true}};
  for (const size_t size : sizes) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::to_string(size) + " passes " + std::to_string(m.zero) + "/" + std::to_string(m.random) +
                   " verify " + std::to_string(m.verify) + (m.defer ? " deferred" : ""));
      codec.zeroPass = m.zero;
      codec.randomPass = m.random;
      codec.verify = m.verify;
      codec.SetDeferWipes(m.defer);
      log.Clear();
      const Bytes plain = testkit::PatternBytes(size, static_cast<uint32_t>(size));
      WriteAll(dir.Join("plain.bin"), plain);
      codec.EncryptFile(dir.Join("plain.bin"), dir.Join("out.cpy"));
      EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Done);
      codec.FinishPendingWipe();
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"out.cpy"});
      EXPECT_EQ(ReadAll(dir.Join("out.cpy")).size(), sealed::SealedFileSize(size));
      const sealedtest::Opened opened = Open(dir.Join("out.cpy"));
      EXPECT_EQ(opened.verdict, sealed::Verdict::Ok);
      EXPECT_EQ(opened.name, "plain.bin");
      EXPECT_TRUE(opened.plain == plain);

      codec.DecryptFile(dir.Join("out.cpy"));
      EXPECT_EQ(codec.LastOutcome(), CFileCodec::Outcome::Done);
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"plain.bin"});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("plain.bin")), plain));
      EXPECT_EQ(log.Lines(), Lines{});
      EXPECT_TRUE(platform::RemoveFile(dir.Join("plain.bin")));
    }
  }
  EXPECT_EQ(keys.Derivations(), 0u) << "the job's key, never an Argon2id run per file";
}

TEST_F(SealedCodec, EveryFileHasItsOwnNonceAndOnlyTheMagicChoosesTheReader) {
  const Bytes plain = testkit::PatternBytes(5000, 3);
  WriteAll(dir.Join("a.txt"), plain);
  codec.EncryptFile(dir.Join("a.txt"), dir.Join("a.cpy"));
  WriteAll(dir.Join("a.txt"), plain);
  codec.EncryptFile(dir.Join("a.txt"), dir.Join("b.cpy"));
  const Bytes a = ReadAll(dir.Join("a.cpy")), b = ReadAll(dir.Join("b.cpy"));
  ASSERT_EQ(a.size(), b.size());
  EXPECT_FALSE(std::equal(a.begin() + 36, a.begin() + 68, b.begin() + 36)) << "the file nonces differ";
  // Classic files still go to the classic reader, in the same job.
  codec.SetWriteSealed(false);
  WriteAll(dir.Join("c.txt"), plain);
  codec.EncryptFile(dir.Join("c.txt"), dir.Join("c.cpy"));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("c.cpy")), codectest::Expected(kPassword, "c.txt", plain)));
  codec.DecryptFile(dir.Join("c.cpy"));
  EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("c.txt")), plain));
  // A sealed file that does not open is never tried as a classic one.
  Bytes damaged = a;
  damaged[200] ^= 1;
  WriteAll(dir.Join("a.cpy"), damaged);
  codec.DecryptFile(dir.Join("a.cpy"));
  EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_sealed_altered", dir.Join("a.cpy")), Error}}));
}

TEST_F(SealedCodec, ChunkVerdictsComeBeforeTheNameRecordsAndNothingIsPlaced) {
  // An unsafe or broken name in chunk 0, and a later chunk that does not open: the chunk speaks first.
  const Bytes plain = testkit::PatternBytes(140000, 8);
  const Bytes good = sealedtest::Seal(keys, "n", plain);
  struct Case {
    Bytes record;
    long flip;  // byte of the file to change, from its end; 0: none
    const char* key;
  } const cases[] = {
      {sealedtest::NameRecord("../up"), 0, "error_sealed_unsafe_name"},
      {sealedtest::NameRecord("../up"), 30, "error_sealed_altered"},
      {sealedtest::NameRecord(""), 30, "error_sealed_altered"},
      {sealedtest::NameRecord(""), 0, "error_sealed_name_record"},
  };
  for (const Case& c : cases) {
    log.Clear();
    const Bytes stream = sealedtest::Stream(c.record, plain);
    Bytes file = sealedtest::Reseal(keys, good, stream, sealedtest::WriterPlan(stream.size()));
    if (c.flip) file[file.size() - static_cast<size_t>(c.flip)] ^= 4;
    WriteAll(dir.Join("x.cpy"), file);
    for (const bool decipher : {true, false}) {
      if (decipher) {
        codec.DecryptFile(dir.Join("x.cpy"));
      } else {
        codec.CheckFile(dir.Join("x.cpy"));
      }
    }
    EXPECT_EQ(log.Lines(),
              (Lines{{ErrorLine(c.key, dir.Join("x.cpy")), Error}, {ErrorLine(c.key, dir.Join("x.cpy")), Error}}));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"x.cpy"});
  }
}

TEST_F(SealedCodec, ANameTheFormatCannotHoldOrNoKeyLeavesThePlainFile) {
  struct Case {
    std::string name;
    bool keys;
    const char* key;
  };
  std::vector<Case> cases = {{"fine.txt", false, "error_sealed_key"}};
#ifndef _WIN32
  // Bytes a Linux name may hold but UTF-8 may not.
  cases.push_back({"caf\xE9.txt", true, "error_sealed_name"});
  cases.push_back({"\xED\xA0\x80 surrogate.txt", true, "error_sealed_name"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Printable(c.name));
    log.Clear();
    codec.SetSealedKeys(c.keys ? &keys : nullptr);
    const Bytes plain = testkit::PatternBytes(300, 9);
    WriteAll(dir.Join(c.name), plain);
    codec.EncryptFile(dir.Join(c.name), dir.Join("out.cpy"));
    EXPECT_EQ(log.Lines(), (Lines{{ErrorLine(c.key, dir.Join(c.name)), Error}}));
    EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{c.name});
    EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join(c.name)), plain));
    EXPECT_TRUE(platform::RemoveFile(dir.Join(c.name)));
  }
}

TEST_F(SealedCodec, StoredNamesCrossTheCodePageExactlyOrNotAtAll) {
  // UTF-8 names: one every code page of the tests holds (é), one no single-byte page does.
  struct Case {
    std::string utf8;
    bool held;
  } const cases[] = {
      {"R\xC3\xA9sum\xC3\xA9.txt", true},
#ifdef _WIN32
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", false},
#else
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
#endif
  };
  for (const Case& c : cases) {
    log.Clear();
    const Bytes plain = testkit::PatternBytes(70000, 5);
    Bytes file;
    ASSERT_EQ(sealed::EncodeFile(keys, sealed::Params{}, sealedtest::FixedSalt(), sealedtest::FixedNonce(4), c.utf8,
                                 plain, &file),
              sealed::Verdict::Ok);
    WriteAll(dir.Join("n.cpy"), file);
    codec.DecryptFile(dir.Join("n.cpy"));
    std::string local;
    if (c.held) {
      ASSERT_TRUE(platform::Utf8ToSystem(c.utf8, &local));
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{c.utf8});  // the test kit lists in UTF-8
      EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join(local)), plain));
      // Enciphered again, the name goes back into UTF-8.
      codec.EncryptFile(dir.Join(local), dir.Join("n.cpy"));
      EXPECT_EQ(Open(dir.Join("n.cpy")).name, c.utf8);
      EXPECT_TRUE(platform::RemoveFile(dir.Join("n.cpy")));
    } else {
      EXPECT_EQ(log.Lines(), (Lines{{ErrorLine("error_sealed_name_code_page", dir.Join("n.cpy")), Error}}));
      EXPECT_EQ(ListNames(dir.path()), std::vector<std::string>{"n.cpy"});
      EXPECT_TRUE(testkit::SameBytes(ReadAll(dir.Join("n.cpy")), file));
      EXPECT_TRUE(platform::RemoveFile(dir.Join("n.cpy")));
    }
  }
}

TEST(SealedKeys, EveryCodecKeyIsInBothLanguageFiles) {
  const char* keys[] = {"error_sealed_wrong_password", "error_sealed_unsupported", "error_sealed_key",
                        "error_sealed_no_memory",      "error_sealed_truncated",   "error_sealed_altered",
                        "error_sealed_extra_bytes",    "error_sealed_name_record", "error_sealed_unsafe_name",
                        "error_sealed_name_code_page", "error_sealed_name"};
  for (const char* language : {"english.zen", "deutsch.zen"}) {
    const Bytes bytes = ReadAll(std::string(TAVRO_TEST_DATA) + "/../../dist/" + language);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* key : keys) {
      EXPECT_NE(text.find("\n" + std::string(key) + "="), std::string::npos) << language << " " << key;
    }
  }
}

}  // namespace
