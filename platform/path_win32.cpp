// Paths on Windows, in the ANSI code page: both '\' and '/' separate (the
// system accepts both), a trail byte 0x5C of a double-byte character does
// not, and letter case does not count.
#include "platform/path.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_detail_win32.h"
#include "platform/system.h"

namespace platform {

using namespace detail;

char PathSeparator() { return '\\'; }

size_t FindLastSeparator(const std::string& path) {
  size_t last = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') last = i;
  }
  return last;
}

bool SamePathNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (IsLeadByte(x) && i + 1 < a.size()) {
      // A double-byte character matches only itself, byte for byte.
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (FoldAscii(x) != FoldAscii(y)) return false;
  }
  return true;
}

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsBareDrive(const std::string& p) { return p.size() == 2 && IsDriveLetter(p[0]) && p[1] == ':'; }

// "\\?\..." or "\\.\...": a path that the system takes literally, or a device.
bool HasDevicePrefix(const std::string& p) {
  return p.size() >= 4 && IsSlash(p[0]) && IsSlash(p[1]) && (p[2] == '?' || p[2] == '.') && IsSlash(p[3]);
}

// The path's components, double-byte aware; empty ones are left out.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      part += path[i];
      part += path[++i];
    } else if (IsSlash(path[i])) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Calls an API that fills a buffer and returns the length, or the size it
// needs when the buffer is too small, or 0 on failure.
template <typename Call>
bool StringFrom(Call call, std::string* out) {
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    if (n < buffer.size()) {
      out->assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n + 1);
  }
  return false;
}

void DropTrailingSlashes(std::string* path) {
  // "C:\" keeps its backslash; "\\server\share\" does not need it.
  while (path->size() > 3 && IsSlash(path->back()) && FindLastSeparator(*path) == path->size() - 1) path->pop_back();
}

// "\\?\C:\x" gives "C:\x" and "\\?\UNC\srv\share" gives "\\srv\share"; false for
// any other prefixed form (volume names, devices).
bool DropDevicePrefix(const std::string& path, std::string* plain) {
  const std::string rest = path.substr(4);
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || IsSlash(rest[2]))) {
    *plain = rest.size() == 2 ? rest + "\\" : rest;
    return true;
  }
  if (rest.size() >= 4 && SamePathNoCase(rest.substr(0, 3), "UNC") && IsSlash(rest[3])) {
    *plain = "\\\\" + rest.substr(4);
    return true;
  }
  return false;
}

}  // namespace

bool FullPath(const std::string& path, std::string* full) {
  if (path.empty()) return false;
  std::string p = path;
  // A bare drive is the whole drive, not the drive's current folder.
  if (IsBareDrive(p)) p += '\\';
  if (HasDevicePrefix(p)) {
    std::string plain;
    if (!DropDevicePrefix(p, &plain)) return false;
    // Behind the prefix every name is taken as written: one that the plain
    // form would change ("x.", "..") names something that form cannot reach.
    for (const std::string& part : Components(plain.substr(2))) {
      if (part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
    }
    p = plain;
  }
  std::string absolute;
  if (!StringFrom([&](char* b, DWORD n) { return GetFullPathNameA(p.c_str(), n, b, nullptr); }, &absolute)) {
    return false;
  }
  if (HasDevicePrefix(absolute)) return false;  // a device name such as CON or NUL
  // A colon past the drive names a stream ("C:\Windows::$INDEX_ALLOCATION" is the folder itself).
  if (absolute.find(':', 2) != std::string::npos) return false;
  std::string longForm;
  if (StringFrom([&](char* b, DWORD n) { return GetLongPathNameA(absolute.c_str(), b, n); }, &longForm)) {
    // Long names for the short (8.3) ones.
  } else if (absolute.find('~') == std::string::npos) {
    longForm = absolute;  // no short name in it (the last name may not exist, a folder may not be listable)
  } else {
    // The last name need not exist; the folders on the way must be known by their long names.
    const size_t sep = FindLastSeparator(absolute);
    if (sep == std::string::npos || sep + 1 >= absolute.size()) return false;
    std::string folder = absolute.substr(0, sep + 1);
    std::string longFolder;
    if (!StringFrom([&](char* b, DWORD n) { return GetLongPathNameA(folder.c_str(), b, n); }, &longFolder)) {
      return false;
    }
    DropTrailingSlashes(&longFolder);
    if (!IsSlash(longFolder.back())) longFolder += '\\';
    longForm = longFolder + absolute.substr(sep + 1);
  }
  DropTrailingSlashes(&longForm);
  *full = longForm;
  return true;
}

bool FinalPath(const std::string& path, std::string* final) {
  if (path.empty()) return false;
  const std::string p = IsBareDrive(path) ? path + "\\" : path;
  const HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string named;
  const bool ok = StringFrom(
      [&](char* b, DWORD n) { return GetFinalPathNameByHandleA(h, b, n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS); },
      &named);
  CloseHandle(h);
  if (!ok) return false;
  std::string plain = named;
  if (HasDevicePrefix(named) && !DropDevicePrefix(named, &plain)) return false;
  DropTrailingSlashes(&plain);
  *final = plain;
  return true;
}

bool PathWithin(const std::string& path, const std::string& folder) {
  const std::vector<std::string> inner = Components(path), outer = Components(folder);
  if (outer.empty() || inner.size() < outer.size()) return false;
  // A share "\\srv\x" is not the folder "C:\srv\x" nor the rooted "\srv\x".
  auto isShare = [](const std::string& p) { return p.size() > 1 && IsSlash(p[0]) && IsSlash(p[1]); };
  if (isShare(path) != isShare(folder)) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (!SamePathNoCase(inner[i], outer[i])) return false;
  }
  return true;
}

}  // namespace platform
