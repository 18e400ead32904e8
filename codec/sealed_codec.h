// The sealed layout of codec/sealed_format.h behind the format seam. The head
// is the 100-byte header and chunk 0, which holds the name record and the
// first plain bytes; the body is the other chunks, each 16 bytes longer
// stored than plain. Pieces are cut at whole chunks; the chunks of a piece
// are sealed or opened on two threads (CBlockCrew). The stored name is known
// only once the last chunk has opened (NameAtEnd). The master key comes from
// the job's CMasterKeys, by the header's salt and parameters.
#pragma once

#include <array>

#include "codec/file_format.h"
#include "codec/sealed_format.h"
#include "codec/sealed_keys.h"

class CBlockCrew;

class CSealedWriter : public IFormatWriter {
 public:
  explicit CSealedWriter(CBlockCrew& crew) : crew_(crew) {}
  // The job's keys (null: nothing is written), salt and Argon2id parameters
  // (the writer's are sealed::Params{}; tests take smaller ones).
  void SetKeys(sealed::CMasterKeys* keys, const sealed::Salt& salt, const sealed::Params& params) {
    keys_ = keys;
    salt_ = salt;
    params_ = params;
  }
  size_t LeadSize(uint64_t plainLength) const override;
  FileVerdict Begin(const std::string& name, uint64_t plainLength) override;
  void Head(const unsigned char* lead, std::vector<unsigned char>* head, CContentDigest* digest) override;
  size_t PieceSize(uint64_t left, size_t room) const override;
  size_t StoredSize(size_t n) const override;
  bool InPlace() const override { return false; }
  const unsigned char* Seal(unsigned char* in, size_t n, bool last, unsigned char* spare,
                            CContentDigest* digest) override;

 private:
  CBlockCrew& crew_;
  sealed::CMasterKeys* keys_ = nullptr;
  sealed::Salt salt_{};
  sealed::Params params_{};
  sealed::FileNonce nonce_{};
  sealed::FileKeys fileKeys_;
  uint64_t plainLength_ = 0;
  uint64_t next_ = 0;  // index of the next chunk
  std::array<unsigned char, sealed::kNameRecordSize> record_{};
};

class CSealedReader : public IFormatReader {
 public:
  explicit CSealedReader(CBlockCrew& crew) : crew_(crew) {}
  void SetKeys(sealed::CMasterKeys* keys) { keys_ = keys; }
  FileVerdict CheckLength(uint64_t fileLength) override;
  size_t HeadSize(uint64_t fileLength) const override;
  FileVerdict OpenHead(unsigned char* head, size_t n, std::string* name) override;
  FileVerdict HeadPlain(std::vector<unsigned char>* plain, CContentDigest* digest) override;
  size_t PieceSize(uint64_t left, size_t room) const override;
  bool InPlace() const override { return false; }
  FileVerdict OpenPiece(unsigned char* in, size_t n, bool last, unsigned char* spare, const unsigned char** plain,
                        size_t* plainSize, CContentDigest* digest) override;
  void DigestPlain(unsigned char* data, size_t n, CContentDigest* digest) override;
  bool NameAtEnd() const override { return true; }
  FileVerdict LateName(std::string* name) override;

 private:
  CBlockCrew& crew_;
  sealed::CMasterKeys* keys_ = nullptr;
  uint64_t fileLength_ = 0;
  sealed::FileKeys fileKeys_;
  uint64_t next_ = 0;                                      // index of the next chunk
  std::array<unsigned char, sealed::kChunkSize> first_{};  // chunk 0, opened
  size_t firstSize_ = 0;
};
