/*
 * Exercises the sealed file format below the file codec: a file sealed by the test kit is reopened
 * by hand with libsodium calls, and the reader's verdicts are checked for header fields,
 * passwords, cuts, reordered chunks, name records and UTF-8. Files are built with
 * sealedtest::Seal, or rebuilt chunk by chunk with Stream, NameRecord and Reseal, and judged by
 * sealedtest::Open against a CMasterKeys, whose Derivations count shows how many Argon2id runs a
 * case cost. The layout throughout is a 100-byte header, then pieces of at most 65536 stream bytes
 * plus a 16-byte tag, the stream being a 1024-byte name record followed by the plain bytes.
 */
#include "codec/sealed_format.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/sealed_file.h"
#include "codec/sealed_keys.h"
#include "codec/utf8.h"
#include "sealed_testkit.h"
#include "testkit/temp_dir.h"

namespace {

using sealed::Verdict;
using sealedtest::Bytes;
using sealedtest::kSmall;
using sealedtest::Open;
using sealedtest::Piece;
using sealedtest::Seal;

// Opens a file with nothing but libsodium's calls as the format names them.
TEST(SealedFormat, FileOpensWithTheNamedLibsodiumCalls) {
  sealed::CMasterKeys keys("pass word \xC3\xBC");
  const Bytes plain = testkit::PatternBytes(70000, 3);
  const Bytes file = Seal(keys, "f\xC3\xBCr.txt", plain, 9);
  // 70000 plain bytes plus the 1024-byte name record make 71024 stream bytes, more than one
  // 65536-byte chunk, so two pieces and two 16-byte tags follow the 100-byte header.
  ASSERT_EQ(file.size(), 100u + 1024 + 70000 + 2 * 16);

  // The eight magic bytes, then version 1, key derivation 1, chunk size as a power of two (16, so
  // 65536) and flags 0, the same bytes the header test below changes one at a time.
  const unsigned char fixed[12] = {0x89, 0x54, 0x56, 0x52, 0x53, 0x0D, 0x0A, 0x1A, 1, 1, 16, 0};
  EXPECT_EQ(0, std::memcmp(file.data(), fixed, 12));
  // T and m are 32-bit little-endian fields, m counted in KiB.
  EXPECT_EQ(0, std::memcmp(file.data() + 12, "\x01\0\0\0\x08\0\0\0", 8));  // T = 1, m = 8 KiB
  EXPECT_EQ(0, std::memcmp(file.data() + 20, sealedtest::FixedSalt().data(), 16));
  // The 32-byte file nonce is the one chosen by the 9 passed to Seal; bytes 68 to 99 hold the
  // header MAC.
  EXPECT_EQ(0, std::memcmp(file.data() + 36, sealedtest::FixedNonce(9).data(), 32));

  const std::string password = "pass word \xC3\xBC";
  unsigned char m[32], kh[32], kb[32], h[32];
  // The master key is Argon2id over the password's bytes and the stored salt, T as the operation
  // count and m KiB handed to libsodium in bytes.
  ASSERT_EQ(0, crypto_pwhash(m, 32, password.data(), password.size(), file.data() + 20, 1, 8 * 1024,
                             crypto_pwhash_ALG_ARGON2ID13));
  // Each subkey is BLAKE2b of a text label followed by the file nonce, keyed by the master key, so
  // files sharing salt and password still get different header and body keys.
  const auto labelled = [&](const std::string& label, unsigned char* out) {
    Bytes input(label.begin(), label.end());
    input.insert(input.end(), file.begin() + 36, file.begin() + 68);
    crypto_generichash(out, 32, input.data(), input.size(), m, 32);
  };
  labelled("tavro sealed 1 header", kh);
  labelled("tavro sealed 1 body", kb);
  // The header MAC covers the first 68 bytes, magic through nonce, under the header key.
  crypto_generichash(h, 32, file.data(), 68, kh, 32);
  EXPECT_EQ(0, std::memcmp(h, file.data() + 68, 32));

  Bytes stream;
  for (uint64_t i = 0; i < 2; ++i) {
    // The index goes in the byte before the last, the last byte is 1 only on the final chunk; two
    // chunks need just one index byte.
    unsigned char nonce[12] = {0};
    nonce[10] = static_cast<unsigned char>(i);
    nonce[11] = i == 1;
    // A full piece is 65536 stream bytes plus a 16-byte tag, 65552 in all; the second piece takes
    // the rest, 5488 + 16 bytes.
    const size_t at = 100 + i * 65552;
    const size_t size = i == 0 ? 65552 : file.size() - at;
    Bytes chunk(size - 16);
    unsigned long long length = 0;
    // No associated data: a chunk's index and last flag reach the cipher only through its nonce.
    ASSERT_EQ(0, crypto_aead_chacha20poly1305_ietf_decrypt(chunk.data(), &length, nullptr, file.data() + at, size,
                                                           nullptr, 0, nonce, kb));
    stream.insert(stream.end(), chunk.begin(), chunk.end());
  }
  // The name record opens with a 16-bit little-endian length; the name is 8 UTF-8 bytes, its
  // second character taking two.
  EXPECT_EQ(stream[0] | stream[1] << 8, 8);
  EXPECT_EQ(std::string(stream.begin() + 2, stream.begin() + 10), "f\xC3\xBCr.txt");
  // The rest of the 1024-byte record is zero padding, and the plain bytes follow right after it.
  for (size_t i = 10; i < 1024; ++i) ASSERT_EQ(stream[i], 0) << i;
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), stream.begin() + 1024));
}

TEST(SealedFormat, EveryChunkBoundaryLengthClassRoundTrips) {
  sealed::CMasterKeys keys("lengths");
  struct Case {
    uint64_t plain;
    uint64_t chunks;
    uint64_t fileSize;
  };
  // Chunks are ceil((1024 + plain) / 65536), at least one, and the size is 100 + 1024 + plain + 16
  // per chunk: 200000 plain bytes give 201024 stream bytes, 4 chunks, 201188 bytes. The cases sit
  // on each side of chunk 0 filling at 64512 plain bytes and chunk 1 at 130048.
  for (const Case c :
       {Case{0, 1, 1140}, Case{1, 1, 1141}, Case{64511, 1, 65651}, Case{64512, 1, 65652}, Case{64513, 2, 65669},
        Case{130047, 2, 131203}, Case{130048, 2, 131204}, Case{130049, 3, 131221}, Case{200000, 4, 201188}}) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(sealed::ChunkCount(c.plain), c.chunks);
    EXPECT_EQ(sealed::SealedFileSize(c.plain), c.fileSize);
    const Bytes plain = testkit::PatternBytes(c.plain, static_cast<uint32_t>(c.plain));
    const Bytes file = Seal(keys, "n", plain);
    ASSERT_EQ(file.size(), c.fileSize);
    EXPECT_EQ(sealed::PieceCount(file.size()), c.chunks);
    uint64_t length = 0;
    EXPECT_TRUE(sealed::PlainLengthOf(file.size(), &length));
    EXPECT_EQ(length, c.plain);
    const sealedtest::Opened o = Open(keys, file);
    EXPECT_EQ(o.verdict, Verdict::Ok);
    EXPECT_EQ(o.name, "n");
    EXPECT_EQ(o.plain, plain);
  }
  // No sealed file ends in a piece of 16 bytes or less.
  uint64_t length = 0;
  // 1139 is one byte below the smallest file, 1140 bytes for an empty plain file.
  EXPECT_FALSE(sealed::PlainLengthOf(1139, &length));
  // 64512 plain bytes already seal as one full chunk, so a second piece holding only a tag matches
  // no plain length; at 17 bytes it carries one plain byte, 64513 in all.
  EXPECT_FALSE(sealed::PlainLengthOf(100 + 65552 + 16, &length));
  EXPECT_TRUE(sealed::PlainLengthOf(100 + 65552 + 17, &length));
  EXPECT_EQ(length, 65536u - 1024 + 1);
}

// The header checks of the reader, first to last; none of them may derive a key.
TEST(SealedFormat, HeaderIsJudgedInOrderBeforeAnyKey) {
  sealed::CMasterKeys writer("header");
  const Bytes good = Seal(writer, "h", {1, 2, 3});
  // All ones as a length means the file is left whole.
  constexpr size_t kWhole = ~size_t{0};
  struct Case {
    const char* what;
    size_t length;                                        // the file cut to this length
    std::vector<std::pair<size_t, unsigned char>> bytes;  // then these bytes set
    Verdict verdict;
  };
  // A file shorter than the magic, or with other magic, is NotSealed even where its version is
  // also wrong; once the magic matches, a file too short or a field out of range is Unsupported. m
  // spans bytes 16 to 19, so setting byte 18 to 0x10 adds 2^20 KiB: 8 KiB becomes 1 GiB + 8 KiB,
  // just past the limit.
  const Case cases[] = {
      {"empty", 0, {}, Verdict::NotSealed},
      {"seven bytes of magic", 7, {}, Verdict::NotSealed},
      {"first byte", kWhole, {{0, 0x88}}, Verdict::NotSealed},
      {"last magic byte, and version 2", kWhole, {{7, 0x1B}, {8, 2}}, Verdict::NotSealed},
      {"magic only", 8, {}, Verdict::Unsupported},
      {"header only", 100, {}, Verdict::Unsupported},
      {"one byte short of the least", 1139, {}, Verdict::Unsupported},
      {"version 2, and T = 0", 1140, {{8, 2}, {12, 0}}, Verdict::Unsupported},
      {"version 0", 1140, {{8, 0}}, Verdict::Unsupported},
      {"KDF 2", 1140, {{9, 2}}, Verdict::Unsupported},
      {"chunk size 2^15", 1140, {{10, 15}}, Verdict::Unsupported},
      {"chunk size 2^17", 1140, {{10, 17}}, Verdict::Unsupported},
      {"flags 1", 1140, {{11, 1}}, Verdict::Unsupported},
      {"flags 0x80", 1140, {{11, 0x80}}, Verdict::Unsupported},
      {"T = 0", 1140, {{12, 0}}, Verdict::Unsupported},
      {"T = 17", 1140, {{12, 17}}, Verdict::Unsupported},
      {"T = 2^24 + 1", 1140, {{15, 1}}, Verdict::Unsupported},
      {"m = 7 KiB", 1140, {{16, 7}}, Verdict::Unsupported},
      {"m = 1 GiB + 8 KiB", 1140, {{18, 0x10}}, Verdict::Unsupported},
      {"m = 1 GiB + 1 KiB", kWhole, {{16, 1}, {18, 0x10}}, Verdict::Unsupported},
      {"m above 4 TiB", 1140, {{19, 0xFF}}, Verdict::Unsupported},
  };
  // A fresh reader per case confines the derivation count to that case; zero shows each refusal
  // came before any Argon2id run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    if (c.length != kWhole) file.resize(c.length);
    for (const auto& [at, value] : c.bytes) file[at] = value;
    sealed::CMasterKeys reader("header");
    EXPECT_EQ(Open(reader, file).verdict, c.verdict);
    EXPECT_EQ(reader.Derivations(), 0u);
  }
  // The limits themselves are accepted.
  EXPECT_TRUE(sealed::ParamsInRange({1, 8}));
  // The upper limits, T 16 and m 1048576 KiB (1 GiB), are in range and one KiB more is not; T 0 is
  // refused.
  EXPECT_TRUE(sealed::ParamsInRange({16, 1048576}));
  EXPECT_FALSE(sealed::ParamsInRange({16, 1048577}));
  EXPECT_FALSE(sealed::ParamsInRange({0, 8}));
}

TEST(SealedFormat, PasswordAndHeaderMac) {
  sealed::CMasterKeys keys("0123456789abcdef-one");
  const Bytes plain = testkit::PatternBytes(500, 1);
  const Bytes good = Seal(keys, "p", plain);
  struct Case {
    const char* password;
    Verdict verdict;
  };
  // PasswordVerdict judges only the password itself, refusing empty ones and bytes that are not
  // UTF-8 (a lone 0xE9, the overlong 0xC0 0x80). A well-formed wrong password passes it and the
  // writer seals with it; only the reader's header MAC check turns it into WrongPassword, a bare
  // prefix of the right password included.
  for (const Case c : {Case{"0123456789abcdef-one", Verdict::Ok}, Case{"0123456789abcdef-two", Verdict::WrongPassword},
                       Case{"0123456789abcdef", Verdict::WrongPassword}, Case{"", Verdict::EmptyPassword},
                       Case{"caf\xE9", Verdict::PasswordNotUtf8}, Case{"\xC0\x80", Verdict::PasswordNotUtf8}}) {
    SCOPED_TRACE(c.password);
    sealed::CMasterKeys reader(c.password);
    EXPECT_EQ(reader.PasswordVerdict(), c.verdict == Verdict::WrongPassword ? Verdict::Ok : c.verdict);
    EXPECT_EQ(Open(reader, good).verdict, c.verdict);
    Bytes out;
    EXPECT_EQ(sealed::EncodeFile(reader, kSmall, sealedtest::FixedSalt(), sealedtest::FixedNonce(1), "p", plain, &out),
              c.verdict == Verdict::WrongPassword ? Verdict::Ok : c.verdict);
  }
  // A changed byte anywhere in the header past the fixed fields: the MAC differs.
  for (const size_t at : {12, 17, 20, 35, 36, 67, 68, 99}) {
    SCOPED_TRACE(at);
    Bytes file = good;
    // Bytes 12 and 17 lie in T and m, 20 and 35 bound the salt, 36 and 67 the nonce, 68 and 99 the
    // MAC. T xor 3 turns 1 into 2, where xor 1 would give 0 and Unsupported; byte 17 becomes 1,
    // making m 264 KiB. Every change reads as WrongPassword.
    file[at] ^= (at == 12 ? 0x03 : 0x01);  // T 1 -> 2 stays in range
    EXPECT_EQ(Open(keys, file).verdict, Verdict::WrongPassword);
  }
  // Non-ASCII passwords are their UTF-8 bytes.
  sealed::CMasterKeys utf8Keys("\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xF0\x9F\x94\x91");
  EXPECT_EQ(Open(utf8Keys, Seal(utf8Keys, "k", plain)).plain, plain);
}

TEST(SealedFormat, MasterKeysAreDerivedOncePerSaltAndParameters) {
  sealed::CMasterKeys keys("cache");
  // The fourth argument picks the file nonce; both files share the default salt and parameters, so
  // the second seal reuses the cached master key.
  const Bytes a = Seal(keys, "a", {1}, 1);
  const Bytes b = Seal(keys, "b", {2}, 2);
  EXPECT_EQ(keys.Derivations(), 1u);
  EXPECT_EQ(Open(keys, a).verdict, Verdict::Ok);
  EXPECT_EQ(Open(keys, b).verdict, Verdict::Ok);
  EXPECT_EQ(keys.Derivations(), 1u);
  // Other parameters, or another salt, cost one more run each.
  const Bytes c = Seal(keys, "c", {3}, 3, sealed::Params{2, 8});
  EXPECT_EQ(keys.Derivations(), 2u);
  Bytes d;
  ASSERT_EQ(sealed::EncodeFile(keys, kSmall, sealedtest::FixedSalt(0x10), sealedtest::FixedNonce(4), "d", {4}, &d),
            Verdict::Ok);
  EXPECT_EQ(keys.Derivations(), 3u);
  // Each file has its own keys: equal contents, different bytes.
  const Bytes e = Seal(keys, "a", {1}, 5);
  // a and e differ only in their nonce, 1 against 5, yet their bodies differ, the file keys coming
  // from the nonce.
  EXPECT_FALSE(std::equal(a.begin() + 100, a.end(), e.begin() + 100));

  // A key put into the cache is used as it stands, without a run.
  sealed::MasterKey known;
  // Answered from the cache: the key for the default salt and kSmall was derived when a was
  // sealed.
  ASSERT_EQ(keys.Get(sealedtest::FixedSalt(), kSmall, &known), Verdict::Ok);
  sealed::CMasterKeys given("not the password");
  given.Put(sealedtest::FixedSalt(), kSmall, known);
  EXPECT_EQ(Open(given, a).plain, (Bytes{1}));
  EXPECT_EQ(Open(given, c).verdict, Verdict::WrongPassword);  // T = 2: derived from its own password
  // The single run was for c; opening a used the key put into the cache.
  EXPECT_EQ(given.Derivations(), 1u);
  // A refused password stays refused, also with a key kept.
  sealed::CMasterKeys empty("");
  empty.Put(sealedtest::FixedSalt(), kSmall, known);
  EXPECT_EQ(Open(empty, a).verdict, Verdict::EmptyPassword);
}

TEST(SealedFormat, ChunkNoncesCountBigEndianAndMarkTheLast) {
  unsigned char nonce[12];
  // The nonce is three zero bytes, the chunk index as eight bytes big-endian, then a byte that is
  // 1 only for the last chunk; 258 is 0x0102.
  sealed::ChunkNonce(0, false, nonce);
  EXPECT_EQ(Bytes(nonce, nonce + 12), Bytes(12, 0));
  sealed::ChunkNonce(0, true, nonce);
  EXPECT_EQ(Bytes(nonce, nonce + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  sealed::ChunkNonce(0x0102030405060708u, false, nonce);
  EXPECT_EQ(Bytes(nonce, nonce + 12), (Bytes{0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
  sealed::ChunkNonce(258, true, nonce);
  EXPECT_EQ(Bytes(nonce, nonce + 12), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1}));
}

// Damaged bodies of a file of three chunks (the last one 1 + 1,000 bytes long).
TEST(SealedFormat, EveryDamagedBodyGetsTheReadersVerdict) {
  sealed::CMasterKeys keys("chunks");
  // With the name record, chunks 0 and 1 are full and chunk 2 holds 1000 plain bytes, a 1016-byte
  // piece with its tag.
  const Bytes plain = testkit::PatternBytes(2 * 65536 - 1024 + 1000, 7);
  const Bytes good = Seal(keys, "c", plain);
  const Bytes stream = sealedtest::Stream(sealedtest::NameRecord("c"), plain);
  const size_t end = good.size();
  const size_t chunk1 = 100 + 65552, chunk2 = 100 + 2 * 65552;
  ASSERT_EQ(end, chunk2 + 1016);
  // Resealing the stream by the writer's plan must give the file back byte for byte, so each
  // Reseal case below differs from good only in the order or flags it names.
  ASSERT_EQ(sealedtest::Reseal(keys, good, stream, sealedtest::WriterPlan(stream.size())), good);

  struct Case {
    const char* what;
    Bytes file;
    Verdict verdict;
  };
  const auto flipped = [&](size_t at) {
    Bytes f = good;
    f[at] ^= 0x40;
    return f;
  };
  const auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + size); };
  const auto grown = [&](const Bytes& f, size_t extra) {
    Bytes g = f;
    g.resize(f.size() + extra, 0x5A);
    return g;
  };
  const Bytes oneFullChunk = Seal(keys, "f", testkit::PatternBytes(65536 - 1024, 2));
  // A cut at a piece boundary, or one leaving 16 bytes or fewer of the last piece, is Truncated;
  // 17 or more leave a tag that fails, Altered. A last flag on chunk 1 puts chunk 2 after a last
  // chunk, ExtraBytes; with no flag anywhere the file ends without a last chunk, Truncated. Bytes
  // after a full one-chunk file are ExtraBytes, while 3 bytes after the 1016-byte piece make it
  // 1019 bytes and its tag fails.
  const Case cases[] = {
      {"a byte of the name record", flipped(100), Verdict::Altered},
      {"a byte of a body chunk", flipped(chunk1 + 5000), Verdict::Altered},
      {"a tag byte", flipped(chunk1 - 1), Verdict::Altered},
      {"a byte of the last chunk", flipped(end - 17), Verdict::Altered},
      {"the last tag byte", flipped(end - 1), Verdict::Altered},
      {"cut after the first chunk", cut(chunk1), Verdict::Truncated},
      {"cut after the second chunk", cut(chunk2), Verdict::Truncated},
      {"cut 16 bytes into the last chunk", cut(chunk2 + 16), Verdict::Truncated},
      {"cut 1 byte into the last chunk", cut(chunk2 + 1), Verdict::Truncated},
      {"cut 17 bytes into the last chunk", cut(chunk2 + 17), Verdict::Altered},
      {"one byte short", cut(end - 1), Verdict::Altered},
      {"cut inside a middle chunk", cut(chunk1 + 30000), Verdict::Altered},
      {"chunks 0 and 1 swapped", sealedtest::Reseal(keys, good, stream, {{1, 1, false}, {0, 0, false}, {2, 2, true}}),
       Verdict::Altered},
      {"a chunk twice", sealedtest::Reseal(keys, good, stream, {{0, 0, false}, {0, 0, false}, {2, 2, true}}),
       Verdict::Altered},
      {"the last flag on a middle chunk",
       sealedtest::Reseal(keys, good, stream, {{0, 0, false}, {1, 1, true}, {2, 2, true}}), Verdict::ExtraBytes},
      {"no last flag at all", sealedtest::Reseal(keys, good, stream, {{0, 0, false}, {1, 1, false}, {2, 2, false}}),
       Verdict::Truncated},
      {"bytes after a full last chunk", grown(oneFullChunk, 1), Verdict::ExtraBytes},
      {"a whole chunk after a full last chunk", grown(oneFullChunk, 65552), Verdict::ExtraBytes},
      {"bytes after a short last chunk", grown(good, 3), Verdict::Altered},
      {"the header of another file",
       [&] {
         // A genuine header with nonce 2 passes its own MAC, but the body keys come from that
         // nonce, so good's chunks no longer open.
         Bytes f = Seal(keys, "c", plain, 2);
         std::copy(good.begin() + 100, good.end(), f.begin() + 100);
         return f;
       }(),
       Verdict::Altered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Open(keys, c.file).verdict, c.verdict);
  }
}

TEST(SealedFormat, ChunksOpenOnTwoThreadsAtOnce) {
  sealed::CMasterKeys keys("threads");
  const Bytes plain = testkit::PatternBytes(8 * 65536, 4);
  const Bytes file = Seal(keys, "t", plain);
  sealed::Header header;
  ASSERT_EQ(sealed::JudgeHeader(file.data(), file.size(), &header), Verdict::Ok);
  sealed::MasterKey master;
  ASSERT_EQ(keys.Get(header.salt, header.params, &master), Verdict::Ok);
  sealed::FileKeys fileKeys;
  sealed::DeriveFileKeys(master, header.nonce, &fileKeys);
  const uint64_t pieces = sealed::PieceCount(file.size());
  // The stream is the file less the header and one tag per piece; 8 * 65536 plain bytes plus the
  // record make 9 pieces.
  Bytes stream(file.size() - 100 - 16 * pieces);
  // Each slot starts as Altered, so a piece no thread opened fails the check.
  std::vector<Verdict> verdicts(pieces, Verdict::Altered);
  const auto openEvery = [&](uint64_t first) {
    // Each thread takes every second index and writes only its own verdict slots and its own
    // 65536-byte span of the stream, so the two share nothing they both write.
    for (uint64_t i = first; i < pieces; i += 2) {
      verdicts[i] = sealed::OpenPiece(fileKeys.body.data(), i, i + 1 == pieces, file.data() + 100 + i * 65552,
                                      sealed::PieceSize(file.size(), i), stream.data() + i * 65536);
    }
  };
  std::thread helper(openEvery, 1);
  openEvery(0);
  helper.join();
  for (const Verdict v : verdicts) EXPECT_EQ(v, Verdict::Ok);
  // The plain bytes start after the 1024-byte name record.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), stream.begin() + 1024));
}

TEST(SealedFormat, Utf8IsRfc3629) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The valid cases are the edges of each sequence length and of the surrogate gap; the invalid
  // ones are lone continuation bytes, overlong forms, surrogates, values above U+10FFFF, the bytes
  // F5 and FF, and sequences cut short.
  for (const Case c : {Case{"", true},
                       Case{"plain ascii", true},
                       Case{"\xC2\x80", true},
                       Case{"\xDF\xBF", true},
                       Case{"\xE0\xA0\x80", true},
                       Case{"\xED\x9F\xBF", true},
                       Case{"\xEE\x80\x80", true},
                       Case{"\xEF\xBF\xBF", true},
                       Case{"\xF0\x90\x80\x80", true},
                       Case{"\xF4\x8F\xBF\xBF", true},
                       Case{"\x80", false},
                       Case{"\xBF", false},
                       Case{"\xC0\x80", false},
                       Case{"\xC1\xBF", false},
                       Case{"\xE0\x9F\xBF", false},
                       Case{"\xED\xA0\x80", false},
                       Case{"\xED\xBF\xBF", false},
                       Case{"\xF0\x8F\xBF\xBF", false},
                       Case{"\xF4\x90\x80\x80", false},
                       Case{"\xF5\x80\x80\x80", false},
                       Case{"\xFF", false},
                       Case{"\xC3", false},
                       Case{"\xE6\x97", false},
                       Case{"a\xC3(", false},
                       Case{"\xF0\x9F\x98", false}}) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8::IsValid(c.bytes), c.valid);
  }
  size_t at = 0;
  char32_t code = 0;
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const char32_t expected[] = {U'a', 0xE9, 0x20AC, 0x1F600};
  for (const char32_t e : expected) {
    // Next decodes the code point at the offset, stores it and moves the offset past its bytes; at
    // the end of the text it returns false.
    ASSERT_TRUE(utf8::Next(text, &at, &code));
    EXPECT_EQ(code, e);
  }
  EXPECT_EQ(at, text.size());
  EXPECT_FALSE(utf8::Next(text, &at, &code));
}

TEST(SealedFormat, NameRulesForWriterAndReader) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Device names, trailing dots and characters Windows reserves pass, since these rules hold on
  // every system; refused are empty, "." and "..", separators, NUL and other C0 controls, DEL, C1
  // controls and bytes that are not valid UTF-8. 1022 bytes is the longest name.
  const Case cases[] = {
      {"a", true},
      {"r\xC3\xA9sum\xC3\xA9.txt", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
      {"\xF0\x9F\x98\x80 smile", true},
      {"...", true},
      {"a.", true},
      {"CON", true},
      {"a:b*?", true},
      {"~\xC2\xA0nbsp", true},
      {std::string(1022, 'x'), true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string(1023, 'x'), false},
      {std::string("a\0b", 3), false},
      {"tab\t", false},
      {"\x1F", false},
      {"del\x7F", false},
      {"\xC2\x80", false},
      {"nel\xC2\x85", false},
      {"\xC2\x9F", false},
      {"caf\xE9", false},
      {"\xC0\xAF", false},
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
  };
  sealed::CMasterKeys keys("names");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    EXPECT_EQ(sealed::CheckName(c.name), c.safe ? Verdict::Ok : Verdict::UnsafeName);
    // The output starts non-empty to show that a refused name empties it rather than leaving it
    // untouched.
    Bytes file = {9};
    EXPECT_EQ(
        sealed::EncodeFile(keys, kSmall, sealedtest::FixedSalt(), sealedtest::FixedNonce(1), c.name, {1, 2}, &file),
        c.safe ? Verdict::Ok : Verdict::UnsafeName);
    EXPECT_EQ(file.empty(), !c.safe);
    // A longer name does not fit the record, so it cannot be stored by hand.
    if (c.name.size() > 1022) continue;
    // The same name stored by hand, sealed as it stands.
    const Bytes stream = sealedtest::Stream(sealedtest::NameRecord(c.name), {1, 2});
    const Bytes good = Seal(keys, "x", {1, 2});
    const sealedtest::Opened o =
        Open(keys, sealedtest::Reseal(keys, good, stream, sealedtest::WriterPlan(stream.size())));
    // Stored past the writer's check, an empty name is a broken record rather than an unsafe name,
    // and the reader returns a name only when it is safe.
    EXPECT_EQ(o.verdict, c.name.empty() ? Verdict::BadNameRecord : c.safe ? Verdict::Ok : Verdict::UnsafeName);
    EXPECT_EQ(o.name, c.safe ? c.name : "");
  }
}

TEST(SealedFormat, NameRecordLengthAndPadding) {
  sealed::CMasterKeys keys("record");
  const Bytes good = Seal(keys, "x", {7});
  struct Case {
    const char* what;
    size_t at;
    unsigned char value;
    Verdict verdict;
  };
  for (const Case c :
       {Case{"n = 0", 0, 0, Verdict::BadNameRecord}, Case{"n = 1022", 0, 0xFE, Verdict::UnsafeName},
        Case{"n = 1023", 0, 0xFF, Verdict::BadNameRecord}, Case{"n = 259, zero bytes", 1, 1, Verdict::UnsafeName},
        Case{"padding after the name", 5, 1, Verdict::BadNameRecord},
        Case{"last padding byte", 1023, 0x80, Verdict::BadNameRecord},
        Case{"name byte zero", 2, 0, Verdict::UnsafeName}}) {
    SCOPED_TRACE(c.what);
    Bytes record = sealedtest::NameRecord("abc");
    // record[1] = 3 under 0xFE or 0xFF gives lengths 0x3FE = 1022 and 0x3FF = 1023: 1023 exceeds
    // the room and is BadNameRecord, while 1022 is a valid length whose name takes in the zero
    // padding and is UnsafeName, as is 259 from record[1] = 1.
    if (std::string(c.what) == "n = 1022" || std::string(c.what) == "n = 1023") record[1] = 3;
    // A nonzero byte after "abc" (bytes 2 to 4), or in the record's last byte, is BadNameRecord; a
    // zero inside the name's own length is UnsafeName.
    record[c.at] = c.value;
    const Bytes stream = sealedtest::Stream(record, {7});
    EXPECT_EQ(Open(keys, sealedtest::Reseal(keys, good, stream, sealedtest::WriterPlan(stream.size()))).verdict,
              c.verdict);
  }
}

}  // namespace
