#include "platform/file_detail_win32.h"

#include "platform/path.h"

namespace platform {
namespace detail {

namespace {

constexpr int64_t kEpochDifference = 116444736000000000LL;  // 1601 -> 1970, in 100 ns
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

int64_t SecondsFromFileTime(const FILETIME& ft) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const int64_t since = ticks - kEpochDifference;
  int64_t seconds = since / kTicksPerSecond;
  if (since % kTicksPerSecond < 0) --seconds;  // down to the whole second
  return seconds;
}

FILETIME FileTimeFromSeconds(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochDifference);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// A reparse point that stands for another place: symbolic links, junctions,
// and any tag that is not one of Microsoft's own for data kept elsewhere
// (deduplicated files, cloud placeholders), which are the file itself. Wine
// leaves the tag undefined, so its links count as links too.
bool IsLinkEntry(DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const bool microsoft = (tag & 0x80000000u) != 0;
  const bool nameSurrogate = (tag & 0x20000000u) != 0;
  const bool appExecLink = tag == 0x8000001Bu;
  return !microsoft || nameSurrogate || appExecLink;
}

FileInfo InfoFromFindData(const WIN32_FIND_DATAA& fd) {
  FileInfo info;
  info.isLink = IsLinkEntry(fd.dwFileAttributes, fd.dwReserved0);
  info.attributes = fd.dwFileAttributes;
  info.isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.isDirectory ? 0 : ((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
  info.times.creation = SecondsFromFileTime(fd.ftCreationTime);
  info.times.lastAccess = SecondsFromFileTime(fd.ftLastAccessTime);
  info.times.lastWrite = SecondsFromFileTime(fd.ftLastWriteTime);
  info.writeStamp = static_cast<int64_t>((static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) |
                                         fd.ftLastWriteTime.dwLowDateTime);
  return info;
}

bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

FileIdentity IdentityFromHandleInfo(const BY_HANDLE_FILE_INFORMATION& bh) {
  FileIdentity id;
  id.volume = bh.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  return id;
}

std::string FolderPart(const std::string& path) {
  const size_t at = FindLastSeparator(path);
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

bool IsNameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace detail
}  // namespace platform
