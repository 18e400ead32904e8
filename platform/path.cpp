/*
 * Takes paths apart and puts them together using only string operations. FindLastSeparator and
 * PathSeparator, defined per system, decide what counts as a separator, and no call here touches
 * the file system.
 */
#include "platform/path.h"

#include "platform/file.h"

namespace platform {

bool SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t at = FindLastSeparator(path);
  if (at == std::string::npos) {
    // Without a separator, "a.txt" gives folder "." and name "a.txt", so JoinPath(folder, x) still
    // names a sibling of the path.
    if (folder) *folder = ".";
    if (name) *name = path;
    return false;
  }
  if (folder) *folder = path.substr(0, at);
  if (name) *name = path.substr(at + 1);
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && FindLastSeparator(folder) == folder.size() - 1) return folder + name;
  return folder + PathSeparator() + name;
}

std::string FolderOf(const std::string& path) {
  std::string folder;
  SplitPath(path, &folder, nullptr);
  return folder;
}

std::string NameOf(const std::string& path) {
  std::string name;
  SplitPath(path, nullptr, &name);
  return name;
}

std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

}  // namespace platform
