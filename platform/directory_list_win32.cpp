// Folder listings on Windows: links, junctions and the other reparse points
// that stand for another place are left out, so a walk never follows one.
#include "platform/directory_list.h"

#include <windows.h>

#include <string>

#include "platform/file_detail_win32.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace platform {

using namespace detail;

struct DirectoryList::Impl {
  std::string folder;  // with its trailing separator
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA pending;
  bool hasPending = false;
  bool incomplete = false;
  bool empty = false;  // opened, and found to hold nothing
};

DirectoryList::DirectoryList() : impl_(new Impl) {}

DirectoryList::~DirectoryList() {
  Close();
  delete impl_;
}

bool DirectoryList::Open(const std::string& folder, const FileIdentity& expected) {
  Close();
  FileIdentity now;
  if (expected.Known() && (!IdentityOf(folder, &now) || now != expected)) return false;
  std::string pattern = folder;
  if (!pattern.empty() && FindLastSeparator(pattern) != pattern.size() - 1) pattern += '\\';
  impl_->folder = pattern;
  pattern += '*';
  impl_->incomplete = false;
  impl_->empty = false;
  impl_->find = FindFirstFileA(pattern.c_str(), &impl_->pending);
  if (impl_->find == INVALID_HANDLE_VALUE) {
    // A drive root has no "." entry: nothing at all is found in an empty one.
    impl_->empty = GetLastError() == ERROR_FILE_NOT_FOUND;
    return impl_->empty;
  }
  impl_->hasPending = true;
  return true;
}

bool DirectoryList::Next(DirEntry* entry) {
  if (impl_->find == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (!impl_->hasPending && !FindNextFileA(impl_->find, &impl_->pending)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) impl_->incomplete = true;
      return false;
    }
    impl_->hasPending = false;
    entry->name = impl_->pending.cFileName;
    entry->info = InfoFromFindData(impl_->pending);
    if (entry->info.isLink) continue;  // links are not followed
    // The listing does not say which file an entry is: asked by name (without
    // opening it for reading or writing), so that a folder or file whose name
    // leads elsewhere by the time it is entered or opened is seen.
    if (entry->name != "." && entry->name != "..") {
      (void)IdentityOf(impl_->folder + entry->name,
                       &entry->info.identity);  // unknown stays unknown: checked on opening
    }
    return true;
  }
}

void DirectoryList::Close() {
  if (impl_->find != INVALID_HANDLE_VALUE) FindClose(impl_->find);
  impl_->find = INVALID_HANDLE_VALUE;
  impl_->hasPending = false;
  impl_->empty = false;
}

bool DirectoryList::Incomplete() const { return impl_->incomplete; }

}  // namespace platform
