// Folder listings on Linux and other POSIX systems: symbolic links are left
// out (a walk never follows one), and a folder is opened only when it is the
// one the walk listed, never through a link.
#include "platform/directory_list.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_detail_posix.h"

namespace platform {

using namespace detail;

struct DirectoryList::Impl {
  DIR* dir = nullptr;
  bool incomplete = false;
};

DirectoryList::DirectoryList() : impl_(new Impl) {}

DirectoryList::~DirectoryList() {
  Close();
  delete impl_;
}

bool DirectoryList::Open(const std::string& folder, const FileIdentity& expected) {
  Close();
  impl_->incomplete = false;
  // Never through a link, even one that took the folder's place since it was
  // listed; with a known identity, only the folder the walk listed.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (expected.Known() && (fstat(fd, &st) != 0 || IdentityFromStat(st) != expected)) {
    close(fd);
    return false;
  }
  impl_->dir = fdopendir(fd);
  if (!impl_->dir) {
    close(fd);
    return false;
  }
  return true;
}

bool DirectoryList::Next(DirEntry* entry) {
  if (!impl_->dir) return false;
  for (;;) {
    errno = 0;
    const struct dirent* d = readdir(impl_->dir);
    if (!d) {
      if (errno != 0) impl_->incomplete = true;
      return false;
    }
    // Looked at inside the open folder, whatever its path leads to by now; a
    // path past the system's length limit is still examined.
    if (!Examine(dirfd(impl_->dir), d->d_name, &entry->info)) {
      if (errno != ENOENT) impl_->incomplete = true;  // not just vanished meanwhile
      continue;
    }
    if (entry->info.isLink) continue;  // links are not followed
    entry->name = d->d_name;
    return true;
  }
}

void DirectoryList::Close() {
  if (impl_->dir) closedir(impl_->dir);
  impl_->dir = nullptr;
}

bool DirectoryList::Incomplete() const { return impl_->incomplete; }

}  // namespace platform
