// The seam between the file codec and the layouts of enciphered files. The
// codec does every durable step the same way for every format (the held
// source, the work file, the flush, the read-back, the placing, the wipe); a
// format only says what the bytes are: a head, then a body cut into pieces
// that each seal or open on their own, in order.
//
// A writer turns a plain file into stored bytes: it may take the first plain
// bytes into its head (LeadSize), and cuts the rest into pieces the codec
// reads, seals and writes one after another. A reader does the reverse; what
// it needs to know the stored name (and its key, which it may derive from the
// head and keep for later files) is its head. Both digest the plain bytes as
// they pass, in a way of their own that the same format's reader repeats on
// the bytes read back, so that an output is proved before its source goes.
//
// Writer and reader objects are the codec's for a whole job: the key they
// hold is set once, and they begin afresh with every file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CContentDigest;

// Why a format will not write or read a file. Which line reports it (its
// key, its tag) is the codec's to say: it may depend on the operation.
enum class [[nodiscard]] FileVerdict {
  Ok,
  // Writing.
  KeyLineFeed,  // the key cannot be stored ("error_word")
  SafetyCheck,  // the cipher failed its self-test ("error_safety_check")
  NameTooLong,  // "error_max_path"
  NameUnsafe,   // the format cannot hold this name ("error_unsafe_name")
  NameNotUtf8,  // the sealed format cannot hold this name: not UTF-8 as it must be, or longer than it takes
  KeyRefused,   // no key for the format from this password (or none given)
  NoMemory,     // the memory the key's derivation needs could not be had
  // Reading, in the order a reader judges a file.
  NotFormat,      // no file of this format is that long ("error_tavro_format")
  WrongPassword,  // "error_password_missing"
  BrokenLead,     // the head's plain bytes cannot be read ("error_broken_tavro_format")
  BrokenBody,     // a body piece that is not whole ("error_broken_tavro_format")
  // Reading sealed files, in the order their reader judges them (NoMemory
  // and KeyRefused above come between Unsupported and WrongPassword).
  Unsupported,     // a version or parameters this program does not read
  Truncated,       // the file ends early
  Altered,         // a piece does not open: changed, moved, cut or from another file
  ExtraBytes,      // bytes follow the piece sealed as the last
  BadNameRecord,   // the opened name record is not one
  StoredNameBad,   // the stored name is not a safe name in the format
  NameCodePage,    // the stored name has no exact form in this system's code page
};

class IFormatWriter {
 public:
  virtual ~IFormatWriter() = default;
  // Plain bytes from the start of the file that go into the head.
  virtual size_t LeadSize(uint64_t plainLength) const = 0;
  // A new file: whether its name and the key can be written.
  virtual FileVerdict Begin(const std::string& name, uint64_t plainLength) = 0;
  // The head's stored bytes; lead holds the first LeadSize bytes (digested here).
  virtual void Head(const unsigned char* lead, std::vector<unsigned char>* head, CContentDigest* digest) = 0;
  // Plain bytes of the next piece, `left` plain bytes being left: all of
  // them, or at most room, cut where the format's units end.
  virtual size_t PieceSize(uint64_t left, size_t room) const = 0;
  // Stored bytes of a piece of n plain bytes.
  virtual size_t StoredSize(size_t n) const = 0;
  // True when a piece is sealed where it lies (its stored bytes replace its plain bytes).
  virtual bool InPlace() const = 0;
  // Seals a piece of n plain bytes at in; the plain bytes are digested (when
  // digest is not null) first. Returns where its StoredSize(n) stored bytes
  // are: in itself, or spare (room for them; null when InPlace).
  virtual const unsigned char* Seal(unsigned char* in, size_t n, bool last, unsigned char* spare,
                                    CContentDigest* digest) = 0;
};

class IFormatReader {
 public:
  virtual ~IFormatReader() = default;
  // Whether a file of that stored length can be one of this format.
  virtual FileVerdict CheckLength(uint64_t fileLength) = 0;
  // Stored bytes of the head in a file of that length.
  virtual size_t HeadSize(uint64_t fileLength) const = 0;
  // Judges the head up to the stored name.
  virtual FileVerdict OpenHead(unsigned char* head, size_t n, std::string* name) = 0;
  // The plain bytes the head holds, digested (BrokenLead when they cannot be read).
  virtual FileVerdict HeadPlain(std::vector<unsigned char>* plain, CContentDigest* digest) = 0;
  // Stored bytes of the next piece, `left` stored bytes being left: all of
  // them, or at most room, cut where the format's units end.
  virtual size_t PieceSize(uint64_t left, size_t room) const = 0;
  // True when a piece is opened where it lies.
  virtual bool InPlace() const = 0;
  // Opens a piece of n stored bytes at in; its plain bytes are digested (when
  // digest is not null) once they are opened. *plain says where they are (in
  // itself, or spare, with room for n bytes; null when InPlace), *plainSize
  // how many.
  virtual FileVerdict OpenPiece(unsigned char* in, size_t n, bool last, unsigned char* spare,
                                const unsigned char** plain, size_t* plainSize, CContentDigest* digest) = 0;
  // Digests plain bytes read back from a deciphered file as OpenPiece
  // digested them (the same cuts: pieces of what it gave).
  virtual void DigestPlain(unsigned char* data, size_t n, CContentDigest* digest) = 0;
  // True when the stored name travels with the body and is to be trusted only
  // once every piece has opened: OpenHead then leaves it empty, and the codec
  // asks LateName after the last piece.
  virtual bool NameAtEnd() const { return false; }
  virtual FileVerdict LateName(std::string* name) {
    name->clear();
    return FileVerdict::Ok;
  }
};
