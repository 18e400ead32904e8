// Paths as byte strings: taken apart and put together with the system's
// separator (PathSeparator, FindLastSeparator in platform/file.h). Nothing here
// asks the system anything.
#pragma once

#include <string>

namespace platform {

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
