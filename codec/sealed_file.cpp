/*
 * Seals and opens whole files held in memory by calling the format's steps in order over one
 * buffer. Encoding lays out the name record and the plain bytes as one stream, seals the header
 * under the header key, then seals the stream chunk by chunk at their stored offsets. Decoding
 * reverses this and stops at the first check that fails.
 */
#include "codec/sealed_file.h"

#include <algorithm>
#include <cstring>

namespace sealed {

Verdict EncodeFile(CMasterKeys& keys, const Params& params, const Salt& salt, const FileNonce& nonce,
                   std::string_view name, const std::vector<unsigned char>& plain, std::vector<unsigned char>* out) {
  out->clear();
  if (keys.PasswordVerdict() != Verdict::Ok) return keys.PasswordVerdict();
  if (!ParamsInRange(params)) return Verdict::Unsupported;
  // The stream is the record followed by the plain bytes; chunks are cut from it, so chunk 0
  // starts with the record.
  std::vector<unsigned char> stream(kNameRecordSize + plain.size());
  Verdict verdict = BuildNameRecord(name, stream.data());
  if (verdict != Verdict::Ok) return verdict;
  std::copy(plain.begin(), plain.end(), stream.begin() + kNameRecordSize);

  MasterKey master;
  verdict = keys.Get(salt, params, &master);
  if (verdict != Verdict::Ok) return verdict;
  FileKeys fileKeys;
  DeriveFileKeys(master, nonce, &fileKeys);

  // The size is fixed before any sealing: the header, the stream and one tag per chunk.
  out->resize(SealedFileSize(plain.size()));
  Header header;
  header.params = params;
  header.salt = salt;
  header.nonce = nonce;
  SealHeader(&header, fileKeys.header.data(), out->data());
  const uint64_t chunks = ChunkCount(plain.size());
  for (uint64_t i = 0; i < chunks; ++i) {
    const size_t from = static_cast<size_t>(i * kChunkSize);
    const size_t size = std::min(kChunkSize, stream.size() - from);
    // Chunk i goes to kHeaderSize + i*kPieceSize. Only the final chunk carries the last flag, so a
    // file cut at a chunk boundary does not open as whole.
    SealChunk(fileKeys.body.data(), i, i + 1 == chunks, stream.data() + from, size,
              out->data() + kHeaderSize + i * kPieceSize);
  }
  return Verdict::Ok;
}

Verdict DecodeFile(CMasterKeys& keys, const std::vector<unsigned char>& file, std::string* name,
                   std::vector<unsigned char>* plain, Header* header) {
  name->clear();
  plain->clear();
  Header judged;
  Verdict verdict = JudgeHeader(file.data(), file.size(), &judged);
  if (verdict != Verdict::Ok) return verdict;
  // *header is filled before any key work, so a caller sees it even when the password turns out
  // wrong.
  if (header) *header = judged;

  MasterKey master;
  verdict = keys.Get(judged.salt, judged.params, &master);
  if (verdict != Verdict::Ok) return verdict;
  FileKeys fileKeys;
  DeriveFileKeys(master, judged.nonce, &fileKeys);
  if (!HeaderMacMatches(file.data(), fileKeys.header.data())) return Verdict::WrongPassword;

  const uint64_t pieces = PieceCount(file.size());
  std::vector<unsigned char> stream;
  std::vector<unsigned char> chunk(kChunkSize);
  for (uint64_t i = 0; i < pieces; ++i) {
    // One kChunkSize buffer is reused for each piece, and its size - kTagSize plain bytes are
    // appended to the stream.
    const size_t size = PieceSize(file.size(), i);
    verdict = OpenPiece(fileKeys.body.data(), i, i + 1 == pieces, file.data() + kHeaderSize + i * kPieceSize, size,
                        chunk.data());
    if (verdict != Verdict::Ok) return verdict;
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + (size - kTagSize));
  }
  // An authentic stream always holds the name record: the file is at least
  // 1,140 bytes long, and pieces of 16 bytes or less do not open.
  if (stream.size() < kNameRecordSize) return Verdict::BadNameRecord;
  // The name goes through a local, so *name stays empty unless the record passes.
  std::string storedName;
  verdict = ParseNameRecord(stream.data(), &storedName);
  if (verdict != Verdict::Ok) return verdict;
  *name = storedName;
  plain->assign(stream.begin() + kNameRecordSize, stream.end());
  return Verdict::Ok;
}

}  // namespace sealed
