/*
 * Adapts the sealed format's steps to the codec's writer and reader seams, one file at a time. The
 * writer takes the name and length in Begin; Head then seals the header and chunk 0 from the lead
 * bytes, and Seal turns each later piece into stored chunks. The reader checks the length, opens
 * the head, hands out chunk 0's plain bytes, opens each piece, and reads the name last. Each side
 * keeps its file keys and the index of the next chunk between calls, so pieces must come in file
 * order.
 */
#include "codec/sealed_codec.h"

#include <algorithm>
#include <cstring>

#include "codec/block_crew.h"
#include "codec/content_digest.h"
#include "platform/code_page.h"

using sealed::kChunkSize;
using sealed::kHeaderSize;
using sealed::kNameRecordSize;
using sealed::kPieceSize;
using sealed::kTagSize;

namespace {

// Chunk 0 holds the name record first, so it has room for only this many plain bytes.
constexpr size_t kLeadMost = kChunkSize - kNameRecordSize;  // plain bytes in chunk 0

// Any key verdict other than Ok, NoMemory and Unsupported reads as KeyRefused; a password verdict
// is one example.
FileVerdict KeyVerdict(sealed::Verdict verdict) {
  switch (verdict) {
    case sealed::Verdict::Ok:
      return FileVerdict::Ok;
    case sealed::Verdict::NoMemory:
      return FileVerdict::NoMemory;
    case sealed::Verdict::Unsupported:
      return FileVerdict::Unsupported;
    default:
      return FileVerdict::KeyRefused;
  }
}

// Truncated and ExtraBytes keep their meaning; every other failure of a chunk reads as Altered.
FileVerdict ChunkVerdict(sealed::Verdict verdict) {
  switch (verdict) {
    case sealed::Verdict::Ok:
      return FileVerdict::Ok;
    case sealed::Verdict::Truncated:
      return FileVerdict::Truncated;
    case sealed::Verdict::ExtraBytes:
      return FileVerdict::ExtraBytes;
    default:
      return FileVerdict::Altered;
  }
}

// Rounds up: kChunkSize + 1 plain bytes take 2 chunks, and 0 bytes take none.
size_t Chunks(size_t plain) { return (plain + kChunkSize - 1) / kChunkSize; }

}  // namespace

size_t CSealedWriter::LeadSize(uint64_t plainLength) const {
  return static_cast<size_t>(std::min<uint64_t>(plainLength, kLeadMost));
}

FileVerdict CSealedWriter::Begin(const std::string& name, uint64_t plainLength) {
  std::string utf8;
  // The name must convert to UTF-8 and pass the record's checks; record_ keeps the record for
  // Head.
  if (!platform::SystemToUtf8(name, &utf8) || sealed::BuildNameRecord(utf8, record_.data()) != sealed::Verdict::Ok) {
    return FileVerdict::NameNotUtf8;
  }
  if (!keys_) return FileVerdict::KeyRefused;
  sealed::MasterKey master;
  const FileVerdict key = KeyVerdict(keys_->Get(salt_, params_, &master));
  // Of the key failures, only NoMemory passes through; Unsupported, which KeyVerdict keeps, is
  // also reported as KeyRefused here.
  if (key != FileVerdict::Ok) return key == FileVerdict::NoMemory ? key : FileVerdict::KeyRefused;
  // The file keys are derived from the master key and this fresh nonce, which the header carries.
  nonce_ = sealed::NewFileNonce();
  sealed::DeriveFileKeys(master, nonce_, &fileKeys_);
  plainLength_ = plainLength;
  // Chunk 0 is sealed in Head, so the chunks Seal makes begin at index 1.
  next_ = 1;
  return FileVerdict::Ok;
}

void CSealedWriter::Head(const unsigned char* lead, std::vector<unsigned char>* head, CContentDigest* digest) {
  const size_t n = LeadSize(plainLength_);
  // Only the plain lead bytes feed the digest, never the name record.
  if (digest) digest->Update(lead, n);
  // The header, then chunk 0 as stored: the record, the lead bytes and one tag.
  head->assign(kHeaderSize + kNameRecordSize + n + kTagSize, 0);
  sealed::Header header;
  header.params = params_;
  header.salt = salt_;
  header.nonce = nonce_;
  sealed::SealHeader(&header, fileKeys_.header.data(), head->data());
  unsigned char* chunk = head->data() + kHeaderSize;
  std::memcpy(chunk, record_.data(), kNameRecordSize);
  if (n > 0) std::memcpy(chunk + kNameRecordSize, lead, n);
  // Chunk 0 is sealed in place, and it is marked last when the lead is the whole plain, as for a
  // file no longer than kLeadMost.
  sealed::SealChunk(fileKeys_.body.data(), 0, n == plainLength_, chunk, kNameRecordSize + n, chunk);
}

size_t CSealedWriter::PieceSize(uint64_t left, size_t room) const {
  // Whole chunks only, unless the plain ends first: with room for 2.5 chunks and more left, two
  // chunks are taken.
  return static_cast<size_t>(std::min<uint64_t>(left, room - room % kChunkSize));
}

// For example, kChunkSize + 1 plain bytes take two chunks and so gain two tags.
size_t CSealedWriter::StoredSize(size_t n) const { return n + kTagSize * Chunks(n); }

const unsigned char* CSealedWriter::Seal(unsigned char* in, size_t n, bool last, unsigned char* spare,
                                         CContentDigest* digest) {
  if (digest) digest->Update(in, n);
  const size_t chunks = Chunks(n);
  const uint64_t first = next_;
  const unsigned char* key = fileKeys_.body.data();
  // Plain chunk j is read from in at j*kChunkSize, and its stored form goes to spare at
  // j*kPieceSize, so spare holds the piece as stored. Only the final chunk of the last piece gets
  // the last flag.
  crew_.Share(chunks, [=](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      const size_t size = std::min(kChunkSize, n - j * kChunkSize);
      sealed::SealChunk(key, first + j, last && j + 1 == chunks, in + j * kChunkSize, size, spare + j * kPieceSize);
    }
  });
  // The chunk indices of the next piece carry on from here.
  next_ += chunks;
  return spare;
}

FileVerdict CSealedReader::CheckLength(uint64_t fileLength) {
  fileLength_ = fileLength;
  // Keeps the length for HeadSize and OpenHead. A file shorter than the format's minimum is
  // Unsupported here, whether or not it has the magic.
  return fileLength < sealed::kMinFileSize ? FileVerdict::Unsupported : FileVerdict::Ok;
}

size_t CSealedReader::HeadSize(uint64_t fileLength) const {
  // The header plus the first stored piece, or the rest of the file when that is shorter.
  return kHeaderSize + static_cast<size_t>(std::min<uint64_t>(fileLength - kHeaderSize, kPieceSize));
}

FileVerdict CSealedReader::OpenHead(unsigned char* head, size_t n, std::string* name) {
  // Both are reset, so a failed open leaves HeadPlain and LateName with nothing from an earlier
  // file.
  name->clear();
  firstSize_ = 0;
  sealed::Header header;
  if (sealed::JudgeHeader(head, fileLength_, &header) != sealed::Verdict::Ok) return FileVerdict::Unsupported;
  if (!keys_) return FileVerdict::KeyRefused;
  sealed::MasterKey master;
  const FileVerdict key = KeyVerdict(keys_->Get(header.salt, header.params, &master));
  if (key != FileVerdict::Ok) return key;
  sealed::DeriveFileKeys(master, header.nonce, &fileKeys_);
  if (!sealed::HeaderMacMatches(head, fileKeys_.header.data())) return FileVerdict::WrongPassword;
  const size_t piece = n - kHeaderSize;
  // Chunk 0 is the last chunk when the whole body is a single piece.
  const bool only = sealed::PieceCount(fileLength_) == 1;
  const FileVerdict chunk =
      ChunkVerdict(sealed::OpenPiece(fileKeys_.body.data(), 0, only, head + kHeaderSize, piece, first_.data()));
  if (chunk != FileVerdict::Ok) return chunk;
  // sealed::OpenPiece refuses a piece of kTagSize bytes or fewer, so this subtraction cannot
  // underflow.
  firstSize_ = piece - kTagSize;
  next_ = 1;
  return FileVerdict::Ok;
}

FileVerdict CSealedReader::HeadPlain(std::vector<unsigned char>* plain, CContentDigest* digest) {
  // A chunk 0 too short for the record is judged with the name, after the last chunk.
  if (firstSize_ > kNameRecordSize) {
    plain->assign(first_.begin() + kNameRecordSize, first_.begin() + firstSize_);
  } else {
    plain->clear();
  }
  if (digest) digest->Update(plain->data(), plain->size());
  return FileVerdict::Ok;
}

size_t CSealedReader::PieceSize(uint64_t left, size_t room) const {
  // Reader pieces are cut at whole stored chunks, each kTagSize longer than its plain.
  return static_cast<size_t>(std::min<uint64_t>(left, room - room % kPieceSize));
}

FileVerdict CSealedReader::OpenPiece(unsigned char* in, size_t n, bool last, unsigned char* spare,
                                     const unsigned char** plain, size_t* plainSize, CContentDigest* digest) {
  const size_t chunks = (n + kPieceSize - 1) / kPieceSize;
  sealed::Verdict verdicts[64];
  // 64 slots must cover a 4 MiB piece; a longer input is refused as Altered before any chunk is
  // opened.
  static_assert(sizeof verdicts / sizeof verdicts[0] * kPieceSize >= 4u << 20, "room for a piece's chunks");
  if (chunks > sizeof verdicts / sizeof verdicts[0]) return FileVerdict::Altered;
  const uint64_t first = next_;
  const unsigned char* key = fileKeys_.body.data();
  // The verdicts, the input and spare are shared by reference, and each chunk writes only its own
  // slot. Plain chunk j goes to spare at j*kChunkSize, so the plain bytes come out contiguous.
  crew_.Share(chunks, [&, first, key](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      const size_t size = std::min(kPieceSize, n - j * kPieceSize);
      verdicts[j] =
          sealed::OpenPiece(key, first + j, last && j + 1 == chunks, in + j * kPieceSize, size, spare + j * kChunkSize);
    }
  });
  // The first chunk in order that does not open decides.
  for (size_t j = 0; j < chunks; ++j) {
    if (verdicts[j] != sealed::Verdict::Ok) return ChunkVerdict(verdicts[j]);
  }
  // The index moves on only when every chunk has opened.
  next_ += chunks;
  *plain = spare;
  *plainSize = n - kTagSize * chunks;
  if (digest) digest->Update(spare, *plainSize);
  return FileVerdict::Ok;
}

void CSealedReader::DigestPlain(unsigned char* data, size_t n, CContentDigest* digest) { digest->Update(data, n); }

FileVerdict CSealedReader::LateName(std::string* name) {
  name->clear();
  // A chunk 0 too short to hold the record, or one that never opened, gives no name.
  if (firstSize_ < kNameRecordSize) return FileVerdict::BadNameRecord;
  std::string utf8;
  // A malformed record stays BadNameRecord; a stored name that fails the name checks becomes
  // StoredNameBad.
  switch (sealed::ParseNameRecord(first_.data(), &utf8)) {
    case sealed::Verdict::Ok:
      break;
    case sealed::Verdict::BadNameRecord:
      return FileVerdict::BadNameRecord;
    default:
      return FileVerdict::StoredNameBad;
  }
  // Never a look-alike: a name the code page cannot hold exactly is refused.
  if (!platform::Utf8ToSystem(utf8, name)) return FileVerdict::NameCodePage;
  return FileVerdict::Ok;
}
