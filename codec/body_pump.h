// The one loop behind enciphering, deciphering, checking and reading back:
// moves a body through a format piece by piece. It reads each piece, has the
// format seal or open it, writes the result where it goes (the work file; no
// file at all for a check or a read-back), counts the bytes it reads for the
// progress display, tells the observer, and stops at the stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec_report.h"
#include "codec/file_format.h"

class CContentDigest;
namespace platform {
class File;
}

class CBodyPump {
 public:
  // Reads up to size bytes; the count, less only at the end (0 there), -1 on error.
  using Read = std::function<int64_t(void* buffer, size_t size)>;
  struct Result {
    enum Kind { Done, Stopped, ReadFailed, WriteFailed, Refused, TooLong } kind = Done;
    FileVerdict verdict = FileVerdict::Ok;  // Refused: why the format would not
    int64_t got = 0;                        // ReadFailed: what the short read gave (-1: an error)
    uint64_t plain = 0;                     // Open: the plain bytes the pieces gave
  };

  // buffer: room bytes, a multiple of 8.
  CBodyPump(unsigned char* buffer, size_t room, const std::atomic<unsigned char>& stop, CCodecReport& report)
      : buffer_(buffer), room_(room), stop_(stop), report_(report) {}

  // `left` plain bytes, read and sealed into out. path: the source, for the observer.
  Result Seal(IFormatWriter& writer, const Read& read, platform::File& out, uint64_t left, CContentDigest* digest,
              const std::string& path);
  // `left` stored bytes, read and opened, into out where there is one.
  // path: the source, for the observer (none when empty).
  Result Open(IFormatReader& reader, const Read& read, platform::File* out, uint64_t left, CContentDigest* digest,
              const std::string& path);
  // A read-back: `left` stored bytes opened (or with plain set, plain bytes
  // digested as the reader digested them); the input must end right there
  // (TooLong otherwise).
  Result ReadBack(IFormatReader& reader, const Read& read, uint64_t left, bool plain, CContentDigest* digest);

 private:
  // Room for what a piece gives when it cannot be in place.
  unsigned char* Spare(size_t size);

  unsigned char* buffer_;
  size_t room_;
  const std::atomic<unsigned char>& stop_;
  CCodecReport& report_;
  std::vector<unsigned char> spare_;
};
