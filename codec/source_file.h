// The file a codec operation works from (the plain file to encipher, the
// enciphered file to decipher, a file an interrupted wipe left), held from
// its opening to its removal. It is looked at first, through a handle that
// never follows a link: it must be the file the walk listed, and nothing
// about another file is ever changed. Its read-only attribute is cleared
// through that handle when the options allow, and set again on every path
// that keeps the file. Then it is opened without sharing. What it was when
// it was opened (its size and write time) is what it is judged by until it
// is touched.
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec_report.h"
#include "platform/file.h"

class CSourceFile {
 public:
  CSourceFile() = default;
  // The attribute goes back, through whichever handle is open, unless the file went.
  ~CSourceFile() { RestoreAttributes(); }
  CSourceFile(const CSourceFile&) = delete;
  CSourceFile& operator=(const CSourceFile&) = delete;

  enum class Tried {
    Held,           // open, and held
    NotThere,       // cannot be looked at (missing, a folder, a link, no access)
    NotListed,      // another file than the walk listed
    ReadOnly,       // read-only, and the attribute is not to be cleared
    StaysReadOnly,  // read-only, and clearing the attribute failed
    HeldElsewhere,  // another program (another run's live wipe) holds it
    CannotOpen,     // looked at, but cannot be opened for the work
    Swapped,        // another file took the name between the look and the open
  };
  Tried Try(const std::string& path, const platform::FileIdentity& listed, bool clearReadOnly);
  // Try, and the line that says why not (the enciphering and deciphering rules).
  bool Open(const std::string& path, const platform::FileIdentity& listed, bool writeReadOnly, CCodecReport& report);

  platform::File& Held() { return file_; }
  const std::string& Path() const { return path_; }
  // What it was when it was opened.
  const platform::FileInfo& Opened() const { return opened_; }
  uint32_t InitialAttributes() const { return initial_; }
  // Written to since it was opened: another size or write time.
  bool Changed();
  // Renames it, and keeps knowing it by its new name.
  platform::RenameResult RenameTo(const std::string& to, bool durable = true);
  // Puts a cleared read-only attribute back now (the file stays).
  void RestoreAttributes();
  // The file is gone: nothing to put back.
  void Forget() { cleared_ = false; }
  void Close() { file_.Close(); }

 private:
  platform::File look_;  // the handle it was looked at through, until it is held
  platform::File file_;
  std::string path_;
  platform::FileInfo opened_;
  uint32_t initial_ = 0;
  bool cleared_ = false;
};
