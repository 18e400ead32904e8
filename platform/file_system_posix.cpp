// Files and folders by name on Linux and other POSIX systems. Read-only means
// the owner has no write permission (setting it removes every write bit;
// clearing it gives the owner write permission back); modes change only
// through a descriptor of the file that was looked at, never through a link.
#include "platform/file_system.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file.h"
#include "platform/file_detail_posix.h"
#include "platform/file_hook.h"

namespace platform {

using namespace detail;

namespace {

// Examines the name inside its folder, opened first: for a path longer than
// the system takes in one piece (errno as the lookup left it).
bool ExamineInFolder(const std::string& path, FileInfo* info) {
  const size_t at = path.rfind('/');
  if (at == std::string::npos || at + 1 == path.size()) return false;
  const int dir = open(at == 0 ? "/" : path.substr(0, at).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  FileInfo own;
  const bool found = Examine(dir, path.c_str() + at + 1, info ? info : &own);
  const int saved = errno;
  close(dir);
  errno = saved;
  return found;
}

}  // namespace

bool LookupPath(const std::string& path, FileInfo* info) {
  if (path.empty()) return false;
  if (!info) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return true;
  } else if (Examine(AT_FDCWD, path.c_str(), info)) {
    return true;
  }
  return errno == ENAMETOOLONG && ExamineInFolder(path, info);
}

bool PathMissing(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return false;
  if (errno == ENAMETOOLONG && ExamineInFolder(path, nullptr)) return false;
  return errno == ENOENT || errno == ENOTDIR;
}

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (identity) *identity = IdentityFromStat(st);
  return true;
}

bool GetAttributes(const std::string& path, uint32_t* attributes) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (attributes) *attributes = InfoFromStat(st).attributes;
  return true;
}

bool SetAttributes(const std::string& path, uint32_t attributes) {
  File file;
  FileInfo info;
  return !path.empty() && file.OpenForAttributes(path, &info) && file.SetAttributes(attributes);
}

bool CopyAccess(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return false;
  return chmod(to.c_str(), st.st_mode & 0777) == 0;
}

bool SetTimes(const std::string& path, const FileTimes& times) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(times.lastAccess);
  ts[0].tv_nsec = 0;
  ts[1].tv_sec = static_cast<time_t>(times.lastWrite);
  ts[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0;
}

RenameResult RenameNoReplace(const std::string& from, const std::string& to) {
  const RenameResult result = RenameNoReplaceUnsynced(from, to);
  return result == RenameResult::Done ? SyncAfterRename(from, to) : result;
}

RenameResult RenameReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !FileOpAllowed(FileOp::Rename, from, to)) return RenameResult::Failed;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return RenameResult::Failed;
  if (rename(from.c_str(), to.c_str()) != 0) return RenameResult::Failed;
  return SyncAfterRename(from, to);
}

bool RemoveFile(const std::string& path) {
  return !path.empty() && FileOpAllowed(FileOp::Remove, path) && unlink(path.c_str()) == 0;
}

bool CreateFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
    const std::string partial = folder.substr(0, pos);
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (pos == std::string::npos) break;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SyncFolder(const std::string& folder) {
  if (!FileOpAllowed(FileOp::SyncFolder, folder)) return false;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  close(fd);
  return ok;
}

}  // namespace platform
