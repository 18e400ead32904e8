// The sealed reader takes files from strangers: any bytes must get one of the
// reader's verdicts without a read out of bounds, the header must be judged
// before any key is derived, and a file it accepts must be exactly what the
// writer makes of its name and bytes under the same salt, parameters and nonce.
// The file codec's reader (codec/sealed_codec.h), fed the same bytes piece by
// piece as the codec feeds it, must give the same verdict, name and bytes.
// Argon2id is capped (T <= 2, m <= 64 KiB): one input at the format's limits
// would cost seconds and 1 GiB, and a mutated T or m fails the header MAC anyway.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/block_crew.h"
#include "codec/sealed_codec.h"
#include "codec/sealed_file.h"
#include "codec/sealed_format.h"
#include "codec/sealed_keys.h"

namespace {

using sealed::Verdict;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsReaderVerdict(Verdict v) {
  switch (v) {
    case Verdict::NotSealed:
    case Verdict::Unsupported:
    case Verdict::WrongPassword:
    case Verdict::Truncated:
    case Verdict::Altered:
    case Verdict::ExtraBytes:
    case Verdict::BadNameRecord:
    case Verdict::UnsafeName:
      return true;
    default:
      return false;
  }
}

// The codec reader's verdict in the in-memory reader's words.
Verdict InFormatWords(FileVerdict v) {
  switch (v) {
    case FileVerdict::Ok:
      return Verdict::Ok;
    case FileVerdict::Unsupported:
      return Verdict::Unsupported;
    case FileVerdict::WrongPassword:
      return Verdict::WrongPassword;
    case FileVerdict::Truncated:
      return Verdict::Truncated;
    case FileVerdict::Altered:
      return Verdict::Altered;
    case FileVerdict::ExtraBytes:
      return Verdict::ExtraBytes;
    case FileVerdict::BadNameRecord:
      return Verdict::BadNameRecord;
    case FileVerdict::StoredNameBad:
      return Verdict::UnsafeName;
    default:
      return Verdict::NoMemory;  // nothing the in-memory reader says for these bytes
  }
}

// The codec's steps: the magic, the length, the head, the pieces of a 1 MiB buffer, the name last.
Verdict ThroughCodecReader(sealed::CMasterKeys& keys, const std::vector<unsigned char>& file, std::string* name,
                           std::vector<unsigned char>* plain) {
  if (!sealed::HasMagic(file.data(), file.size())) return Verdict::NotSealed;
  static CBlockCrew crew;
  CSealedReader reader(crew);
  reader.SetKeys(&keys);
  FileVerdict v = reader.CheckLength(file.size());
  if (v != FileVerdict::Ok) return InFormatWords(v);
  std::vector<unsigned char> head(file.begin(), file.begin() + reader.HeadSize(file.size()));
  v = reader.OpenHead(head.data(), head.size(), name);
  if (v != FileVerdict::Ok) return InFormatWords(v);
  v = reader.HeadPlain(plain, nullptr);
  if (v != FileVerdict::Ok) return InFormatWords(v);
  constexpr size_t kRoom = 1048576;
  std::vector<unsigned char> buffer(kRoom), spare(kRoom);
  uint64_t at = head.size();
  uint64_t left = file.size() - at;
  for (;;) {
    const size_t want = reader.PieceSize(left, kRoom);
    const bool last = want == left;
    std::copy(file.begin() + at, file.begin() + at + want, buffer.begin());
    const unsigned char* opened = nullptr;
    size_t openedSize = 0;
    v = reader.OpenPiece(buffer.data(), want, last, spare.data(), &opened, &openedSize, nullptr);
    if (v != FileVerdict::Ok) return InFormatWords(v);
    plain->insert(plain->end(), opened, opened + openedSize);
    at += want;
    left -= want;
    if (last) break;
  }
  return InFormatWords(reader.LateName(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sealed::Header header;
  const Verdict judged = sealed::JudgeHeader(data, size, &header);
  if (judged == Verdict::Ok && (header.params.opsLimit > 2 || header.params.memKiB > 64)) return 0;

  sealed::CMasterKeys keys("fuzz");  // the seeds (tests/data/sealed) are mostly sealed under this password
  const std::vector<unsigned char> file(data, data + size);
  std::string name;
  std::vector<unsigned char> plain;
  const Verdict verdict = sealed::DecodeFile(keys, file, &name, &plain);
  std::string codecName;
  std::vector<unsigned char> codecPlain;
  const Verdict codecVerdict = ThroughCodecReader(keys, file, &codecName, &codecPlain);
  Check(codecVerdict == verdict);
  if (verdict == Verdict::Ok) Check(codecName == name && codecPlain == plain);
  if (judged != Verdict::Ok) {
    Check(verdict == judged && keys.Derivations() == 0);
  }
  if (verdict != Verdict::Ok) {
    Check(IsReaderVerdict(verdict));
    Check(name.empty() && plain.empty());
    return 0;
  }

  Check(judged == Verdict::Ok && keys.Derivations() == 1);
  Check(file.size() == sealed::SealedFileSize(plain.size()));
  uint64_t length = 0;
  Check(sealed::PlainLengthOf(file.size(), &length) && length == plain.size());
  Check(sealed::CheckName(name) == Verdict::Ok);
  std::vector<unsigned char> again;
  Check(sealed::EncodeFile(keys, header.params, header.salt, header.nonce, name, plain, &again) == Verdict::Ok);
  Check(again == file);
  Check(keys.Derivations() == 1);
  return 0;
}
