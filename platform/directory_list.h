// Listing one folder, for the walks of the job engine.
#pragma once

#include <string>

#include "platform/file_info.h"

namespace platform {

struct DirEntry {
  std::string name;  // name within the folder, no path
  FileInfo info;
};

// Lists one folder, like FindFirstFile/FindNextFile over folder + "\*".
// The "." and ".." entries are passed on as the system gives them. Links
// (symbolic links; on Windows also junctions and the other reparse points that
// stand for another place) are left out entirely, so a walk never follows one
// (no loops, no way out of the chosen tree).
class DirectoryList {
 public:
  DirectoryList();
  ~DirectoryList();
  DirectoryList(const DirectoryList&) = delete;
  DirectoryList& operator=(const DirectoryList&) = delete;

  // With a known `expected` identity, only the folder the walk listed is
  // opened: a folder that has meanwhile been replaced (by a link on POSIX,
  // which is never followed at the end of the path) is refused.
  [[nodiscard]] bool Open(const std::string& folder, const FileIdentity& expected = FileIdentity());
  [[nodiscard]] bool Next(DirEntry* entry);
  void Close();
  // True when the listing missed something: an entry could not be examined,
  // or reading the folder failed before its end.
  bool Incomplete() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
