// The sealed reader takes files from strangers: any bytes must get one of the
// reader's verdicts without a read out of bounds, the header must be judged
// before any key is derived, and a file it accepts must be exactly what the
// writer makes of its name and bytes under the same salt, parameters and nonce.
// Argon2id is capped (T <= 2, m <= 64 KiB): one input at the format's limits
// would cost seconds and 1 GiB, and a mutated T or m fails the header MAC anyway.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
