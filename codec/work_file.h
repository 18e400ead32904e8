// An output on its way: written under a work name ("~tavro-XXXXXXXX.tmp") in
// its final folder, held without sharing, and given its final name by a rename
// that never replaces a file. Unless it was placed, it is removed (through its
// handle) when this goes away: undo is the default, keeping the explicit step.
#pragma once

#include <string>

#include "platform/file.h"

// True for the codec's work names "~tavro-" + 8 hex digits + ".tmp". Such a
// file is only ever left behind by a crash; it is never a job's target.
bool IsWorkFileName(const std::string& name);

class CWorkFile {
 public:
  CWorkFile() = default;
  ~CWorkFile() { Discard(); }
  CWorkFile(const CWorkFile&) = delete;
  CWorkFile& operator=(const CWorkFile&) = delete;

  // A new file under a fresh work name in folder, which holds the open file
  // `beside`: made in the folder that file was opened in, whatever the
  // folder's path leads to by now.
  bool Create(const std::string& folder, platform::File* beside);
  // Gives the finished output its final name, never replacing a file.
  platform::RenameResult Place(const std::string& to);
  // Placed and checked: let go of, its identity kept for RemoveOutput.
  platform::FileIdentity Settle();
  // Removes the file unless it was placed.
  void Discard();

  platform::File file;

 private:
  std::string path_;  // its work name while it has one
};

// A placed output must go again (its source changed meanwhile, or could not
// be removed): only while its name still leads to the file that was placed.
void RemoveOutput(const std::string& path, const platform::FileIdentity& identity);

// True for a rename that put the file in place (its name maybe not yet on the disk).
inline bool Placed(platform::RenameResult result) {
  return result == platform::RenameResult::Done || result == platform::RenameResult::NotSynced;
}
