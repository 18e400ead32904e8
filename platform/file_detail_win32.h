// What the Windows parts of the file layer share: times in whole seconds,
// what a listing or a handle tells of a file, double-byte aware letter case.
// Not for use outside platform/.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/file_info.h"

namespace platform {
namespace detail {

int64_t SecondsFromFileTime(const FILETIME& ft);
FILETIME FileTimeFromSeconds(int64_t seconds);
// A reparse point that stands for another place (a link, a junction).
bool IsLinkEntry(DWORD attributes, DWORD tag);
FileInfo InfoFromFindData(const WIN32_FIND_DATAA& fd);
bool HasWildcard(const std::string& path);
FileIdentity IdentityFromHandleInfo(const BY_HANDLE_FILE_INFORMATION& bh);
std::string FolderPart(const std::string& path);
bool IsNameTaken(DWORD error);
unsigned char FoldAscii(unsigned char c);

}  // namespace detail
}  // namespace platform
