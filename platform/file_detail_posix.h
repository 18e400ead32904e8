// What the POSIX parts of the file layer share: a file's description from
// stat, a rename that never replaces, the folder sync after one. Not for use
// outside platform/.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/file_info.h"

namespace platform {
namespace detail {

FileIdentity IdentityFromStat(const struct stat& st);
FileInfo InfoFromStat(const struct stat& st);
// Everything a FileInfo holds about `name` in the folder `dir` (AT_FDCWD: the
// current folder), or about the open file `dir` itself when name is empty, in
// one call: the birth time comes with the rest where the kernel has statx.
// Links are described themselves. False (errno set) when nothing can be found.
bool Examine(int dir, const char* name, FileInfo* info, mode_t* mode = nullptr);
// The folder of a path: "." without a separator, "/" for the root's entries.
std::string FolderPart(const std::string& path);
// The folders of a rename are synced so that it survives a power cut.
RenameResult SyncAfterRename(const std::string& from, const std::string& to);
// A mode with the read-only attribute applied (every write bit off) or taken
// away (the owner's write bit on).
mode_t WithReadOnly(mode_t mode, uint32_t attributes);
// The rename alone: Done once the new name is in place, not yet on the disk.
RenameResult RenameNoReplaceUnsynced(const std::string& from, const std::string& to);

}  // namespace detail
}  // namespace platform
