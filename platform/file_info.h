// What the system tells of a file, in the same terms on every system: its
// attribute bits, times, identity, and what became of a rename or a removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Attribute bits, with the values Windows gives them. On POSIX, read-only means
// the owner has no write permission, a directory is a directory, and the other
// bits are neither produced nor kept.
enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
};

// Whole seconds since 1970-01-01 UTC. A creation time of 0 means "not known"
// and is not applied.
struct FileTimes {
  int64_t creation = 0;
  int64_t lastAccess = 0;
  int64_t lastWrite = 0;
};

// Which file a name leads to: the device and inode number on POSIX, the
// volume serial number and file index on Windows. Two names with the same
// identity are the same file; all zero means not known.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool Known() const { return volume != 0 || index != 0; }
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

struct FileInfo {
  bool isDirectory = false;
  uint64_t size = 0;
  uint32_t attributes = 0;
  FileTimes times;
  // A symbolic link, or on Windows a junction or another reparse point that
  // stands for a different place. Links are never followed by a walk.
  bool isLink = false;
  // From lookups and listings (unless the entry is a link) and always from
  // File::Status; zero where the system cannot tell.
  FileIdentity identity;
  uint32_t links = 0;      // the names (hard links) the file has
  int64_t writeStamp = 0;  // last write at the finest resolution the system keeps; compare only with itself
};

// What became of a rename.
enum class RenameResult {
  Done,         // the file has its new name, and the name is on disk
  NotSynced,    // the file has its new name, but the folder could not be synced: a power cut may undo it
  NameTaken,    // the new name exists already; nothing changed
  NotThisFile,  // (File::RenameTo) the old name no longer holds the open file; nothing changed
  Failed,       // nothing changed
};
// What became of a removal through an open file.
enum class RemoveResult { Done, NotThisFile, Failed };

}  // namespace platform
