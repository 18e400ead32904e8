// Shared pieces of the sealed-format tests: small Argon2id parameters, files
// built in memory, and files whose chunks are sealed out of the writer's plan
// (moved, flagged as last, cut), as damaged or hostile files would be.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/sealed_file.h"
#include "codec/sealed_format.h"
#include "codec/sealed_keys.h"

namespace sealedtest {

using Bytes = std::vector<unsigned char>;

// The smallest parameters a reader accepts: one pass over 8 KiB.
constexpr sealed::Params kSmall{1, 8};

inline sealed::Salt FixedSalt(unsigned char seed = 0xA0) {
  sealed::Salt salt;
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<unsigned char>(seed + i);
  return salt;
}

inline sealed::FileNonce FixedNonce(unsigned char seed) {
  sealed::FileNonce nonce;
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<unsigned char>(seed * 31 + i * 7);
  return nonce;
}

inline Bytes Seal(sealed::CMasterKeys& keys, const std::string& name, const Bytes& plain, unsigned char nonceSeed = 1,
                  sealed::Params params = kSmall) {
  Bytes file;
  EXPECT_EQ(sealed::EncodeFile(keys, params, FixedSalt(), FixedNonce(nonceSeed), name, plain, &file),
            sealed::Verdict::Ok);
  return file;
}

struct Opened {
  sealed::Verdict verdict;
  std::string name;
  Bytes plain;
};

inline Opened Open(sealed::CMasterKeys& keys, const Bytes& file) {
  Opened o;
  o.verdict = sealed::DecodeFile(keys, file, &o.name, &o.plain);
  return o;
}

// One stored piece: chunk `source` of Q, sealed with the nonce of `index` and `last`.
struct Piece {
  uint64_t source;
  uint64_t index;
  bool last;
};

// A file with the header of good and the given pieces of stream (Q), sealed
// under the body key of good's header (M for kSmall and the header's salt).
inline Bytes Reseal(sealed::CMasterKeys& keys, const Bytes& good, const Bytes& stream,
                    const std::vector<Piece>& pieces) {
  sealed::Header header;
  EXPECT_EQ(sealed::JudgeHeader(good.data(), good.size(), &header), sealed::Verdict::Ok);
  sealed::MasterKey master;
  EXPECT_EQ(keys.Get(header.salt, header.params, &master), sealed::Verdict::Ok);
  sealed::FileKeys fileKeys;
  sealed::DeriveFileKeys(master, header.nonce, &fileKeys);
  Bytes file(good.begin(), good.begin() + sealed::kHeaderSize);
  for (const Piece& p : pieces) {
    const size_t from = static_cast<size_t>(p.source * sealed::kChunkSize);
    const size_t size = std::min(sealed::kChunkSize, stream.size() - from);
    Bytes sealedChunk(size + sealed::kTagSize);
    sealed::SealChunk(fileKeys.body.data(), p.index, p.last, stream.data() + from, size, sealedChunk.data());
    file.insert(file.end(), sealedChunk.begin(), sealedChunk.end());
  }
  return file;
}

// Q as the writer builds it, with a name record given byte for byte.
inline Bytes Stream(const Bytes& nameRecord, const Bytes& plain) {
  Bytes stream = nameRecord;
  stream.resize(sealed::kNameRecordSize, 0);
  stream.insert(stream.end(), plain.begin(), plain.end());
  return stream;
}

inline Bytes NameRecord(const std::string& name) {
  Bytes record(sealed::kNameRecordSize, 0);
  record[0] = static_cast<unsigned char>(name.size());
  record[1] = static_cast<unsigned char>(name.size() >> 8);
  std::copy(name.begin(), name.end(), record.begin() + 2);
  return record;
}

// Pieces in the writer's own plan for a stream of streamSize bytes.
inline std::vector<Piece> WriterPlan(size_t streamSize) {
  const uint64_t count = (streamSize + sealed::kChunkSize - 1) / sealed::kChunkSize;
  std::vector<Piece> plan;
  for (uint64_t i = 0; i < count; ++i) plan.push_back({i, i, i + 1 == count});
  return plan;
}

}  // namespace sealedtest
