// The file layer's test hook: sees its durable steps, in order, and can make
// any of them fail or change bytes on their way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Test hook. Sees each of these operations just before it is made, on the
// thread that makes it; when OnFileOp returns false the operation fails as if
// the system had refused it, and nothing is done. `to` is the new name of a
// Rename, else empty. Without a hook (the default) nothing is asked.
enum class FileOp {
  Create,      // CreateNew, OpenForAppend
  Write,       // File::Write
  Flush,       // File::Flush
  Rename,      // RenameNoReplace, RenameReplacing, File::RenameTo
  SyncFolder,  // the folder sync after a rename (Windows: the flush after a rename through the handle)
  Remove,      // RemoveFile, File::Remove
  ReadBack,    // DeviceReader::Open
};
class IFileOpHook {
 public:
  virtual ~IFileOpHook() = default;
  virtual bool OnFileOp(FileOp op, const std::string& path, const std::string& to) = 0;
  // Sees the bytes of a File::Write (op Write) on their way to the disk and
  // those of a DeviceReader::Read (op ReadBack) on their way back, `offset`
  // being where they lie in the file, and may change them: a bad sector, a
  // flipped bit. The caller's own buffer is never changed by a Write.
  virtual void OnFileBytes(FileOp op, const std::string& path, uint64_t offset, unsigned char* bytes, size_t size) {
    (void)op, (void)path, (void)offset, (void)bytes, (void)size;
  }
};
void SetFileOpHook(IFileOpHook* hook);
// Asks the hook (true without one). The implementations call it.
bool FileOpAllowed(FileOp op, const std::string& path, const std::string& to = std::string());
// True when a hook is set: only then do the implementations pass bytes by it.
bool FileBytesHooked();
void PassFileBytes(FileOp op, const std::string& path, uint64_t offset, unsigned char* bytes, size_t size);

}  // namespace platform
