// Files on Linux and other POSIX systems.
//
// - Read-only means the owner has no write permission. Setting it removes every
//   write bit; clearing it gives the owner write permission back.
// - "Without sharing" is an exclusive flock() taken at open: another Tavro (or
//   any program that asks for the lock) cannot open the file while it is held.
//   Programs that ignore locks are not kept out.
// - A creation time is read where the file system records one (statx birth
//   time); Linux offers no way to set it, so SetTimes applies only the
//   last-access and last-write times.
// - Symbolic links are never followed into: OpenExisting refuses them, and
//   DirectoryList leaves them out of its listing (they cannot lead a folder walk
//   into a loop or out of the chosen tree) and never opens one as a folder.
// - An open file keeps the folder it was opened in open as well, and is renamed
//   or removed inside that folder, by its name only while the name still leads
//   to it (looked up last): a folder on the way swapped for a link meanwhile
//   cannot send the change elsewhere.
// - Modes are changed through a descriptor of the file that was looked at.
// - A DeviceReader drops the file's pages from the cache before it reads them,
//   so they come from the device (on tmpfs the memory is the device).
#include "platform/file.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // sync_file_range
#endif
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/device_reader.h"
#include "platform/file_detail_posix.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace platform {

using namespace detail;

struct File::Impl {
  int fd = -1;
  int dir = -1;           // the folder it was opened in, held open with it
  std::string folder;     // that folder's path, as the name it was opened by gave it
  std::string name;       // its name in that folder now
  FileIdentity identity;  // of the open file: it never changes while it is open
  size_t unpushed = 0;    // bytes written since writeback was last started
  std::string path;       // the name it was opened by (for the test hook)
  bool pathOnly = false;  // opened without data access (O_PATH)
  void Attach(int file, int folderFd, const std::string& openedBy);
  // The path `byPath` as seen in the held folder: true (with its name there)
  // when it names an entry of that very folder.
  bool InHeldFolder(const std::string& byPath, std::string* inFolder) const {
    if (dir < 0 || FolderPart(byPath) != folder) return false;
    *inFolder = byPath.substr(byPath.rfind('/') + 1);
    return !inFolder->empty();
  }
  // True while the name leads to the open file (looked up in the held folder where it lies there).
  bool Named(const std::string& path) const;
};

namespace {

// Large writes are pushed towards the disk while the next ones are prepared,
// so that the flush at the end has little left to wait for (the kernel would
// otherwise hold them back until the flush).
constexpr size_t kPushEvery = 8u << 20;

void PushWrites(int fd) {
#if defined(SYNC_FILE_RANGE_WRITE)
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

// True for a plain file; what it is now goes to *info, and its identity is kept.
bool IsPlainFile(int fd, FileIdentity* identity, FileInfo* info) {
  FileInfo own;
  if (!info) info = &own;
  mode_t mode = 0;
  if (!Examine(fd, "", info, &mode) || !S_ISREG(mode)) {
    errno = EISDIR;
    return false;
  }
  *identity = info->identity;
  return true;
}

bool TakeLock(int fd, int how) {
  int rc;
  do {
    rc = flock(fd, how);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Takes the exclusive lock, then makes sure the object is a plain file and
// looks at it (as it is now that no other Tavro can change it).
bool Claim(int fd, FileIdentity* identity, FileInfo* info = nullptr) {
  return TakeLock(fd, LOCK_EX | LOCK_NB) && IsPlainFile(fd, identity, info);
}

// True while `path` still leads to the open file of that identity.
bool NameLeadsTo(const std::string& path, const FileIdentity& identity) {
  struct stat byName;
  return lstat(path.c_str(), &byName) == 0 && IdentityFromStat(byName) == identity;
}

// Opens the folder of `path` and then the name inside it, never following a
// link at the end. The folder stays open in *dir (closed on failure).
int OpenInFolder(const std::string& path, int flags, mode_t mode, int* dir) {
  *dir = -1;
  const std::string name = NameOf(path);
  if (path.empty() || name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  const std::string folder = FolderPart(path);
  *dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that may be searched but not read is held by reference alone.
  if (*dir < 0 && errno == EACCES) *dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (*dir < 0) return -1;
  const int fd = openat(*dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    const int saved = errno;
    close(*dir);
    *dir = -1;
    errno = saved;
  }
  return fd;
}

}  // namespace

void File::Impl::Attach(int file, int folderFd, const std::string& openedBy) {
  fd = file;
  dir = folderFd;
  folder = FolderPart(openedBy);
  name = NameOf(openedBy);
  path = openedBy;
}

bool File::Impl::Named(const std::string& byName) const {
  std::string inFolder;
  if (!InHeldFolder(byName, &inFolder)) return NameLeadsTo(byName, identity);
  struct stat st;
  return fstatat(dir, inFolder.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IdentityFromStat(st) == identity;
}

File::File() : impl_(new Impl) {}

File::~File() {
  Close();
  delete impl_;
}

bool File::OpenExisting(const std::string& path, FileInfo* info, bool* heldElsewhere) {
  Close();
  if (heldElsewhere) *heldElsewhere = false;
  // Not blocked by a pipe or a device, which is refused right after.
  int dir = -1;
  const int fd = OpenInFolder(path, O_RDWR | O_NONBLOCK, 0, &dir);
  if (fd < 0) return false;
  if (!TakeLock(fd, LOCK_EX | LOCK_NB)) {
    if (heldElsewhere) *heldElsewhere = errno == EWOULDBLOCK;
    close(fd);
    close(dir);
    return false;
  }
  if (!IsPlainFile(fd, &impl_->identity, info)) {
    close(fd);
    close(dir);
    return false;
  }
  fcntl(fd, F_SETFL, 0);  // of the flags it can change, only O_NONBLOCK was set
  impl_->Attach(fd, dir, path);
  return true;
}

bool File::OpenForAttributes(const std::string& path, FileInfo* info) {
  Close();
  int dir = -1;
  int fd = OpenInFolder(path, O_RDONLY | O_NONBLOCK, 0, &dir);
  bool pathOnly = false;
  if (fd < 0 && errno == EACCES) {
    // Not even readable by its owner: held by reference alone.
    fd = OpenInFolder(path, O_PATH, 0, &dir);
    pathOnly = true;
  }
  if (fd < 0) return false;
  if (!IsPlainFile(fd, &impl_->identity, info)) {
    close(fd);
    close(dir);
    return false;
  }
  impl_->Attach(fd, dir, path);
  impl_->pathOnly = pathOnly;
  return true;
}

bool File::OpenForReading(const std::string& path) {
  Close();
  const int flags = O_RDONLY | O_NONBLOCK;
  int dir = -1;
  int fd = OpenInFolder(path, flags | O_NOATIME, 0, &dir);
  if (fd < 0 && errno == EPERM) fd = OpenInFolder(path, flags, 0, &dir);  // not the owner: atime as the system keeps it
  if (fd < 0) return false;
  if (!IsPlainFile(fd, &impl_->identity, nullptr) || !TakeLock(fd, LOCK_SH | LOCK_NB)) {
    close(fd);
    close(dir);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  impl_->Attach(fd, dir, path);
  return true;
}

bool File::CreateNew(const std::string& path, File* beside) {
  Close();
  if (!FileOpAllowed(FileOp::Create, path)) return false;
  // Private until its owner copies the source's permissions over.
  const int flags = O_RDWR | O_CREAT | O_EXCL;
  int dir = -1;
  int fd = -1;
  std::string name;
  if (beside && beside->impl_->InHeldFolder(path, &name)) {
    // In the folder the other file was opened in, not where the path leads now.
    dir = fcntl(beside->impl_->dir, F_DUPFD_CLOEXEC, 0);
    if (dir < 0) return false;
    fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int saved = errno;
      close(dir);
      errno = saved;
    }
  } else {
    fd = OpenInFolder(path, flags, 0600, &dir);
  }
  if (fd < 0) return false;
  if (!Claim(fd, &impl_->identity)) {
    close(fd);
    unlinkat(dir, NameOf(path).c_str(), 0);
    close(dir);
    return false;
  }
  impl_->Attach(fd, dir, path);
  return true;
}

bool File::OpenForAppend(const std::string& path) {
  Close();
  if (!FileOpAllowed(FileOp::Create, path)) return false;
  int dir = -1;
  const int fd = OpenInFolder(path, O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK, 0600, &dir);
  if (fd < 0) return false;
  if (!IsPlainFile(fd, &impl_->identity, nullptr)) {
    close(fd);
    close(dir);
    return false;
  }
  fcntl(fd, F_SETFL, O_APPEND);  // O_NONBLOCK off
  impl_->Attach(fd, dir, path);
  return true;
}

bool File::IsOpen() const { return impl_->fd >= 0; }

int64_t File::Read(void* buffer, size_t size) {
  if (impl_->fd < 0) return -1;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    const size_t want = size - done > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : size - done;
    const ssize_t n = read(impl_->fd, out + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool File::Write(const void* buffer, size_t size) {
  if (impl_->fd < 0 || !FileOpAllowed(FileOp::Write, impl_->path)) return false;
  size_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  std::vector<char> hooked;  // the bytes as the test hook passes them on
  if (FileBytesHooked()) {
    const off_t at = lseek(impl_->fd, 0, SEEK_CUR);
    hooked.assign(in, in + size);
    PassFileBytes(FileOp::Write, impl_->path, at < 0 ? 0 : static_cast<uint64_t>(at),
                  reinterpret_cast<unsigned char*>(hooked.data()), size);
    in = hooked.data();
  }
  while (done < size) {
    const size_t want = size - done > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : size - done;
    const ssize_t n = write(impl_->fd, in + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  impl_->unpushed += size;
  if (impl_->unpushed >= kPushEvery) {
    PushWrites(impl_->fd);
    impl_->unpushed = 0;
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (impl_->fd < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return lseek(impl_->fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool File::Length(uint64_t* length) {
  struct stat st;
  if (impl_->fd < 0 || fstat(impl_->fd, &st) != 0) return false;
  *length = static_cast<uint64_t>(st.st_size);
  return true;
}

bool File::Flush() {
  if (impl_->fd < 0 || !FileOpAllowed(FileOp::Flush, impl_->path)) return false;
  int rc;
  do {
    rc = fsync(impl_->fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool File::FlushData() {
  if (impl_->fd < 0 || !FileOpAllowed(FileOp::Flush, impl_->path)) return false;
  int rc;
  do {
    rc = fdatasync(impl_->fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool File::Close() {
  if (impl_->dir >= 0) close(impl_->dir);
  impl_->dir = -1;
  impl_->folder.clear();
  impl_->name.clear();
  impl_->pathOnly = false;
  if (impl_->fd < 0) return true;
  const int fd = impl_->fd;
  impl_->fd = -1;
  impl_->identity = FileIdentity();
  impl_->unpushed = 0;
  impl_->path.clear();
  return close(fd) == 0;  // closing also drops the lock
}

bool File::Status(FileInfo* info) { return impl_->fd >= 0 && Examine(impl_->fd, "", info); }

bool File::SetAttributes(uint32_t attributes) {
  struct stat st;
  if (impl_->fd < 0 || fstat(impl_->fd, &st) != 0) return false;
  const mode_t mode = WithReadOnly(st.st_mode & 07777, attributes);
  if (mode == (st.st_mode & 07777)) return true;
  if (!impl_->pathOnly) return fchmod(impl_->fd, mode) == 0;
  // A descriptor by reference alone takes no fchmod: its entry in /proc
  // leads to the very file it holds, never to a name that could change.
  const std::string self = "/proc/self/fd/" + std::to_string(impl_->fd);
  return chmod(self.c_str(), mode) == 0;
}

bool File::SetTimes(const FileTimes& times) {
  struct timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(times.lastAccess);
  ts[0].tv_nsec = 0;
  ts[1].tv_sec = static_cast<time_t>(times.lastWrite);
  ts[1].tv_nsec = 0;
  return impl_->fd >= 0 && futimens(impl_->fd, ts) == 0;
}

bool File::CopyAccessFrom(File& source) {
  struct stat st;
  if (impl_->fd < 0 || source.impl_->fd < 0 || fstat(source.impl_->fd, &st) != 0) return false;
  // Owner and group first (changing them clears set-id bits): both where the
  // process may (root), else the group alone where it is one of the caller's.
  if (fchown(impl_->fd, st.st_uid, st.st_gid) != 0) {
    const int ignored = fchown(impl_->fd, static_cast<uid_t>(-1), st.st_gid);
    (void)ignored;
  }
  return fchmod(impl_->fd, st.st_mode & 0777) == 0;
}

bool File::IsNamed(const std::string& path) { return impl_->fd >= 0 && !path.empty() && impl_->Named(path); }

RenameResult File::RenameTo(const std::string& path, const std::string& to, bool durable) {
  if (impl_->fd < 0) return RenameResult::Failed;
  std::string from, into;
  if (!impl_->InHeldFolder(path, &from) || !impl_->InHeldFolder(to, &into)) {
    // Another folder: by name, as RenameNoReplace does.
    if (!NameLeadsTo(path, impl_->identity)) return RenameResult::NotThisFile;
    const RenameResult result = durable ? RenameNoReplace(path, to) : RenameNoReplaceUnsynced(path, to);
    if (result == RenameResult::Done || result == RenameResult::NotSynced) impl_->path = to;
    return result;
  }
  if (!impl_->Named(path)) return RenameResult::NotThisFile;
  if (!FileOpAllowed(FileOp::Rename, path, to)) return RenameResult::Failed;
  const int dir = impl_->dir;
#if defined(SYS_renameat2)
  int rc = static_cast<int>(syscall(SYS_renameat2, dir, from.c_str(), dir, into.c_str(), 1u /* RENAME_NOREPLACE */));
#else
  int rc = -1;
  errno = ENOSYS;
#endif
  if (rc != 0) {
    if (errno == EEXIST) return RenameResult::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return RenameResult::Failed;
    // No renaming without replacing here: a hard link fails when the name is
    // taken, then the old name goes; without hard links (FAT), look, then rename.
    if (linkat(dir, from.c_str(), dir, into.c_str(), 0) == 0) {
      if (unlinkat(dir, from.c_str(), 0) != 0) {
        const int saved = errno;
        unlinkat(dir, into.c_str(), 0);
        errno = saved;
        return RenameResult::Failed;
      }
    } else {
      if (errno == EEXIST) return RenameResult::NameTaken;
      if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EXDEV) return RenameResult::Failed;
      struct stat st;
      if (fstatat(dir, into.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return RenameResult::NameTaken;
      if (renameat(dir, from.c_str(), dir, into.c_str()) != 0) return RenameResult::Failed;
    }
  }
  impl_->path = to;
  impl_->name = into;
  if (!durable) return RenameResult::Done;
  if (!FileOpAllowed(FileOp::SyncFolder, impl_->folder)) return RenameResult::NotSynced;
  rc = fsync(dir);
  if (rc != 0 && errno == EBADF) return SyncFolder(impl_->folder) ? RenameResult::Done : RenameResult::NotSynced;
  return rc == 0 || errno == EINVAL ? RenameResult::Done : RenameResult::NotSynced;
}

RemoveResult File::Remove(const std::string& path) {
  if (impl_->fd < 0 || path.empty() || !FileOpAllowed(FileOp::Remove, path)) return RemoveResult::Failed;
  std::string name;
  if (!impl_->InHeldFolder(path, &name)) {
    if (!NameLeadsTo(path, impl_->identity)) return RemoveResult::NotThisFile;
    return unlink(path.c_str()) == 0 ? RemoveResult::Done : RemoveResult::Failed;
  }
  // Looked up last, in the folder that is held: the removal can reach no
  // other folder, whatever happens to the path meanwhile.
  if (!impl_->Named(path)) return RemoveResult::NotThisFile;
  return unlinkat(impl_->dir, name.c_str(), 0) == 0 ? RemoveResult::Done : RemoveResult::Failed;
}

bool File::Lock(bool exclusive, bool wait) {
  if (impl_->fd < 0) return false;
  return TakeLock(impl_->fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB));
}

void File::Unlock() {
  if (impl_->fd >= 0) TakeLock(impl_->fd, LOCK_UN);
}

struct DeviceReader::Impl {
  int fd = -1;  // a duplicate of the file's descriptor, read at offset
  bool fromCache = false;
  uint64_t offset = 0;
  uint64_t askedAhead = 0;  // the device has been asked for everything below this
  std::string path;
};

namespace {
// How far ahead of the reads the device is asked for the next pieces, so that
// it reads while the caller deciphers.
constexpr uint64_t kReadAhead = 16u << 20;

// File systems whose pages a drop request does not send back to a device:
// memory is their device, or they keep a cache of their own (ZFS's ARC, the
// client caches of network file systems and of FUSE servers).
bool KeepsItsOwnCache(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;  // unknown: not claimed
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994UL:  // tmpfs
    case 0x858458f6UL:  // ramfs
    case 0x2fc12fc1UL:  // ZFS
    case 0x6969UL:      // NFS
    case 0xff534d42UL:  // CIFS
    case 0xfe534d42UL:  // SMB2
    case 0x517bUL:      // SMB
    case 0x65735546UL:  // FUSE
    case 0x564cUL:      // NCP
    case 0x01161970UL:  // GFS2
    case 0x7461636fUL:  // OCFS2
    case 0x73757245UL:  // Coda
    case 0x6b414653UL:  // AFS
    case 0x00c36400UL:  // Ceph
    case 0x24051905UL:  // UBIFS
    case 0x01021997UL:  // 9P
      return true;
    default:
      return false;
  }
}
}  // namespace

DeviceReader::DeviceReader() : impl_(new Impl) {}

DeviceReader::~DeviceReader() {
  Close();
  delete impl_;
}

bool DeviceReader::Open(File& file) {
  Close();
  if (file.impl_->fd < 0 || !FileOpAllowed(FileOp::ReadBack, file.impl_->path)) return false;
  const int fd = fcntl(file.impl_->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  // Reading must not stamp a new last-access time over the one that was carried
  // over (allowed only to the file's owner; harmless to miss).
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NOATIME);
  // The pages are clean after the flush: dropped, so the reads below come from
  // the device. A file system that keeps them (tmpfs, some network ones) is
  // still read back, from what it holds.
  impl_->fromCache = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0 || KeepsItsOwnCache(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  impl_->fd = fd;
  impl_->offset = 0;
  impl_->askedAhead = 0;
  impl_->path = file.impl_->path;
  return true;
}

int64_t DeviceReader::Read(void* buffer, size_t size) {
  if (impl_->fd < 0) return -1;
  if (impl_->offset + size + kReadAhead / 2 > impl_->askedAhead) {
    const uint64_t from = std::max(impl_->askedAhead, impl_->offset);
    impl_->askedAhead = impl_->offset + size + kReadAhead;
    posix_fadvise(impl_->fd, static_cast<off_t>(from), static_cast<off_t>(impl_->askedAhead - from),
                  POSIX_FADV_WILLNEED);
  }
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    const size_t want = size - done > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : size - done;
    const ssize_t n = pread(impl_->fd, out + done, want, static_cast<off_t>(impl_->offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  PassFileBytes(FileOp::ReadBack, impl_->path, impl_->offset, static_cast<unsigned char*>(buffer), done);
  impl_->offset += done;
  return static_cast<int64_t>(done);
}

bool DeviceReader::FromCache() const { return impl_->fromCache; }

void DeviceReader::Close() {
  if (impl_->fd >= 0) close(impl_->fd);
  impl_->fd = -1;
  impl_->offset = 0;
  impl_->path.clear();
}

}  // namespace platform
