// Files and folders by name: looked up, their attributes and times set,
// renamed, removed, synced. One implementation per system
// (file_system_win32.cpp, file_system_posix.cpp). A file that is worked on is
// held open instead (platform/file.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_info.h"

namespace platform {

// Looks a name up without opening it: false when nothing of that name exists
// (or the system cannot tell, see PathMissing). A link is described itself,
// not what it leads to. POSIX: a path longer than the system takes in one
// piece is looked up inside its folder.
[[nodiscard]] bool LookupPath(const std::string& path, FileInfo* info);
// True only when the system says that nothing of that name exists (the name,
// or a folder on its way, is missing); false when something is there or when
// it cannot tell (no access, an I/O error, a disk that is not answering).
bool PathMissing(const std::string& path);

[[nodiscard]] bool GetAttributes(const std::string& path, uint32_t* attributes);
// Never through a link at the end of the path (POSIX: the mode is changed
// through a descriptor of what was looked at, not by name).
[[nodiscard]] bool SetAttributes(const std::string& path, uint32_t attributes);
// Applies the times (whole seconds). A creation time of 0 is left alone; on
// Linux a creation time cannot be set at all and is ignored.
[[nodiscard]] bool SetTimes(const std::string& path, const FileTimes& times);
// POSIX: gives `to` the permission bits of `from` (files are created private,
// 0600, and receive their source's permissions this way). Windows: nothing to
// do, the attributes carry everything.
[[nodiscard]] bool CopyAccess(const std::string& from, const std::string& to);
// Renames, never replacing an existing file (NameTaken when `to` exists). On
// Done the new name is on disk (folder synced / write-through move).
RenameResult RenameNoReplace(const std::string& from, const std::string& to);
// Renames, replacing a file of the name `to` (never a folder): Done, NotSynced or Failed.
RenameResult RenameReplacing(const std::string& from, const std::string& to);
[[nodiscard]] bool RemoveFile(const std::string& path);
// The identity of what the name leads to, without following a link at its
// end and without opening it for reading or writing (a file another program
// holds can be looked at). False when nothing of that name can be found.
[[nodiscard]] bool IdentityOf(const std::string& path, FileIdentity* identity);
// Creates the folder and the folders above it that are missing (POSIX: for
// the owner only). True when the folder exists afterwards.
[[nodiscard]] bool CreateFolders(const std::string& folder);
// Makes the changes to a folder's entries durable (POSIX: the folder is
// synced; Windows: nothing to do, renames are written through).
[[nodiscard]] bool SyncFolder(const std::string& folder);

}  // namespace platform
