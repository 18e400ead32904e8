// Paths as byte strings: their separators and letter case as the system
// takes them, taken apart and put together, and their full form. One
// implementation of the system's rules per system (path_win32.cpp,
// path_posix.cpp); the rest (path.cpp) asks the system nothing.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

char PathSeparator();
// Index of the last path separator in path, or std::string::npos. Aware of
// double-byte characters where the code page has them (a trail byte 0x5C is
// not a backslash). Windows takes both '\' and '/' (the system accepts both);
// POSIX only '/'.
size_t FindLastSeparator(const std::string& path);
// Whole-string comparison ignoring letter case, aware of double-byte characters.
bool SamePathNoCase(const std::string& a, const std::string& b);

// The full form of a target path, the one that is judged and walked: absolute,
// without ".", "..", doubled or trailing separators. On Windows also a bare
// drive "D:" stands for that drive's root "D:\", the "\\?\" and "\\.\" forms
// of drive and UNC paths lose their prefix, and short (8.3) names become long
// names; on POSIX links in the folders on the way are resolved. The last
// component itself is never followed. False when the path cannot be resolved
// (a folder on the way is missing or unreadable, a device, a form that only
// the "\\?\" prefix can reach).
[[nodiscard]] bool FullPath(const std::string& path, std::string* full);
// Where the path finally leads: every link, junction and substituted drive on
// the way followed, the last component too. False when the system cannot tell
// (nothing there, no access).
[[nodiscard]] bool FinalPath(const std::string& path, std::string* final);
// True when path is folder itself or lies inside it, comparing full paths
// component by component (ignoring letter case on Windows).
bool PathWithin(const std::string& path, const std::string& folder);

// Splits a path at its last separator: folder (possibly "" for the root) and
// name. Without a separator the name is the whole path, the folder is "." and
// the result is false. JoinPath(folder, x) always lands beside the path.
bool SplitPath(const std::string& path, std::string* folder, std::string* name);
// folder, the separator (unless folder ends in one, as a drive's root does), name.
std::string JoinPath(const std::string& folder, const std::string& name);
// The folder part (as SplitPath gives it) and the last component.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// A name fit for a log line: control bytes (below 0x20, and 0x7F) shown as '?'.
std::string Printable(const std::string& name);

}  // namespace platform
