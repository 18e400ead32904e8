// The wipe journal: a record, in the program's data folder, of plain files
// that were renamed to digits for their overwrite passes and are not deleted
// yet. An entry is on disk before the rename, so a crash or a power cut
// during the passes leaves an entry behind, and the next job finishes that
// wipe instead of taking the half-overwritten file for a new plain file.
//
// The file "wipes.txt" is written by appending only: one line per entry
// ("+"), written and flushed before the rename, and one line when the wipe is
// over ("-"), not flushed (an entry whose file is gone is dropped later
// anyway). Each line carries a check value; a line that does not read back is
// damaged and is dropped. The journal is rewritten without its finished
// entries (a new file renamed over it) by a run that holds it alone: at the
// start or the end of a job, and during a job whenever enough finished lines
// have gathered and no other run is about, so that it stays small. An entry
// is dropped only once the folder its file was removed from is synced.
//
// Several runs may use it at once (two `tavro` jobs, two windows). Each holds
// a lock on "wipes.lock" for the length of its job: shared, except while it
// starts or ends a job (or tidies the journal) with no other run about, when
// it holds it alone and may drop entries and rewrite the file. A run holds
// the files of its own wipes from their opening to their deletion, so another
// run can tell a live wipe (its file is held) from an interrupted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"

struct WipeEntry {
  std::string folder;  // the file's folder, as the codec named it
  std::string name;    // its digit name
  platform::FileIdentity identity;
  uint64_t size = 0;       // as the file was read
  int64_t writeStamp = 0;  // its last write as it was read (0: not recorded); the passes change it
  bool zero = true;        // the passes asked for
  bool random = true;
  uint32_t seed = 0;  // of the random pass's bytes (0: not recorded)
  std::string Path() const;
};

class CWipeJournal {
 public:
  static constexpr const char* kFileName = "wipes.txt";
  static constexpr const char* kLockName = "wipes.lock";
  static constexpr const char* kFreshName = "wipes.new";  // the rewritten journal, before it replaces the old one
  // A journal holds a line per wipe that is not over and is tidied as it
  // grows: a file larger than this was not written by this program (or is
  // damaged). It is neither read nor written over.
  static constexpr uint64_t kMaxSize = 1ull << 30;
  // Finished lines gathered before a job tries to tidy the journal.
  static constexpr uint64_t kTidyAfter = 1u << 20;

  // Why Open failed: a text key that says what is wrong and what to do.
  static constexpr const char* kCannotOpen = "error_wipe_journal_open";
  static constexpr const char* kTooLarge = "error_wipe_journal_large";
  static constexpr const char* kLockedOut = "error_wipe_journal_locked";

  CWipeJournal() = default;
  ~CWipeJournal();
  CWipeJournal(const CWipeJournal&) = delete;
  CWipeJournal& operator=(const CWipeJournal&) = delete;

  // Opens the journal in folder (both created when missing) for one job.
  // Takes the lock alone when no other run holds it (Alone() is then true
  // until Share()), else shares it, waiting up to waitMs for a run that holds
  // it alone. False when the journal cannot be used; Trouble() says why.
  bool Open(const std::string& folder, int waitMs = 30000);
  bool IsOpen() const { return file_.IsOpen(); }
  bool Alone() const { return alone_; }
  // The text key of the reason the last Open failed (nullptr after a success).
  const char* Trouble() const { return trouble_; }
  // The journal file's path (for log lines); set by Open even when it fails.
  const std::string& Path() const { return path_; }

  // Entries whose wipe has not been seen to end, oldest first. Lines that do
  // not read back are counted in *damaged (when given) and left out.
  std::vector<WipeEntry> Pending(size_t* damaged);
  // Writes the entry's line and flushes it (and, once per job, the folder):
  // on the disk when it returns true.
  bool Record(const WipeEntry& entry);
  // The entry's wipe is over (its file is deleted, or the rename never
  // happened, or an alone run found it gone): one line, not flushed. May
  // tidy the journal when it has grown and no other run is about.
  void Finish(const WipeEntry& entry);
  // True when a pending entry names the file: the same digit name, and the
  // same identity or the same path (an entry whose file could not be
  // recognised keeps its path out of every walk). For an all-digit name,
  // lines other runs appended meanwhile are read first. The journal's own
  // files count as named too.
  bool Names(const std::string& path, const platform::FileIdentity& identity);
  // Only while alone: rewrites the journal with the pending entries alone,
  // once the folders of the finished ones are synced (an entry whose folder
  // cannot be synced is kept).
  bool Compact();
  // Stops holding the lock alone: other runs may start their jobs.
  void Share();
  // The end of the job: compacts when no other run holds the lock, closes.
  void Close();
  // For tests: how many finished bytes gather before a job tidies (kTidyAfter).
  void SetTidyAfter(uint64_t bytes) { tidyAfter_ = bytes; }

 private:
  struct Item {
    std::string key;  // the text that identifies the entry in the lines
    WipeEntry entry;
  };
  using Items = std::list<Item>;

  bool LockShared(int waitMs);
  // After the lock was let go and taken again: another run may have rewritten
  // the journal meanwhile (a new file under the name). Then that file is
  // opened and read from its start. False when it cannot be used.
  bool Reattach();
  // Reads the lines appended since the last look.
  void Refresh();
  void ReadLine(const std::string& line);
  void Forget();  // what was read of the file, before it is read anew
  bool AppendLine(char kind, const WipeEntry& entry, bool flush);
  // During a job: takes the lock alone if no other run is about, compacts, shares it again.
  void Tidy();

  platform::File lock_;
  platform::File file_;
  std::string folder_;
  std::string path_;
  const char* trouble_ = nullptr;
  bool alone_ = false;
  bool folderSynced_ = false;
  uint64_t readTo_ = 0;    // bytes of whole lines read so far (and of an overlong one skipped)
  bool overlong_ = false;  // readTo_ is inside a line longer than any written here: skipped to its end
  uint64_t appended_ = 0;  // bytes this run appended since the journal was last tidied (or tried)
  uint64_t tidyAfter_ = kTidyAfter;
  bool tooLarge_ = false;  // more was appended than a journal ever holds: not read, never rewritten
  size_t damaged_ = 0;
  Items pending_;
  std::unordered_multimap<std::string, Items::iterator> byKey_;
  std::unordered_multimap<std::string, Items::iterator> byName_;
  // Entries seen finished since the journal was last rewritten: dropped only
  // once their folders are synced.
  std::vector<WipeEntry> finished_;
};

// The parts of a line, for tests and the journal itself: the text of an entry
// ("+" or "-" and the entry, with its check value, no line feed), and its reading
// (false for a damaged line). Lines of the older form, without the write
// time, passes and seed, are read too (both passes, nothing else recorded).
std::string WipeJournalLine(char kind, const WipeEntry& entry);
bool ReadWipeJournalLine(const std::string& line, char* kind, WipeEntry* entry);
