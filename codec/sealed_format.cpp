/*
 * Defines the sealed file's byte layout and its checks over libsodium. The layout has a fixed
 * header authenticated with keyed BLAKE2b, ChaCha20-Poly1305 chunks whose nonce carries the chunk
 * index and a last flag, and a name record at the start of the plain stream. The helpers keep no
 * state. A writer calls SealHeader, then SealChunk for each index. A reader calls JudgeHeader,
 * then HeaderMacMatches, then OpenPiece for each index, and ParseNameRecord on the record at the
 * stream's start.
 */
#include "codec/sealed_format.h"

#include <sodium.h>

#include <cassert>
#include <cstring>

#include "codec/utf8.h"

namespace sealed {

namespace {

static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kTagSize, "tag size");
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == kChunkNonceSize, "chunk nonce size");
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == kKeySize, "body key size");
static_assert(crypto_pwhash_argon2id_SALTBYTES == kSaltSize, "salt size");

// The magic fills the bytes before kVersionAt and four single bytes follow. Next come the two
// Argon2id limits as little-endian 32-bit words, the salt and the file nonce. The 32-byte MAC at
// 68 ends the 100-byte header.
constexpr size_t kVersionAt = 8, kKdfAt = 9, kChunkLogAt = 10, kFlagsAt = 11;
constexpr size_t kOpsAt = 12, kMemAt = 16, kSaltAt = 20, kNonceAt = 36, kMacAt = 68;

void PutLe32(unsigned char* p, uint32_t v) {
  // For example, 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t GetLe32(const unsigned char* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void ComputeHeaderMac(const unsigned char head[kMacInputSize], const unsigned char headerKey[kKeySize],
                      unsigned char mac[kMacSize]) {
  // Keyed BLAKE2b over the first kMacInputSize bytes of the header.
  crypto_generichash(mac, kMacSize, head, kMacInputSize, headerKey, kKeySize);
}

// A code point a stored name must not hold.
bool IsForbidden(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\'; }

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok:
      return "ok";
    case Verdict::NotSealed:
      return "not-sealed";
    case Verdict::Unsupported:
      return "unsupported";
    case Verdict::EmptyPassword:
      return "empty-password";
    case Verdict::PasswordNotUtf8:
      return "password-not-utf8";
    case Verdict::NoMemory:
      return "no-memory";
    case Verdict::WrongPassword:
      return "wrong-password";
    case Verdict::Truncated:
      return "truncated";
    case Verdict::Altered:
      return "altered";
    case Verdict::ExtraBytes:
      return "extra-bytes";
    case Verdict::BadNameRecord:
      return "bad-name-record";
    case Verdict::UnsafeName:
      return "unsafe-name";
  }
  // Reached only for a value outside the enum's named cases.
  return "?";
}

bool ParamsInRange(const Params& params) {
  return params.opsLimit >= kMinOpsLimit && params.opsLimit <= kMaxOpsLimit && params.memKiB >= kMinMemKiB &&
         params.memKiB <= kMaxMemKiB;
}

void WriteHeader(const Header& header, unsigned char out[kHeaderSize]) {
  std::memcpy(out, kMagic, kMagicSize);
  out[kVersionAt] = kVersion;
  out[kKdfAt] = kKdfArgon2id;
  out[kChunkLogAt] = kLog2ChunkSize;
  out[kFlagsAt] = kFlags;
  PutLe32(out + kOpsAt, header.params.opsLimit);
  PutLe32(out + kMemAt, header.params.memKiB);
  std::memcpy(out + kSaltAt, header.salt.data(), kSaltSize);
  std::memcpy(out + kNonceAt, header.nonce.data(), kFileNonceSize);
  std::memcpy(out + kMacAt, header.mac.data(), kMacSize);
}

void SealHeader(Header* header, const unsigned char headerKey[kKeySize], unsigned char out[kHeaderSize]) {
  WriteHeader(*header, out);
  // The MAC is taken over the bytes just written, then kept in *header and written in place at
  // kMacAt.
  ComputeHeaderMac(out, headerKey, header->mac.data());
  std::memcpy(out + kMacAt, header->mac.data(), kMacSize);
}

bool HeaderMacMatches(const unsigned char head[kHeaderSize], const unsigned char headerKey[kKeySize]) {
  unsigned char mac[kMacSize];
  ComputeHeaderMac(head, headerKey, mac);
  // The comparison takes constant time, and the computed MAC is wiped afterwards.
  const bool same = crypto_verify_32(mac, head + kMacAt) == 0;
  sodium_memzero(mac, sizeof mac);
  return same;
}

bool HasMagic(const unsigned char* head, size_t size) {
  return size >= kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;
}

Verdict JudgeHeader(const unsigned char* head, uint64_t fileLength, Header* header) {
  // The order decides the verdict. No magic is NotSealed; a file that is too short, or has another
  // version, KDF, chunk size or flags, is Unsupported, as are limits out of range. *header is
  // written only when every check passes.
  if (fileLength < kMagicSize || !HasMagic(head, kMagicSize)) return Verdict::NotSealed;
  if (fileLength < kMinFileSize) return Verdict::Unsupported;
  if (head[kVersionAt] != kVersion || head[kKdfAt] != kKdfArgon2id || head[kChunkLogAt] != kLog2ChunkSize ||
      head[kFlagsAt] != kFlags) {
    return Verdict::Unsupported;
  }
  Header h;
  h.params.opsLimit = GetLe32(head + kOpsAt);
  h.params.memKiB = GetLe32(head + kMemAt);
  if (!ParamsInRange(h.params)) return Verdict::Unsupported;
  std::memcpy(h.salt.data(), head + kSaltAt, kSaltSize);
  std::memcpy(h.nonce.data(), head + kNonceAt, kFileNonceSize);
  std::memcpy(h.mac.data(), head + kMacAt, kMacSize);
  *header = h;
  return Verdict::Ok;
}

// Counts the record plus the plain: plain of kChunkSize - kNameRecordSize bytes fills exactly one
// chunk, and one byte more needs two.
uint64_t ChunkCount(uint64_t plainLength) { return (kNameRecordSize + plainLength + kChunkSize - 1) / kChunkSize; }

uint64_t SealedFileSize(uint64_t plainLength) {
  return kHeaderSize + kNameRecordSize + plainLength + kTagSize * ChunkCount(plainLength);
}

uint64_t PieceCount(uint64_t fileLength) {
  assert(fileLength >= kMinFileSize);
  // Stored chunks are kPieceSize long except possibly the last, so the body is divided rounding
  // up.
  return (fileLength - kHeaderSize + kPieceSize - 1) / kPieceSize;
}

size_t PieceSize(uint64_t fileLength, uint64_t index) {
  const uint64_t body = fileLength - kHeaderSize;
  const uint64_t start = index * kPieceSize;
  assert(start < body);
  // Only the last piece can be shorter than kPieceSize.
  return static_cast<size_t>(body - start < kPieceSize ? body - start : kPieceSize);
}

bool PlainLengthOf(uint64_t fileLength, uint64_t* plainLength) {
  if (fileLength < kMinFileSize) return false;
  const uint64_t pieces = PieceCount(fileLength);
  // A last piece of kTagSize bytes or fewer cannot open, so it has no plain length; otherwise each
  // piece gives back exactly one tag.
  if (PieceSize(fileLength, pieces - 1) <= kTagSize) return false;
  *plainLength = fileLength - kHeaderSize - kTagSize * pieces - kNameRecordSize;
  return true;
}

void ChunkNonce(uint64_t index, bool last, unsigned char out[kChunkNonceSize]) {
  std::memset(out, 0, kChunkNonceSize);
  // Bytes 0 to 2 stay zero, bytes 3 to 10 hold the index big-endian and byte 11 holds the last
  // flag: index 258 marked last ends in 01 02 01.
  for (size_t i = 0; i < 8; ++i) out[10 - i] = static_cast<unsigned char>(index >> (8 * i));
  out[11] = last ? 1 : 0;
}

void SealChunk(const unsigned char bodyKey[kKeySize], uint64_t index, bool last, const unsigned char* plain,
               size_t size, unsigned char* out) {
  assert(size >= 1 && size <= kChunkSize);
  unsigned char nonce[kChunkNonceSize];
  ChunkNonce(index, last, nonce);
  // Combined mode: out gets size cipher bytes followed by the kTagSize tag, and no additional data
  // is bound.
  crypto_aead_chacha20poly1305_ietf_encrypt(out, nullptr, plain, size, nullptr, 0, nullptr, nonce, bodyKey);
}

Verdict OpenPiece(const unsigned char bodyKey[kKeySize], uint64_t index, bool lastPiece, const unsigned char* piece,
                  size_t size, unsigned char* plain) {
  // A piece with nothing beyond its tag is a cut file when it is last, and damage otherwise.
  if (size <= kTagSize) return lastPiece ? Verdict::Truncated : Verdict::Altered;
  assert(size <= kPieceSize);
  // The plain output must not overlap the stored piece.
  assert(plain + (size - kTagSize) <= piece || piece + size <= plain);
  const size_t length = size - kTagSize;
  const unsigned char* tag = piece + length;
  unsigned char nonce[kChunkNonceSize];
  ChunkNonce(index, lastPiece, nonce);
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain, nullptr, piece, length, tag, nullptr, 0, nonce,
                                                         bodyKey) == 0) {
    return Verdict::Ok;
  }
  // With the other flag, only checked: a last chunk with bytes after it, or a
  // middle chunk where the file ends.
  ChunkNonce(index, !lastPiece, nonce);
  if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, piece, length, tag, nullptr, 0, nonce,
                                                         bodyKey) == 0) {
    // The chunk is genuine but out of place. When it was expected last but sealed as a middle
    // chunk, the file lost its end. When it was expected in the middle but sealed as last, bytes
    // follow the true end.
    return lastPiece ? Verdict::Truncated : Verdict::ExtraBytes;
  }
  return Verdict::Altered;
}

Verdict CheckName(std::string_view name) {
  // The length limit counts bytes, not code points.
  if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return Verdict::UnsafeName;
  size_t at = 0;
  char32_t c;
  while (at < name.size()) {
    // Each code point is decoded in turn; bad UTF-8 or a forbidden code point refuses the whole
    // name.
    if (!utf8::Next(name, &at, &c) || IsForbidden(c)) return Verdict::UnsafeName;
  }
  return Verdict::Ok;
}

Verdict BuildNameRecord(std::string_view name, unsigned char out[kNameRecordSize]) {
  // Zeroing first makes the padding after the name zeros, which ParseNameRecord demands.
  std::memset(out, 0, kNameRecordSize);
  const Verdict verdict = CheckName(name);
  if (verdict != Verdict::Ok) return verdict;
  // The length goes in two little-endian bytes, then the name bytes: "a.txt" is stored as 05 00
  // followed by its five bytes.
  out[0] = static_cast<unsigned char>(name.size());
  out[1] = static_cast<unsigned char>(name.size() >> 8);
  std::memcpy(out + 2, name.data(), name.size());
  return Verdict::Ok;
}

Verdict ParseNameRecord(const unsigned char record[kNameRecordSize], std::string* name) {
  const size_t n = size_t{record[0]} | size_t{record[1]} << 8;
  if (n < 1 || n > kMaxNameLength) return Verdict::BadNameRecord;
  // Every padding byte must be zero, so each name has exactly one valid record.
  for (size_t i = 2 + n; i < kNameRecordSize; ++i) {
    if (record[i] != 0) return Verdict::BadNameRecord;
  }
  const std::string_view stored(reinterpret_cast<const char*>(record + 2), n);
  const Verdict verdict = CheckName(stored);
  if (verdict != Verdict::Ok) return verdict;
  // *name is written only when the stored name passes.
  name->assign(stored);
  return Verdict::Ok;
}

}  // namespace sealed
