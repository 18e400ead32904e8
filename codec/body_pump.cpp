/*
 * Moves a body through a format one piece at a time in one caller-owned buffer. Each round asks
 * the format for the next piece size, reads exactly that many bytes and adds them to the report's
 * count. The format then seals or opens the piece, and the result is written or dropped. Seal,
 * Open and ReadBack differ in where the output goes and in how the last piece is recognised. A
 * raised stop flag, a short read, a refused piece or a failed write ends the loop with a Result
 * naming which.
 */
#include "codec/body_pump.h"

#include "codec/content_digest.h"
#include "platform/file.h"

using Result = CBodyPump::Result;

namespace {

// Only kind and got are set: verdict stays Ok and plain stays 0.
Result Failure(Result::Kind kind, int64_t got = 0) {
  Result r;
  r.kind = kind;
  r.got = got;
  return r;
}

Result Refusal(FileVerdict verdict) {
  Result r;
  r.kind = Result::Refused;
  r.verdict = verdict;
  return r;
}

}  // namespace

// The spare buffer only grows and is reused across pieces. Its address can change when it grows,
// so it is fetched per piece.
unsigned char* CBodyPump::Spare(size_t size) {
  if (spare_.size() < size) spare_.resize(size);
  return spare_.data();
}

Result CBodyPump::Seal(IFormatWriter& writer, const Read& read, platform::File& out, uint64_t left,
                       CContentDigest* digest, const std::string& path) {
  for (;;) {
    // The stop flag is checked before each read, so a stop always lands between pieces.
    if (stop_.load()) return Failure(Result::Stopped);
    const size_t want = writer.PieceSize(left, room_);
    const int64_t got = read(buffer_, want);
    // Anything but exactly want bytes fails, -1 included, and the count is kept in got.
    if (got != static_cast<int64_t>(want)) return Failure(Result::ReadFailed, got);
    report_.Add(want);
    // A format may cut pieces shorter than the room: the last is the one that takes what is left.
    const bool last = want == left;
    left -= want;
    const size_t stored = writer.StoredSize(want);
    // In-place formats get no spare and return the buffer. Others write StoredSize(want) bytes
    // into the spare.
    const unsigned char* sealed = writer.Seal(buffer_, want, last, writer.InPlace() ? nullptr : Spare(stored), digest);
    if (!out.Write(sealed, stored)) return Failure(Result::WriteFailed);
    report_.Notify(ICodecObserver::BodyChunkDone, path, nullptr);
    if (last) return Result();
  }
}

Result CBodyPump::Open(IFormatReader& reader, const Read& read, platform::File* out, uint64_t left,
                       CContentDigest* digest, const std::string& path) {
  // This sums the plain bytes the pieces gave, which may differ from the stored bytes read.
  uint64_t opened = 0;
  for (;;) {
    if (stop_.load()) return Failure(Result::Stopped);
    const size_t want = reader.PieceSize(left, room_);
    const int64_t got = read(buffer_, want);
    if (got != static_cast<int64_t>(want)) return Failure(Result::ReadFailed, got);
    report_.Add(want);
    // A format may cut pieces shorter than the room: the last is the one that takes what is left.
    const bool last = want == left;
    left -= want;
    const unsigned char* plain = nullptr;
    size_t plainSize = 0;
    const FileVerdict verdict =
        reader.OpenPiece(buffer_, want, last, reader.InPlace() ? nullptr : Spare(want), &plain, &plainSize, digest);
    if (verdict != FileVerdict::Ok) return Refusal(verdict);
    // With no out (a check), pieces are opened and verified but not written.
    if (out && !out->Write(plain, plainSize)) return Failure(Result::WriteFailed);
    opened += plainSize;
    if (!path.empty()) report_.Notify(ICodecObserver::BodyChunkDone, path, nullptr);
    if (last) {
      Result done;
      done.plain = opened;
      return done;
    }
  }
}

Result CBodyPump::ReadBack(IFormatReader& reader, const Read& read, uint64_t left, bool plain, CContentDigest* digest) {
  for (;;) {
    if (stop_.load()) return Failure(Result::Stopped);
    const size_t want = reader.PieceSize(left, room_);
    const bool last = want == left;
    // One byte more than is left: the file must end exactly here.
    const size_t ask = last && want < room_ ? want + 1 : want;
    const int64_t got = read(buffer_, ask);
    if (got > static_cast<int64_t>(want)) return Failure(Result::TooLong);
    if (got != static_cast<int64_t>(want)) return Failure(Result::ReadFailed, got);
    // Returning before Add means an empty tail counts no bytes.
    if (want == 0) return Result();
    report_.Add(want);
    left -= want;
    if (plain) {
      // A plain read-back digests the bytes without opening them.
      reader.DigestPlain(buffer_, want, digest);
    } else {
      const unsigned char* opened = nullptr;
      size_t openedSize = 0;
      const FileVerdict verdict =
          reader.OpenPiece(buffer_, want, last, reader.InPlace() ? nullptr : Spare(want), &opened, &openedSize, digest);
      if (verdict != FileVerdict::Ok) return Refusal(verdict);
    }
    if (last && want < room_) return Result();
  }
}
