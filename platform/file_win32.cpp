// Files on Windows, through the ANSI calls (paths are in the ANSI code page).
//
// - "Without sharing" is a share mode of 0: no other program can open the file
//   while it is held, nor rename or delete it. A new file may be opened by
//   others for reading only (and so with full sharing). An open file is renamed and
//   deleted through its handle (SetFileInformationByHandle), so it is held
//   from its opening to its deletion.
// - Times are carried in whole seconds since 1970 UTC; a FILETIME is cut to its
//   second, so a time read, set and read again comes back unchanged.
// - A DeviceReader reads through a second handle without buffering (whole
//   sectors, aligned memory), so what it gets comes from the device.
// - Both '\' and '/' count as separators when a path is split (the system
//   accepts both); a trail byte 0x5C of a double-byte character does not.
#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_reader.h"
#include "platform/file_detail_win32.h"
#include "platform/file_hook.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace platform {

using namespace detail;

struct File::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::string path;  // the name it was opened by, or renamed to
};

File::File() : impl_(new Impl) {}

File::~File() {
  Close();
  delete impl_;
}

namespace {

HANDLE OpenPlain(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  if (path.empty()) return INVALID_HANDLE_VALUE;
  const HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name such as CON or NUL
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

// Held files may be renamed and deleted through their handle.
constexpr DWORD kHeldAccess = GENERIC_READ | GENERIC_WRITE | DELETE;

bool File::OpenExisting(const std::string& path, FileInfo* info, bool* heldElsewhere) {
  Close();
  if (heldElsewhere) *heldElsewhere = false;
  impl_->h = OpenPlain(path, kHeldAccess, 0, OPEN_EXISTING);
  if (impl_->h == INVALID_HANDLE_VALUE) {
    if (heldElsewhere) *heldElsewhere = GetLastError() == ERROR_SHARING_VIOLATION;
    return false;
  }
  impl_->path = path;
  if (info && !Status(info)) {
    Close();
    return false;
  }
  return true;
}

bool File::OpenForAttributes(const std::string& path, FileInfo* info) {
  Close();
  if (path.empty() || HasWildcard(path)) return false;
  // Attribute access alone takes part in no sharing: a program that holds
  // the file keeps it, and this one can still be opened beside a holder.
  const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  impl_->h = h;
  impl_->path = path;
  if (GetFileType(h) != FILE_TYPE_DISK || !Status(info) || info->isDirectory ||
      (info->attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    Close();
    return false;
  }
  return true;
}

bool File::OpenForReading(const std::string& path) {
  Close();
  impl_->h = OpenPlain(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  impl_->path = path;
  return true;
}

bool File::CreateNew(const std::string& path, File* /*beside*/) {
  Close();
  if (!FileOpAllowed(FileOp::Create, path)) return false;
  // Others may only read it (with full sharing, since it is held for writing
  // and deletion): a DeviceReader needs a handle of its own.
  impl_->h = OpenPlain(path, kHeldAccess, FILE_SHARE_READ, CREATE_NEW);
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  impl_->path = path;
  return true;
}

bool File::OpenForAppend(const std::string& path) {
  Close();
  if (!FileOpAllowed(FileOp::Create, path)) return false;
  // Append access without write access: every write lands at the end.
  impl_->h = OpenPlain(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       OPEN_ALWAYS);
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  impl_->path = path;
  return true;
}

bool File::IsOpen() const { return impl_->h != INVALID_HANDLE_VALUE; }

int64_t File::Read(void* buffer, size_t size) {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    const DWORD want = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done);
    DWORD got = 0;
    if (!ReadFile(impl_->h, out + done, want, &got, nullptr)) return -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

bool File::Write(const void* buffer, size_t size) {
  if (impl_->h == INVALID_HANDLE_VALUE || !FileOpAllowed(FileOp::Write, impl_->path)) return false;
  size_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  std::vector<char> hooked;  // the bytes as the test hook passes them on
  if (FileBytesHooked()) {
    LARGE_INTEGER zero, at;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(impl_->h, zero, &at, FILE_CURRENT)) at.QuadPart = 0;
    hooked.assign(in, in + size);
    PassFileBytes(FileOp::Write, impl_->path, static_cast<uint64_t>(at.QuadPart),
                  reinterpret_cast<unsigned char*>(hooked.data()), size);
    in = hooked.data();
  }
  while (done < size) {
    const DWORD want = size - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size - done);
    DWORD put = 0;
    if (!WriteFile(impl_->h, in + done, want, &put, nullptr) || put == 0) return false;
    done += put;
  }
  return true;
}

bool File::Seek(uint64_t offset) {
  if (impl_->h == INVALID_HANDLE_VALUE || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(impl_->h, to, nullptr, FILE_BEGIN) != 0;
}

bool File::Length(uint64_t* length) {
  LARGE_INTEGER size;
  if (impl_->h == INVALID_HANDLE_VALUE || !GetFileSizeEx(impl_->h, &size)) return false;
  *length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool File::Flush() {
  return impl_->h != INVALID_HANDLE_VALUE && FileOpAllowed(FileOp::Flush, impl_->path) &&
         FlushFileBuffers(impl_->h) != 0;
}

// Windows has no lighter flush: the whole file's buffers go to the disk.
bool File::FlushData() { return Flush(); }

bool File::Close() {
  if (impl_->h == INVALID_HANDLE_VALUE) return true;
  const HANDLE h = impl_->h;
  impl_->h = INVALID_HANDLE_VALUE;
  impl_->path.clear();
  return CloseHandle(h) != 0;
}

bool File::Status(FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION bh;
  if (impl_->h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(impl_->h, &bh)) return false;
  *info = FileInfo();
  info->attributes = bh.dwFileAttributes;
  info->isDirectory = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->size = info->isDirectory ? 0 : ((static_cast<uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow);
  info->times.creation = SecondsFromFileTime(bh.ftCreationTime);
  info->times.lastAccess = SecondsFromFileTime(bh.ftLastAccessTime);
  info->times.lastWrite = SecondsFromFileTime(bh.ftLastWriteTime);
  info->identity = IdentityFromHandleInfo(bh);
  info->links = bh.nNumberOfLinks;
  info->writeStamp = static_cast<int64_t>((static_cast<uint64_t>(bh.ftLastWriteTime.dwHighDateTime) << 32) |
                                          bh.ftLastWriteTime.dwLowDateTime);
  return true;
}

bool File::SetAttributes(uint32_t attributes) {
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic = {};  // times of zero are left as they are
  basic.FileAttributes =
      attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(impl_->h, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool File::SetTimes(const FileTimes& times) {
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  const FILETIME creation = FileTimeFromSeconds(times.creation);
  const FILETIME access = FileTimeFromSeconds(times.lastAccess);
  const FILETIME write = FileTimeFromSeconds(times.lastWrite);
  return SetFileTime(impl_->h, times.creation != 0 ? &creation : nullptr, &access, &write) != 0;
}

bool File::CopyAccessFrom(File&) { return impl_->h != INVALID_HANDLE_VALUE; }

bool File::IsNamed(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION held;
  FileIdentity named;
  return impl_->h != INVALID_HANDLE_VALUE && IdentityOf(path, &named) && GetFileInformationByHandle(impl_->h, &held) &&
         IdentityFromHandleInfo(held) == named;
}

RenameResult File::RenameTo(const std::string& path, const std::string& to, bool /*durable*/) {
  if (impl_->h == INVALID_HANDLE_VALUE || to.empty() || !FileOpAllowed(FileOp::Rename, path, to)) {
    return RenameResult::Failed;
  }
  // The handle holds the file without sharing: no other program can have
  // renamed it, so the name it is known by still leads to it.
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(to.c_str(), MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) return RenameResult::Failed;
  const int wide = MultiByteToWideChar(CP_ACP, 0, full, -1, nullptr, 0);
  if (wide <= 0) return RenameResult::Failed;
  const size_t bytes = sizeof(FILE_RENAME_INFO) + static_cast<size_t>(wide) * sizeof(WCHAR);
  std::string buffer(bytes, '\0');
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(&buffer[0]);
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>((wide - 1) * sizeof(WCHAR));
  MultiByteToWideChar(CP_ACP, 0, full, -1, info->FileName, wide);
  if (!SetFileInformationByHandle(impl_->h, FileRenameInfo, info, static_cast<DWORD>(bytes))) {
    return IsNameTaken(GetLastError()) ? RenameResult::NameTaken : RenameResult::Failed;
  }
  impl_->path = to;
  // The flush writes the file's records, its new name among them, to the disk;
  // always, as no later folder sync could do it here.
  if (!FileOpAllowed(FileOp::SyncFolder, FolderPart(to)) || !FlushFileBuffers(impl_->h)) return RenameResult::NotSynced;
  return RenameResult::Done;
}

RemoveResult File::Remove(const std::string& path) {
  if (impl_->h == INVALID_HANDLE_VALUE || path.empty() || !FileOpAllowed(FileOp::Remove, path)) {
    return RemoveResult::Failed;
  }
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;  // gone when the handle is closed
  return SetFileInformationByHandle(impl_->h, FileDispositionInfo, &disposition, sizeof disposition)
             ? RemoveResult::Done
             : RemoveResult::Failed;
}

bool File::Lock(bool exclusive, bool wait) {
  if (impl_->h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at = {};
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(impl_->h, flags, 0, 1, 0, &at) != 0;
}

void File::Unlock() {
  if (impl_->h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at = {};
  UnlockFileEx(impl_->h, 0, 1, 0, &at);
}

// Unbuffered reads go to the device in whole sectors, into memory aligned to
// them: pieces of this size (a multiple of every sector size in use) into a
// buffer from VirtualAlloc (aligned to 64 KiB).
constexpr DWORD kDevicePiece = 1u << 20;

struct DeviceReader::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  unsigned char* piece = nullptr;  // allocated once, kept until the reader goes
  DWORD held = 0;                  // bytes of the current piece
  DWORD used = 0;                  // of which handed out already
  uint64_t offset = 0;             // of the current piece in the file
  bool ended = false;
  bool fromCache = false;  // the unbuffered open was refused
  std::string path;
};

DeviceReader::DeviceReader() : impl_(new Impl) {}

DeviceReader::~DeviceReader() {
  Close();
  if (impl_->piece) VirtualFree(impl_->piece, 0, MEM_RELEASE);
  delete impl_;
}

bool DeviceReader::Open(File& file) {
  Close();
  const std::string& path = file.impl_->path;
  if (file.impl_->h == INVALID_HANDLE_VALUE || !FileOpAllowed(FileOp::ReadBack, path)) return false;
  if (!impl_->piece) {
    impl_->piece =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, kDevicePiece, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!impl_->piece) return false;
  }
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A file system that cannot read without buffering (some network ones) is
  // still read back, from what it gives.
  bool cached = false;
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
    h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    cached = true;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  // The name must lead to the very file that is held.
  BY_HANDLE_FILE_INFORMATION mine, held;
  if (!GetFileInformationByHandle(h, &mine) || !GetFileInformationByHandle(file.impl_->h, &held) ||
      IdentityFromHandleInfo(mine) != IdentityFromHandleInfo(held)) {
    CloseHandle(h);
    return false;
  }
  impl_->h = h;
  impl_->held = impl_->used = 0;
  impl_->offset = 0;
  impl_->ended = false;
  impl_->fromCache = cached;
  impl_->path = path;
  return true;
}

bool DeviceReader::FromCache() const { return impl_->fromCache; }

int64_t DeviceReader::Read(void* buffer, size_t size) {
  if (impl_->h == INVALID_HANDLE_VALUE) return -1;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (impl_->used == impl_->held) {
      if (impl_->ended) break;
      impl_->offset += impl_->held;
      impl_->held = impl_->used = 0;
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(impl_->offset);
      DWORD got = 0;
      if (!SetFilePointerEx(impl_->h, at, nullptr, FILE_BEGIN) ||
          !ReadFile(impl_->h, impl_->piece, kDevicePiece, &got, nullptr)) {
        return -1;
      }
      PassFileBytes(FileOp::ReadBack, impl_->path, impl_->offset, impl_->piece, got);
      impl_->held = got;
      if (got < kDevicePiece) impl_->ended = true;
      if (got == 0) break;
    }
    const size_t take = std::min<size_t>(size - done, impl_->held - impl_->used);
    std::memcpy(out + done, impl_->piece + impl_->used, take);
    impl_->used += static_cast<DWORD>(take);
    done += take;
  }
  return static_cast<int64_t>(done);
}

void DeviceReader::Close() {
  if (impl_->h != INVALID_HANDLE_VALUE) CloseHandle(impl_->h);
  impl_->h = INVALID_HANDLE_VALUE;
  impl_->held = impl_->used = 0;
  impl_->offset = 0;
  impl_->ended = false;
  impl_->path.clear();
}

}  // namespace platform
