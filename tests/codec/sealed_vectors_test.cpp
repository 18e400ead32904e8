// The sealed-format vectors in tests/data/sealed: files made by this writer
// with small parameters (T = 1, m = 8 KiB), and manifest.txt, one line per
// file: name, password, expected outcome, and for a good file its stored name
// and the SHA-256 of its plain bytes. One test reads any file of the manifest
// as a stranger's; the other checks that the writer still makes exactly these
// bytes (set TAVRO_WRITE_SEALED_VECTORS=<folder> to write them there instead).
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codec/sealed_file.h"
#include "platform/file.h"
#include "platform/path.h"
#include "sealed_testkit.h"
#include "testkit/temp_dir.h"

namespace {

using sealed::Verdict;
using sealedtest::Bytes;
using sealedtest::Piece;

std::string Folder() { return std::string(TAVRO_TEST_DATA) + platform::PathSeparator() + "sealed"; }
std::string PathOf(const std::string& name) { return Folder() + platform::PathSeparator() + name; }

// Each digest byte becomes two lowercase hex digits, high nibble first, so the 32-byte SHA-256
// gives 64 characters; a byte of 0xA5 gives "a5". The manifest stores hashes in this same form.
std::string Sha256Hex(const Bytes& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : digest) text += {hex[b >> 4], hex[b & 15]};
  return text;
}

// Splits on tabs only. An empty field between two tabs is kept, but a line ending in a tab yields
// no empty last field, so such a line would fail the five-field check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// Makes one vector's bytes: its own nonce (from its file name), the shared salt.
class Writer {
 public:
  // The nonce is an unkeyed crypto_generichash of the vector's file name, as long as FileNonce.
  // Each vector thus gets its own nonce, and making the vectors again gives the same nonce.
  Writer(sealed::CMasterKeys& keys, const std::string& file) : keys_(keys) {
    crypto_generichash(nonce_.data(), nonce_.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                       nullptr, 0);
    // Takes the first two nonce bytes, low byte first, giving a seed from 0 to 65535 that fixes
    // this vector's plain bytes.
    seed_ = nonce_[0] | nonce_[1] << 8;
  }
  Bytes Plain(size_t length) const { return testkit::PatternBytes(length, seed_); }
  // Seals with kSmall, the default FixedSalt and this vector's nonce. EXPECT_EQ is used because a
  // fatal assertion cannot return a value from this function.
  Bytes File(const std::string& name, const Bytes& plain) const {
    Bytes file;
    EXPECT_EQ(sealed::EncodeFile(keys_, sealedtest::kSmall, sealedtest::FixedSalt(), nonce_, name, plain, &file),
              Verdict::Ok);
    return file;
  }
  Bytes Reseal(const Bytes& good, const Bytes& stream, const std::vector<Piece>& pieces) const {
    return sealedtest::Reseal(keys_, good, stream, pieces);
  }
  // good with its name record replaced by record.
  Bytes WithRecord(const Bytes& good, const Bytes& record, size_t length) const {
    // Keeps good's header and the writer's chunk plan, changing only the name record. The file
    // still authenticates, so only the reader's checks on the name record can reject it.
    const Bytes stream = sealedtest::Stream(record, Plain(length));
    return Reseal(good, stream, sealedtest::WriterPlan(stream.size()));
  }

 private:
  // A reference, so a Writer must not outlive its CMasterKeys. In MakeVectors these live in a map
  // that outlasts the loop.
  sealed::CMasterKeys& keys_;
  sealed::FileNonce nonce_{};
  uint32_t seed_;
};

using Damage = std::function<Bytes(const Writer&, Bytes)>;

// writerPassword seals the file, while readerPassword goes into the manifest and is used to open
// it. outcome is the VerdictName text. name and length describe the good file before any damage. A
// null damage stores the good file as it is.
struct Vector {
  const char* file;
  const char* writerPassword;
  const char* readerPassword;
  const char* outcome;
  std::string name;
  size_t length;
  Damage damage;
};

// XOR with 0x10 flips one bit. A negative at counts back from the end, so -1 is the last byte and
// Flip(-20) on an N-byte file hits byte N-20. The index is not range-checked.
Damage Flip(long at) {  // at < 0 counts from the end
  return [at](const Writer&, Bytes f) {
    const size_t i = at < 0 ? f.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
    f[i] ^= 0x10;
    return f;
  };
}
// Keeps the first size bytes. size must not exceed the file's length. With kBoundary1, only the
// first sealed chunk remains. That chunk is not flagged last, so the expected outcome is
// truncated. Ten bytes further is still truncated, but 500 bytes further leaves a partial chunk
// that fails as altered.
Damage CutTo(size_t size) {
  return [size](const Writer&, Bytes f) { return Bytes(f.begin(), f.begin() + size); };
}
// Overwrites bytes in place from offset at, without changing the length. The header vectors use
// this to write a version at 8, an opslimit at 12 and a memlimit at 16.
Damage Set(size_t at, std::vector<unsigned char> bytes) {
  return [at, bytes](const Writer&, Bytes f) {
    std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
  };
}
Damage Record(Bytes record, size_t length) {
  return [record, length](const Writer& w, Bytes good) { return w.WithRecord(good, record, length); };
}
// Seals a named stream in any order of pieces. In swapped-chunks, chunk 1 sealed as index 1 is
// stored first, so it sits where index 0 is expected, which gives altered. In last-flag-in-middle,
// chunk 0 is flagged last and is followed by chunk 1, which gives extra-bytes.
Damage Pieces(const std::string& name, size_t length, std::vector<Piece> pieces) {
  return [name, length, pieces](const Writer& w, Bytes good) {
    return w.Reseal(good, sealedtest::Stream(sealedtest::NameRecord(name), w.Plain(length)), pieces);
  };
}
// name-padding sets byte 1000, past "padded.txt", to a nonzero value. name-length-1023 writes
// 0xFF, 0x03 into the low-first length bytes, giving 1023, one more than the 1022-byte longest
// name.
Bytes WithByte(Bytes record, size_t at, unsigned char value) {
  record[at] = value;
  return record;
}

constexpr size_t kTwo = 70000;     // two chunks, the last 5,488 bytes
constexpr size_t kThree = 130049;  // three chunks, the last 1 byte
constexpr size_t kBoundary1 = 100 + 65552, kBoundary2 = 100 + 2 * 65552;

// Built once on first call and shared by both tests. Its order sets the order of the manifest
// lines. File names must be unique, since MakeVectors keys a map by them.
const std::vector<Vector>& Vectors() {
  static const std::vector<Vector> vectors = {
      {"length-0.cpy", "fuzz", "fuzz", "ok", "empty.txt", 0, nullptr},
      {"length-1.cpy", "fuzz", "fuzz", "ok", "one.bin", 1, nullptr},
      {"length-64511.cpy", "fuzz", "fuzz", "ok", "short of a chunk.bin", 64511, nullptr},
      {"length-64512.cpy", "fuzz", "fuzz", "ok", "one chunk.bin", 64512, nullptr},
      {"length-64513.cpy", "fuzz", "fuzz", "ok", "a chunk and a byte.bin", 64513, nullptr},
      {"length-130048.cpy", "fuzz", "fuzz", "ok", "two chunks.bin", 130048, nullptr},
      {"length-130049.cpy", "fuzz", "fuzz", "ok", "two chunks and a byte.bin", kThree, nullptr},
      {"name-utf8.cpy", "fuzz", "fuzz", "ok",
       "R\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC "
       "\xF0\x9F\x98\x80.txt",
       100, nullptr},
      {"name-longest.cpy", "fuzz", "fuzz", "ok", std::string(1022, 'n'), 3, nullptr},
      {"password-utf8.cpy", "p\xC3\xA4sswort \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91",
       "p\xC3\xA4sswort \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91", "ok", "key.txt", 10, nullptr},
      {"password-long.cpy", "correct horse battery staple, all of it", "correct horse battery staple, all of it", "ok",
       "long.txt", 20, nullptr},
      {"wrong-password.cpy", "fuzz", "Fuzz", "wrong-password", "w", 10, nullptr},
      {"password-cut-at-16.cpy", "correct horse battery staple, all of it", "correct horse ba", "wrong-password", "c",
       10, nullptr},
      {"header-flipped.cpy", "fuzz", "fuzz", "wrong-password", "h", 10, Flip(50)},
      {"body-chunk-flipped.cpy", "fuzz", "fuzz", "altered", "b", kTwo, Flip(100 + 30000)},
      {"last-chunk-flipped.cpy", "fuzz", "fuzz", "altered", "l", kTwo, Flip(-20)},
      {"truncated-at-boundary.cpy", "fuzz", "fuzz", "truncated", "t", kTwo, CutTo(kBoundary1)},
      {"truncated-in-last-tag.cpy", "fuzz", "fuzz", "truncated", "t", kTwo, CutTo(kBoundary1 + 10)},
      {"truncated-in-last-chunk.cpy", "fuzz", "fuzz", "altered", "t", kTwo, CutTo(kBoundary1 + 500)},
      {"swapped-chunks.cpy", "fuzz", "fuzz", "altered", "s", kThree,
       Pieces("s", kThree, {{1, 1, false}, {0, 0, false}, {2, 2, true}})},
      {"last-flag-in-middle.cpy", "fuzz", "fuzz", "extra-bytes", "m", kTwo,
       Pieces("m", kTwo, {{0, 0, true}, {1, 1, true}})},
      {"extra-bytes.cpy", "fuzz", "fuzz", "extra-bytes", "e", 64512,
       [](const Writer&, Bytes f) {
         f.insert(f.end(), {'m', 'o', 'r', 'e'});
         return f;
       }},
      {"version-2.cpy", "fuzz", "fuzz", "unsupported", "v", 10, Set(8, {2})},
      {"memlimit-over-1gib.cpy", "fuzz", "fuzz", "unsupported", "m", 10, Set(16, {0x01, 0x00, 0x10, 0x00})},
      {"opslimit-0.cpy", "fuzz", "fuzz", "unsupported", "o", 10, Set(12, {0, 0, 0, 0})},
      {"too-short.cpy", "fuzz", "fuzz", "unsupported", "s", 0, CutTo(1139)},
      {"magic-cut.cpy", "fuzz", "fuzz", "not-sealed", "c", 0, CutTo(7)},
      {"name-slash.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord("dir/file"), 5)},
      {"name-backslash.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord("dir\\file"), 5)},
      {"name-dot-dot.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord(".."), 5)},
      {"name-control.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord("bell\x07.txt"), 5)},
      {"name-c1-control.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5,
       Record(sealedtest::NameRecord("nel\xC2\x85.txt"), 5)},
      {"name-not-utf8.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord("caf\xE9.txt"), 5)},
      {"name-overlong.cpy", "fuzz", "fuzz", "unsafe-name", "x", 5, Record(sealedtest::NameRecord("\xC0\xAF"), 5)},
      {"name-padding.cpy", "fuzz", "fuzz", "bad-name-record", "x", 5,
       Record(WithByte(sealedtest::NameRecord("padded.txt"), 1000, 1), 5)},
      {"name-length-0.cpy", "fuzz", "fuzz", "bad-name-record", "x", 5, Record(sealedtest::NameRecord(""), 5)},
      {"name-length-1023.cpy", "fuzz", "fuzz", "bad-name-record", "x", 5,
       Record(WithByte(WithByte(sealedtest::NameRecord("x"), 0, 0xFF), 1, 0x03), 5)},
  };
  return vectors;
}

// The bytes and the manifest line of each vector, as this writer makes them.
std::map<std::string, Bytes> MakeVectors(std::string* manifest) {
  // One CMasterKeys for each distinct writer password, made on first use and kept until the
  // function returns.
  std::map<std::string, std::unique_ptr<sealed::CMasterKeys>> keys;
  std::map<std::string, Bytes> files;
  *manifest =
      "# Sealed-format vectors (T = 1, m = 8 KiB), made by tests/codec/sealed_vectors_test.cpp.\n"
      "# file, password, outcome, stored name, SHA-256 of the plain bytes; tab-separated, \"-\" where none\n";
  for (const Vector& v : Vectors()) {
    auto& k = keys[v.writerPassword];
    if (!k) k = std::make_unique<sealed::CMasterKeys>(v.writerPassword);
    // A new Writer for each vector, so the nonce and the plain bytes follow from v.file alone.
    const Writer writer(*k, v.file);
    const Bytes plain = writer.Plain(v.length);
    const Bytes good = writer.File(v.name, plain);
    // A damage function receives the undamaged file and the same Writer, so resealed pieces reuse
    // this vector's nonce, seed and keys.
    files[v.file] = v.damage ? v.damage(writer, good) : good;
    // Only vectors expected to open carry a stored name and a hash; every other vector gets "-" in
    // both fields.
    const bool ok = std::string(v.outcome) == "ok";
    *manifest += std::string(v.file) + "\t" + v.readerPassword + "\t" + v.outcome + "\t" + (ok ? v.name : "-") + "\t" +
                 (ok ? Sha256Hex(plain) : "-") + "\n";
  }
  return files;
}

TEST(SealedVectors, EveryFileOfTheManifestGivesItsOutcome) {
  const Bytes text = testkit::ReadAll(PathOf("manifest.txt"));
  std::stringstream lines(std::string(text.begin(), text.end()));
  std::string line;
  std::vector<std::string> listed;
  while (std::getline(lines, line)) {
    // Blank lines and lines starting with '#' are skipped, which covers the two header lines
    // MakeVectors writes.
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = Fields(line);
    // A fatal check: a malformed line stops the whole test rather than indexing past the fields.
    ASSERT_EQ(f.size(), 5u) << line;
    SCOPED_TRACE(f[0]);
    listed.push_back(f[0]);
    // A fresh CMasterKeys for each line, so Derivations() counts only the work done for this file.
    sealed::CMasterKeys keys(f[1]);
    std::string name;
    Bytes plain;
    const Verdict verdict = sealed::DecodeFile(keys, testkit::ReadAll(PathOf(f[0])), &name, &plain);
    EXPECT_EQ(sealed::VerdictName(verdict), f[2]);
    // When the verdict is not Ok, the name and hash sides become "-" to match the manifest's
    // placeholder.
    EXPECT_EQ(verdict == Verdict::Ok ? name : "-", f[3]);
    EXPECT_EQ(verdict == Verdict::Ok ? Sha256Hex(plain) : "-", f[4]);
    if (f[2] == "not-sealed" || f[2] == "unsupported") {
      EXPECT_EQ(keys.Derivations(), 0u);  // judged before any memory is taken
    }
  }
  // Every file in the folder is listed, and every outcome of a file has a vector.
  std::vector<std::string> present = testkit::ListNames(Folder());
  present.erase(std::remove(present.begin(), present.end(), "manifest.txt"), present.end());
  // Sorting makes the comparison independent of the order of the manifest lines.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, present);
  // The table holds 37 vectors, so this floor fails if the folder and the manifest have both been
  // cut down together.
  EXPECT_GE(listed.size(), 35u);
}

TEST(SealedVectors, WriterMakesTheStoredBytes) {
  std::string manifest;
  const std::map<std::string, Bytes> files = MakeVectors(&manifest);
  // When the variable is set, the files and the manifest are written into that folder joined with
  // "/", and nothing is compared.
  if (const char* out = std::getenv("TAVRO_WRITE_SEALED_VECTORS")) {
    for (const auto& [name, bytes] : files) testkit::WriteAll(std::string(out) + "/" + name, bytes);
    testkit::WriteAll(std::string(out) + "/manifest.txt", manifest);
    return;
  }
  const Bytes stored = testkit::ReadAll(PathOf("manifest.txt"));
  // The manifest is compared as one whole text, so the header lines, the order of vectors and
  // every field must match exactly.
  EXPECT_EQ(std::string(stored.begin(), stored.end()), manifest);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // Each stored file must equal the bytes made now, byte for byte.
    EXPECT_TRUE(testkit::ReadAll(PathOf(name)) == bytes);
  }
}

}  // namespace
