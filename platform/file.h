// An open file, as the codec, the job engine and the journal use it: held
// without sharing, read and written, flushed, looked at, renamed and removed
// only while its name still leads to it. One implementation per system
// (file_win32.cpp, file_posix.cpp).
//
// Paths are byte strings in the system's code page, joined with PathSeparator().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_info.h"

namespace platform {

// An open file. Closed by Close() or the destructor.
class File {
 public:
  File();
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading and writing without sharing: no other
  // Tavro (and on Windows no other program) can open it while it is held.
  // Only plain files: folders (and on POSIX links, pipes, devices) are refused.
  // With info, what the file is once it is held (as Status gives it). When it
  // fails because another program holds the file (a live wipe of another
  // run, say), *heldElsewhere is set.
  [[nodiscard]] bool OpenExisting(const std::string& path, FileInfo* info = nullptr, bool* heldElsewhere = nullptr);
  // Opens an existing plain file only to look at it and change its attributes
  // (never a link at the end of the path): no data access, no lock, no
  // sharing conflict with a program that holds it.
  [[nodiscard]] bool OpenForAttributes(const std::string& path, FileInfo* info);
  // Opens an existing plain file for reading only, leaving it to others to read
  // too: a file another Tavro (or on Windows any program) holds or writes to
  // cannot be opened. POSIX: a shared lock, and no new last-access time where
  // the process owns the file.
  [[nodiscard]] bool OpenForReading(const std::string& path);
  // Creates a file that must not exist yet, for reading and writing, without
  // sharing: no other program can write, rename or delete it while it is held.
  // Windows: others may open it for reading, so that a DeviceReader can.
  // With `beside`, an open file in the folder of path: POSIX makes it in the
  // folder that file was opened in (held with it), wherever its path leads
  // by now; Windows by name (a folder that holds an open file keeps its name).
  [[nodiscard]] bool CreateNew(const std::string& path, File* beside = nullptr);
  // Opens a file for reading and appending, creating it when missing, shared
  // with other programs (Tavro's journal and its lock): every Write goes to
  // the end of the file in one piece, whoever else appends.
  [[nodiscard]] bool OpenForAppend(const std::string& path);

  bool IsOpen() const;
  // Trades open files (and what each is known by) with other.
  void Swap(File& other) {
    Impl* mine = impl_;
    impl_ = other.impl_;
    other.impl_ = mine;
  }
  // Reads up to size bytes; returns the count read, less than size only at the
  // end of the file (0 there), -1 on error.
  [[nodiscard]] int64_t Read(void* buffer, size_t size);
  // Writes all size bytes or fails.
  [[nodiscard]] bool Write(const void* buffer, size_t size);
  [[nodiscard]] bool Seek(uint64_t offset);
  [[nodiscard]] bool Length(uint64_t* length);
  // Forces written data to the disk.
  [[nodiscard]] bool Flush();
  // Forces the written data to the disk, and of the file's own record only
  // what reading the data back needs (not its times): for an overwrite in
  // place. The test hook sees it as a Flush.
  [[nodiscard]] bool FlushData();
  bool Close();

  // What the open file is now, whatever its name has become meanwhile.
  [[nodiscard]] bool Status(FileInfo* info);
  // Attributes and times of the open file (as SetAttributes and SetTimes do by name).
  [[nodiscard]] bool SetAttributes(uint32_t attributes);
  [[nodiscard]] bool SetTimes(const FileTimes& times);
  // POSIX: gives this file the owner and group of `source` (as far as the
  // process may set them) and its permission bits. Windows: nothing to do.
  [[nodiscard]] bool CopyAccessFrom(File& source);
  // True while the name `path` leads to this very file.
  [[nodiscard]] bool IsNamed(const std::string& path);
  // Renames the open file, never replacing an existing file. `path` is the
  // name it is known by: on POSIX the rename happens only while that name
  // still leads to this very file (NotThisFile otherwise), inside the folder
  // the file was opened in (held open since, so a folder on the way swapped
  // for a link cannot redirect it) when `to` lies in the same folder; on Windows the
  // file is renamed through the handle, and no other program can rename it
  // while it is held. With durable false (POSIX) the new name need not be on
  // the disk yet (Done then says only that it is in place): a SyncFolder of
  // its folder afterwards makes it so, for several renames at once. Windows
  // makes every rename durable.
  RenameResult RenameTo(const std::string& path, const std::string& to, bool durable = true);
  // Removes the name `path` of the open file, only while it still leads to
  // this very file (POSIX: looked up last, inside the held folder). Other
  // hard links stay. The file is gone once it is closed (Windows) or at once
  // (POSIX).
  RemoveResult Remove(const std::string& path);
  // Advisory lock on the whole file, between the programs that ask for one
  // (files opened with OpenForAppend). Without wait, false at once when
  // another holds a lock that conflicts.
  [[nodiscard]] bool Lock(bool exclusive, bool wait);
  void Unlock();

 private:
  friend class DeviceReader;
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
