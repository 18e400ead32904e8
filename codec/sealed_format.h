// The sealed file format, version 1, as plain functions over memory: a password
// hardened by Argon2id, every byte authenticated (ChaCha20-Poly1305 in chunks),
// the name inside in UTF-8. All primitives are libsodium's.
//
//   offset 0    8   magic 89 54 56 52 53 0D 0A 1A
//          8    1   version 1          9    1   KDF 1 (Argon2id v1.3, parallelism 1)
//         10    1   log2 chunk size 16  11   1   flags 0
//         12    4   opslimit T         16    4   memlimit m in KiB (little-endian)
//         20   16   salt S             36   32   file nonce N
//         68   32   header MAC H = keyed BLAKE2b of bytes 0..67 under KH
//        100  ...   chunks: Q = 1024-byte name record + the plain bytes, cut into
//                   65,536-byte chunks, chunk i sealed under KB with the nonce
//                   i (11 bytes big-endian) + 01 for the last chunk, 00 otherwise
//
// Chunks depend only on KB and their index: two threads may seal or open
// different chunks at once. Keys come from codec/sealed_keys.h; a whole file
// in memory from codec/sealed_file.h. Nothing here touches the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sealed {

constexpr unsigned char kMagic[8] = {0x89, 0x54, 0x56, 0x52, 0x53, 0x0D, 0x0A, 0x1A};
constexpr size_t kMagicSize = sizeof kMagic;
constexpr unsigned char kVersion = 1;
constexpr unsigned char kKdfArgon2id = 1;
constexpr unsigned char kLog2ChunkSize = 16;
constexpr unsigned char kFlags = 0;

constexpr size_t kHeaderSize = 100;
constexpr size_t kMacInputSize = 68;  // the header bytes the MAC covers
constexpr size_t kSaltSize = 16;
constexpr size_t kFileNonceSize = 32;
constexpr size_t kMacSize = 32;
constexpr size_t kKeySize = 32;
constexpr size_t kChunkSize = size_t{1} << kLog2ChunkSize;  // 65,536
constexpr size_t kTagSize = 16;
constexpr size_t kPieceSize = kChunkSize + kTagSize;  // a full stored chunk, 65,552
constexpr size_t kChunkNonceSize = 12;
constexpr size_t kNameRecordSize = 1024;
constexpr size_t kMaxNameLength = kNameRecordSize - 2;                       // 1,022
constexpr uint64_t kMinFileSize = kHeaderSize + kNameRecordSize + kTagSize;  // 1,140

constexpr uint32_t kMinOpsLimit = 1;
constexpr uint32_t kMaxOpsLimit = 16;
constexpr uint32_t kMinMemKiB = 8;
constexpr uint32_t kMaxMemKiB = 1048576;  // 1 GiB
// The writer's parameters: libsodium's MODERATE ones.
constexpr uint32_t kDefaultOpsLimit = 3;
constexpr uint32_t kDefaultMemKiB = 262144;  // 256 MiB

// Every outcome of the writer and the reader. The reader gives them in the
// order of its checks: NotSealed, Unsupported (before any key is derived),
// the password and key ones, WrongPassword, then per chunk Truncated, Altered
// or ExtraBytes, then BadNameRecord or UnsafeName.
enum class [[nodiscard]] Verdict {
  Ok,
  NotSealed,        // shorter than 8 bytes, or no magic: a classic file
  Unsupported,      // shorter than 1,140 bytes, or a version, KDF, chunk size, flags, T or m this reader does not take
  EmptyPassword,    // the empty password is refused
  PasswordNotUtf8,  // a password that is not valid UTF-8 is refused
  NoMemory,         // the memory Argon2id needs could not be had
  WrongPassword,    // the header MAC differs: wrong password, or a damaged header
  Truncated,        // the file ends early (at a chunk boundary, or in the 16 bytes of a tag)
  Altered,          // a chunk does not open: changed, moved, from another file
  ExtraBytes,       // bytes follow a chunk sealed as the last
  BadNameRecord,    // n outside 1..1022, or padding that is not zero
  UnsafeName,       // the name is not valid UTF-8, holds a control character, '/' or '\', or is "." or ".."
};

// A short stable name of a verdict ("ok", "not-sealed", "wrong-password", ...),
// as the test vectors' manifest spells it.
const char* VerdictName(Verdict verdict);

struct Params {
  uint32_t opsLimit = kDefaultOpsLimit;
  uint32_t memKiB = kDefaultMemKiB;
};
inline bool operator==(const Params& a, const Params& b) { return a.opsLimit == b.opsLimit && a.memKiB == b.memKiB; }
// Within the limits a reader accepts (T 1..16, m 8 KiB..1 GiB).
bool ParamsInRange(const Params& params);

using Salt = std::array<unsigned char, kSaltSize>;
using FileNonce = std::array<unsigned char, kFileNonceSize>;

struct Header {
  Params params;
  Salt salt{};
  FileNonce nonce{};
  std::array<unsigned char, kMacSize> mac{};
};

// The fixed fields, params, salt, nonce and mac of header as 100 bytes.
void WriteHeader(const Header& header, unsigned char out[kHeaderSize]);

// Sets header->mac to the MAC of its first 68 bytes under headerKey (KH) and
// writes the whole header to out.
void SealHeader(Header* header, const unsigned char headerKey[kKeySize], unsigned char out[kHeaderSize]);

// The reader's check 3 once KH is known: the stored MAC against the one
// computed, in constant time.
bool HeaderMacMatches(const unsigned char head[kHeaderSize], const unsigned char headerKey[kKeySize]);

// True when the first bytes of a file (size of them) begin with the magic.
bool HasMagic(const unsigned char* head, size_t size);

// The reader's checks 1 and 2: head holds the first min(fileLength, 100) bytes.
// NotSealed, Unsupported, or Ok with *header filled. Takes no memory for keys.
Verdict JudgeHeader(const unsigned char* head, uint64_t fileLength, Header* header);

// Sizes. Q, the plain stream, is the name record and then the L plain bytes.
uint64_t ChunkCount(uint64_t plainLength);      // ceil((1024 + L) / 65536)
uint64_t SealedFileSize(uint64_t plainLength);  // 100 + 1024 + L + 16 * ChunkCount(L)
// The pieces a reader cuts the body of a file of fileLength bytes into (65,552
// bytes each, the last one the rest); fileLength >= kMinFileSize.
uint64_t PieceCount(uint64_t fileLength);
size_t PieceSize(uint64_t fileLength, uint64_t index);
// The plain length a file of fileLength bytes holds when it is whole; false
// when no sealed file is that long.
bool PlainLengthOf(uint64_t fileLength, uint64_t* plainLength);

// nonce_i: index as 11 bytes big-endian, then 1 for the last chunk, else 0.
void ChunkNonce(uint64_t index, bool last, unsigned char out[kChunkNonceSize]);

// Seals chunk index of Q (size bytes, 1..65,536) into out (size + 16 bytes).
// out may equal plain.
void SealChunk(const unsigned char bodyKey[kKeySize], uint64_t index, bool last, const unsigned char* plain,
               size_t size, unsigned char* out);

// Opens piece index of the body (size bytes) into plain (size - 16 bytes, which
// must not overlap piece); lastPiece says whether the body ends with it. Ok, or
// the reader's verdict on it: Truncated, Altered or ExtraBytes. plain is
// written only by a piece that opens with the flag its place calls for.
Verdict OpenPiece(const unsigned char bodyKey[kKeySize], uint64_t index, bool lastPiece, const unsigned char* piece,
                  size_t size, unsigned char* plain);

// The name rules: valid UTF-8, 1..1022 bytes, no U+0000-U+001F, no
// U+007F-U+009F, no '/' or '\', not "." or "..". Ok or UnsafeName.
Verdict CheckName(std::string_view name);

// n (2 bytes), the name, zero bytes to 1024. Ok, or UnsafeName (out all zero).
Verdict BuildNameRecord(std::string_view name, unsigned char out[kNameRecordSize]);

// The reader's check 5 on an opened record: BadNameRecord, UnsafeName, or Ok
// with *name set. Whether the name is writable on this system is the caller's.
Verdict ParseNameRecord(const unsigned char record[kNameRecordSize], std::string* name);

}  // namespace sealed
