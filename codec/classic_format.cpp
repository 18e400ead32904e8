/*
 * Seals and opens the classic layout with CAST-128, block by block, in place. The writer builds
 * the key check and name blocks in Begin, then Head enciphers them together with the lead block.
 * Body pieces are enciphered through the crew. The reader deciphers the key check first to test
 * the password, then the name, and keeps the lead enciphered until HeadPlain. Digests come in as
 * two leaves per non-empty piece. Writer and reader cut pieces by the same WholeBlocks rule.
 */
#include "codec/classic_format.h"

#include <cstring>

#include "codec/block_crew.h"
#include "codec/content_digest.h"
#include "crypto/cast_cipher.h"

namespace {

// The piece is the largest multiple of 8 within room, or all that is left if less. For example,
// room 100 gives most 96: left 40 gives 40 and left 1000 gives 96.
size_t WholeBlocks(uint64_t left, size_t room) {
  const size_t most = room - room % 8;
  return left < most ? static_cast<size_t>(left) : most;
}

}  // namespace

FileVerdict CClassicWriter::Begin(const std::string& name, uint64_t plainLength) {
  // The lead takes length % 8 bytes: 21 plain bytes put 5 in the lead and 16 in the body.
  lead_ = LeadSize(plainLength);
  // Every failure of BuildKeyCheckBlock is reported as KeyLineFeed.
  if (format::BuildKeyCheckBlock(cipher_.Key(), check_) != format::Verdict::Ok) return FileVerdict::KeyLineFeed;
  // The cipher's self-test on the key check block: it must come back as it went.
  unsigned char sealed[format::kKeyCheckSize];
  unsigned char unsealed[format::kKeyCheckSize];
  // Each 8-byte block makes a single-block round trip through the cipher, before anything is
  // written.
  for (size_t i = 0; i < format::kKeyCheckSize; i += 8) {
    cipher_.EncryptBlock(sealed + i, check_ + i);
    cipher_.DecryptBlock(unsealed + i, sealed + i);
  }
  if (std::memcmp(unsealed, check_, sizeof check_) != 0) return FileVerdict::SafetyCheck;
  switch (format::BuildNameBlock(name, name_)) {
    case format::Verdict::Ok:
      return FileVerdict::Ok;
    case format::Verdict::NameTooLong:
      return FileVerdict::NameTooLong;
    // Every other name verdict becomes NameUnsafe.
    default:
      return FileVerdict::NameUnsafe;
  }
}

void CClassicWriter::Head(const unsigned char* lead, std::vector<unsigned char>* head, CContentDigest* digest) {
  // The lead's plain bytes enter the digest before any body piece, matching HeadPlain on the
  // reading side.
  if (digest) digest->Update(lead, lead_);
  head->resize(format::kHeaderSize);
  unsigned char* out = head->data();
  std::memcpy(out, check_, sizeof check_);
  std::memcpy(out + format::kKeyCheckSize, name_, sizeof name_);
  format::BuildLeadBlock(lead, lead_, out + format::kKeyCheckSize + format::kNameBlockSize);
  // The header is enciphered in one bulk call. check_ was copied first, so it stays plain in the
  // member.
  cipher_.EncryptBlocks(out, format::kHeaderSize / 8);
}

size_t CClassicWriter::PieceSize(uint64_t left, size_t room) const { return WholeBlocks(left, room); }

const unsigned char* CClassicWriter::Seal(unsigned char* in, size_t n, bool, unsigned char*, CContentDigest* digest) {
  // An empty piece adds nothing to the digest, here as in the read-back.
  if (digest && n > 0) {
    uint64_t leaves[2];
    crew_.EncryptDigesting(cipher_, in, n / 8, leaves);
    digest->UpdateLeaves(leaves);
  } else {
    crew_.Encrypt(cipher_, in, n / 8);
  }
  // In place, so the sealed bytes are the input buffer.
  return in;
}

FileVerdict CClassicReader::CheckLength(uint64_t fileLength) {
  return format::CheckFileLength(fileLength) ? FileVerdict::Ok : FileVerdict::NotFormat;
}

FileVerdict CClassicReader::OpenHead(unsigned char* head, size_t, std::string* name) {
  unsigned char* check = head;
  // Only the key check is deciphered before the password test, so a wrong password stops before
  // the name is touched.
  cipher_.DecryptBlocks(check, format::kKeyCheckSize / 8);
  if (!format::KeyCheckMatches(check, cipher_.Key())) return FileVerdict::WrongPassword;
  unsigned char* block = head + format::kKeyCheckSize;
  cipher_.DecryptBlocks(block, format::kNameBlockSize / 8);
  *name = format::StoredName(block);
  // The lead is kept still enciphered and is only deciphered in HeadPlain.
  std::memcpy(lead_, head + format::kKeyCheckSize + format::kNameBlockSize, sizeof lead_);
  return FileVerdict::Ok;
}

FileVerdict CClassicReader::HeadPlain(std::vector<unsigned char>* plain, CContentDigest* digest) {
  cipher_.DecryptBlocks(lead_, 1);
  const int offset = format::LeadDataOffset(lead_);
  // A negative offset means the lead block does not parse.
  if (offset < 0) return FileVerdict::BrokenLead;
  plain->assign(lead_ + offset, lead_ + sizeof lead_);
  if (digest) digest->Update(plain->data(), plain->size());
  return FileVerdict::Ok;
}

size_t CClassicReader::PieceSize(uint64_t left, size_t room) const { return WholeBlocks(left, room); }

FileVerdict CClassicReader::OpenPiece(unsigned char* in, size_t n, bool, unsigned char*, const unsigned char** plain,
                                      size_t* plainSize, CContentDigest* digest) {
  // A piece that is not a whole number of blocks is refused before any deciphering.
  if (n % 8 != 0) return FileVerdict::BrokenBody;
  if (digest && n > 0) {
    uint64_t leaves[2];
    crew_.DecryptDigesting(cipher_, in, n / 8, leaves);
    digest->UpdateLeaves(leaves);
  } else {
    crew_.Decrypt(cipher_, in, n / 8);
  }
  *plain = in;
  *plainSize = n;
  return FileVerdict::Ok;
}

void CClassicReader::DigestPlain(unsigned char* data, size_t n, CContentDigest* digest) {
  // Empty pieces add no leaves, exactly as the writer's Seal skips them.
  if (n == 0) return;
  uint64_t leaves[2];
  crew_.Digest(data, n / 8, leaves);
  digest->UpdateLeaves(leaves);
}
