// Reading back what was just written, from the device rather than the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace platform {

// Reads back a file that was just written and flushed, as the device holds it
// rather than as the system's cache remembers it: the proof that an output can
// be read before its source is destroyed. One reader serves many files in turn.
class DeviceReader {
 public:
  DeviceReader();
  ~DeviceReader();
  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

  // Starts at the beginning of `file`, which stays open and must have been
  // flushed. POSIX: the file's cached pages are dropped first
  // (posix_fadvise DONTNEED) and it is read through its own descriptor, without
  // moving its position. Windows: a second handle without buffering on the same
  // file (its name must still lead to it), read in aligned pieces. A file
  // system that keeps its pages anyway (tmpfs; some network file systems) is
  // read back from what it holds.
  [[nodiscard]] bool Open(File& file);
  // After Open: true when the reads may come from a cache rather than the
  // device (the drop request failed; a file system that keeps its own cache or
  // has no device: tmpfs, ramfs, ZFS, network and FUSE file systems; on
  // Windows, the unbuffered open was refused).
  bool FromCache() const;
  // Reads up to size bytes, in order; returns the count read, less than size
  // only at the end of the file (0 there), -1 on error.
  int64_t Read(void* buffer, size_t size);
  void Close();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
