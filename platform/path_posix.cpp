// Paths on Linux and other POSIX systems: '/' separates, letter case counts,
// and the full form of a path has the links of its folders resolved (never
// its last component's).
#include "platform/path.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

char PathSeparator() { return '/'; }

size_t FindLastSeparator(const std::string& path) { return path.rfind('/'); }

bool SamePathNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Only ASCII A-Z are folded, by adding 32; every other byte must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

bool RealPath(const std::string& path, std::string* real) {
  // With a null buffer realpath allocates the result, which is copied out and freed. It follows
  // every link, the last component included.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  *real = resolved;
  free(resolved);
  return true;
}

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  // Doubles the buffer while getcwd reports ERANGE (4096, 8192, ...); any other error gives an
  // empty string, which FullPath treats as failure.
  while (!getcwd(&buffer[0], buffer.size())) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.c_str();
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The <= also takes the part after the last slash; empty parts from leading, doubled or trailing
  // slashes are skipped, so "//a/b/" gives a and b.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool FullPath(const std::string& path, std::string* full) {
  if (path.empty()) return false;
  std::string absolute = path;
  if (absolute[0] != '/') {
    const std::string here = CurrentFolder();
    if (here.empty()) return false;
    absolute = here + "/" + absolute;
  }
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  // For "/a/b/c" slash is 4: the folder "/a/b" is resolved and "c" is appended unresolved, so a
  // link named c is not followed.
  const size_t slash = absolute.rfind('/');
  const std::string last = absolute.substr(slash + 1);
  // "." and ".." name a folder through its parent: resolve the whole.
  if (last.empty() || last == "." || last == "..") return RealPath(absolute, full);
  std::string folder;
  if (!RealPath(slash == 0 ? "/" : absolute.substr(0, slash), &folder)) return false;
  *full = (folder == "/" ? "" : folder) + "/" + last;
  return true;
}

bool FinalPath(const std::string& path, std::string* final) { return !path.empty() && RealPath(path, final); }

bool PathWithin(const std::string& path, const std::string& folder) {
  const std::vector<std::string> inner = Components(path), outer = Components(folder);
  // Components are compared whole, so "/a/bc" is not within "/a/b"; a folder of "/" has no
  // components, so every non-empty path lies within it.
  if (path.empty() || folder.empty() || inner.size() < outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

}  // namespace platform
