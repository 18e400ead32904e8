// Files and folders by name on Windows, through the ANSI calls.
#include "platform/file_system.h"

#include <windows.h>

#include <string>

#include "platform/file_detail_win32.h"
#include "platform/file_hook.h"
#include "platform/system.h"

namespace platform {

using namespace detail;

// Looks the name up as a directory entry through FindFirstFileA, so the file is never opened; a
// wildcard is refused because the search would match other names instead of this one.
bool LookupPath(const std::string& path, FileInfo* info) {
  if (path.empty() || HasWildcard(path)) return false;
  WIN32_FIND_DATAA fd;
  const HANDLE find = FindFirstFileA(path.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive root has no entry of its own to find.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Neither the search nor the attributes found anything, so the name counts as absent.
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (info) {
      *info = FileInfo();
      info->attributes = attributes;
      info->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      info->isLink = IsLinkEntry(attributes, 0);
    }
    return true;
  }
  // The search handle is closed at once, since fd already holds the entry's data.
  FindClose(find);
  if (info) {
    *info = InfoFromFindData(fd);
    // Which file it is, so that a name that leads elsewhere later is seen.
    if (!info->isLink) (void)IdentityOf(path, &info->identity);  // unknown stays unknown: checked on opening
  }
  return true;
}

// Only the two not-found errors mean missing; access denied, a sharing conflict or a device error
// all give false, as the header requires.
bool PathMissing(const std::string& path) {
  if (path.empty() || HasWildcard(path)) return false;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool GetAttributes(const std::string& path, uint32_t* attributes) {
  if (path.empty()) return false;
  const DWORD value = GetFileAttributesA(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return false;
  // The raw Windows attribute bits are handed back unchanged.
  if (attributes) *attributes = value;
  return true;
}

bool SetAttributes(const std::string& path, uint32_t attributes) {
  DWORD value =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  // Only the settable bits are kept, and an empty set must be given as FILE_ATTRIBUTE_NORMAL:
  // attributes of only FILE_ATTRIBUTE_DIRECTORY mask to 0 and become NORMAL.
  if (value == 0) value = FILE_ATTRIBUTE_NORMAL;
  return !path.empty() && SetFileAttributesA(path.c_str(), value) != 0;
}

bool CopyAccess(const std::string&, const std::string&) { return true; }

bool SetTimes(const std::string& path, const FileTimes& times) {
  // Write-attribute access only, and backup semantics so that a folder can be opened too.
  const HANDLE h =
      CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME creation = FileTimeFromSeconds(times.creation);
  const FILETIME access = FileTimeFromSeconds(times.lastAccess);
  const FILETIME write = FileTimeFromSeconds(times.lastWrite);
  // A null creation pointer leaves the creation time as it is, which is how a creation time of 0
  // is kept.
  const BOOL ok = SetFileTime(h, times.creation != 0 ? &creation : nullptr, &access, &write);
  CloseHandle(h);
  return ok != 0;
}

RenameResult RenameNoReplace(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !FileOpAllowed(FileOp::Rename, from, to)) return RenameResult::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and IsNameTaken turns that
  // error into NameTaken; write-through makes the call return only once the move is on disk.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return RenameResult::Done;
  return IsNameTaken(GetLastError()) ? RenameResult::NameTaken : RenameResult::Failed;
}

RenameResult RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !FileOpAllowed(FileOp::Rename, from, to)) return RenameResult::Failed;
  const DWORD existing = GetFileAttributesA(to.c_str());
  // A folder at `to` is refused before the move, so only a file is ever replaced.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) return RenameResult::Failed;
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return RenameResult::Failed;
  }
  // The move was written through, so it is Done rather than NotSynced.
  return RenameResult::Done;
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && FileOpAllowed(FileOp::Remove, path) && DeleteFileA(path.c_str()) != 0;
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  if (path.empty() || HasWildcard(path)) return false;
  // Attributes only: no sharing conflict with a program that holds the file.
  const HANDLE h =
      CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION bh;
  const BOOL ok = GetFileInformationByHandle(h, &bh);
  CloseHandle(h);
  if (!ok) return false;
  if (identity) *identity = IdentityFromHandleInfo(bh);
  return true;
}

bool CreateFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(folder[i]);
    // The trail byte of a double-byte character is skipped, so a trail byte 0x5C is not taken for
    // a separator.
    if (IsLeadByte(c) && i + 1 < folder.size()) {
      ++i;
      continue;
    }
    // Every folder above (drive roots and shares fail harmlessly).
    if ((c == '\\' || c == '/') && i > 0) CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
  }
  CreateDirectoryA(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  // Success is judged only by whether a folder stands at the name afterwards.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only the hook is consulted, since renames are written through.
bool SyncFolder(const std::string& folder) { return FileOpAllowed(FileOp::SyncFolder, folder); }

}  // namespace platform
