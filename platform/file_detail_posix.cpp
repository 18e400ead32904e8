#include "platform/file_detail_posix.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1
#endif
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/file_hook.h"
#include "platform/file_system.h"

namespace platform {
namespace detail {

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.volume = static_cast<uint64_t>(st.st_dev);
  id.index = static_cast<uint64_t>(st.st_ino);
  return id;
}

FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.isLink = S_ISLNK(st.st_mode);
  info.isDirectory = S_ISDIR(st.st_mode);
  info.size = info.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  uint32_t attributes = 0;
  if (info.isDirectory) attributes |= kAttrDirectory;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  if (attributes == 0) attributes = kAttrNormal;
  info.attributes = attributes;
  info.times.lastAccess = static_cast<int64_t>(st.st_atim.tv_sec);
  info.times.lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.identity = IdentityFromStat(st);
  info.links = static_cast<uint32_t>(st.st_nlink);
  info.writeStamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return info;
}

// Everything a FileInfo holds about `name` in the folder `dir` (AT_FDCWD: the
// current folder), or about the open file `dir` itself when name is empty, in
// one call: the birth time comes with the rest where the kernel has statx.
// Links are described themselves. False (errno set) when nothing can be found.
bool Examine(int dir, const char* name, FileInfo* info, mode_t* mode) {
#if defined(STATX_BTIME)
  struct statx sx;
  const int flags = AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH);
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(dir, name, flags, mask, &sx) == 0) {
    struct stat st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = static_cast<ino_t>(sx.stx_ino);
    st.st_mode = sx.stx_mode;
    st.st_nlink = static_cast<nlink_t>(sx.stx_nlink);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim.tv_sec = static_cast<time_t>(sx.stx_atime.tv_sec);
    st.st_atim.tv_nsec = sx.stx_atime.tv_nsec;
    st.st_mtim.tv_sec = static_cast<time_t>(sx.stx_mtime.tv_sec);
    st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
    *info = InfoFromStat(st);
    if (sx.stx_mask & STATX_BTIME) info->times.creation = static_cast<int64_t>(sx.stx_btime.tv_sec);
    if (mode) *mode = st.st_mode;
    return true;
  }
  if (errno != ENOSYS) return false;  // an old kernel: the plain call below
#endif
  struct stat st;
  const int rc = *name ? fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) : fstat(dir, &st);
  if (rc != 0) return false;
  *info = InfoFromStat(st);
  if (mode) *mode = st.st_mode;
  return true;
}

std::string FolderPart(const std::string& path) {
  const size_t at = path.rfind('/');
  if (at == std::string::npos) return ".";
  if (at == 0) return "/";
  return path.substr(0, at);
}

namespace {

int RenameNoReplaceCall(const char* from, const char* to) {
#if defined(SYS_renameat2)
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */));
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

RenameResult SyncAfterRename(const std::string& from, const std::string& to) {
  const std::string fromFolder = FolderPart(from);
  const std::string toFolder = FolderPart(to);
  bool ok = SyncFolder(toFolder);
  if (fromFolder != toFolder) ok = SyncFolder(fromFolder) && ok;
  return ok ? RenameResult::Done : RenameResult::NotSynced;
}

mode_t WithReadOnly(mode_t mode, uint32_t attributes) {
  if (attributes & kAttrReadOnly) return mode & static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  return mode | S_IWUSR;
}

// The rename alone: Done once the new name is in place, not yet on the disk.
RenameResult RenameNoReplaceUnsynced(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !FileOpAllowed(FileOp::Rename, from, to)) return RenameResult::Failed;
  if (RenameNoReplaceCall(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return RenameResult::Failed;
    // The file system cannot rename without replacing: a hard link fails
    // when the name is taken, and the old name goes afterwards.
    if (link(from.c_str(), to.c_str()) == 0) {
      if (unlink(from.c_str()) != 0) {
        const int saved = errno;
        unlink(to.c_str());
        errno = saved;
        return RenameResult::Failed;
      }
    } else {
      if (errno == EEXIST) return RenameResult::NameTaken;
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return RenameResult::Failed;
      // No hard links either (FAT and the like): look, then rename. Another
      // program could slip a file in between; nothing better is offered.
      struct stat st;
      if (lstat(to.c_str(), &st) == 0) return RenameResult::NameTaken;
      if (rename(from.c_str(), to.c_str()) != 0) return RenameResult::Failed;
    }
  }
  return RenameResult::Done;
}

}  // namespace detail
}  // namespace platform
