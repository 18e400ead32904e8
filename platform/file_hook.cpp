// The test hook of the file layer, the same on every system.
#include <atomic>

#include "platform/file.h"
#include "platform/file_hook.h"

namespace platform {

namespace {
// The single hook for the whole process, shared across threads; null means every operation is
// allowed and no bytes are passed.
std::atomic<IFileOpHook*> fileOpHook{nullptr};
}  // namespace

void SetFileOpHook(IFileOpHook* hook) { fileOpHook.store(hook); }

bool FileOpAllowed(FileOp op, const std::string& path, const std::string& to) {
  IFileOpHook* hook = fileOpHook.load(std::memory_order_acquire);
  // Asks whichever hook is set at the moment of the load; without one the answer is true.
  return hook == nullptr || hook->OnFileOp(op, path, to);
}

bool FileBytesHooked() { return fileOpHook.load(std::memory_order_acquire) != nullptr; }

void PassFileBytes(FileOp op, const std::string& path, uint64_t offset, unsigned char* bytes, size_t size) {
  IFileOpHook* hook = fileOpHook.load(std::memory_order_acquire);
  // Zero-length runs are skipped, so a read at end of file reaches no hook.
  if (hook && size > 0) hook->OnFileBytes(op, path, offset, bytes, size);
}

}  // namespace platform
