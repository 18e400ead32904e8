// The classic layout of codec/format.h behind the format seam: CAST-128, each
// 8-byte block on its own, under the password's first 16 bytes. The head is
// the key check block, the name block and the lead block (which holds the
// first length % 8 plain bytes); the body is the rest, enciphered in place.
// Pieces are cut at 8-byte blocks; both halves of a piece are worked on two
// threads (CBlockCrew), and their digests are its digest.
#pragma once

#include "codec/file_format.h"
#include "codec/format.h"

class CBlockCrew;
class CCastCipher;

class CClassicWriter : public IFormatWriter {
 public:
  CClassicWriter(const CCastCipher& cipher, CBlockCrew& crew) : cipher_(cipher), crew_(crew) {}
  size_t LeadSize(uint64_t plainLength) const override { return static_cast<size_t>(plainLength % 8); }
  FileVerdict Begin(const std::string& name, uint64_t plainLength) override;
  void Head(const unsigned char* lead, std::vector<unsigned char>* head, CContentDigest* digest) override;
  size_t PieceSize(uint64_t left, size_t room) const override;
  size_t StoredSize(size_t n) const override { return n; }
  bool InPlace() const override { return true; }
  const unsigned char* Seal(unsigned char* in, size_t n, bool last, unsigned char* spare,
                            CContentDigest* digest) override;

 private:
  const CCastCipher& cipher_;
  CBlockCrew& crew_;
  size_t lead_ = 0;
  unsigned char check_[format::kKeyCheckSize];  // plain, until Head
  unsigned char name_[format::kNameBlockSize];
};

class CClassicReader : public IFormatReader {
 public:
  CClassicReader(const CCastCipher& cipher, CBlockCrew& crew) : cipher_(cipher), crew_(crew) {}
  FileVerdict CheckLength(uint64_t fileLength) override;
  size_t HeadSize(uint64_t) const override { return format::kHeaderSize; }
  FileVerdict OpenHead(unsigned char* head, size_t n, std::string* name) override;
  FileVerdict HeadPlain(std::vector<unsigned char>* plain, CContentDigest* digest) override;
  size_t PieceSize(uint64_t left, size_t room) const override;
  bool InPlace() const override { return true; }
  FileVerdict OpenPiece(unsigned char* in, size_t n, bool last, unsigned char* spare, const unsigned char** plain,
                        size_t* plainSize, CContentDigest* digest) override;
  void DigestPlain(unsigned char* data, size_t n, CContentDigest* digest) override;

 private:
  const CCastCipher& cipher_;
  CBlockCrew& crew_;
  unsigned char lead_[format::kLeadBlockSize];  // still enciphered, until HeadPlain
};
