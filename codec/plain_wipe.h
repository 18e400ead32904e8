// The end of a plain file whose output is placed: its removal, or its
// overwrite passes (zeros, then random bytes) and then its removal, and the
// wipes a crash left behind.
//
// A file that gets passes first takes a digit name, so that a
// half-overwritten file never sits under its own name, and the wipe journal
// records it (with what the file was when it was read and the passes it is to
// get) before the rename. The passes begin only once the digit name is on the
// disk: at once with a folder sync of their own, or, deferred, with the next
// sync of the folder that the job makes anyway (the next output placed there,
// or FinishPending). Until its first overwrite the file is judged against what
// was read: a file written to meanwhile gets its name back where it can (and
// its output, which holds what it was, goes); a file moved away meanwhile is
// left as it is; a file linked elsewhere meanwhile only loses its digit name.
// Either way it is no longer a wipe. A file with other hard links is never
// overwritten.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "codec/codec_report.h"
#include "codec/random.h"
#include "codec/wipe_journal.h"
#include "platform/file.h"

class CSourceFile;

class CPlainWipe {
 public:
  // buffer: room bytes of the codec's, for the zero pass.
  CPlainWipe(CCodecReport& report, unsigned char* buffer, size_t room);
  ~CPlainWipe();
  CPlainWipe(const CPlainWipe&) = delete;
  CPlainWipe& operator=(const CPlainWipe&) = delete;

  // The journal wipes are recorded in (null: none is kept; a file then
  // takes its digit name without an entry).
  void SetJournal(CWipeJournal* journal) { journal_ = journal; }
  // Deferred wipes: a file waits, held under its digit name, for the next
  // sync of its folder.
  void SetDeferred(bool on) { deferred_ = on; }

  // The plain file, held since it was read, whose output (outputPath, of
  // that identity) is placed and on the disk: it goes, with the passes asked for.
  void Remove(std::unique_ptr<CSourceFile> plain, const std::string& outputPath, const platform::FileIdentity& output,
              bool zero, bool random);
  // A new name in folder is on the disk (synced: that sync went through): a
  // wipe waiting there goes on.
  void FolderSynced(const std::string& folder, bool synced);
  // A file of another folder is next: a wipe waiting elsewhere gets no sync
  // from it and goes on now.
  void LeavingFor(const std::string& folder);
  // Finishes the wipe left waiting, if any (its folder synced first). True when there was one.
  bool FinishPending();
  // Waiting wipes that failed since the last call (their lines said why):
  // each is a file of the job not done, whichever file was in progress.
  uint32_t TakeFailed() { return std::exchange(failed_, 0); }

  // The start of a job: finishes the wipes a crash left (see
  // CFileCodec::RecoverWipes).
  void Recover(CWipeJournal& journal);

 private:
  uint32_t failed_ = 0;
  struct Waiting;
  enum class Wiped { Done, NotThisFile, Failed };
  enum class Recovery { Finished, Gone, Held, Waiting, Unrecognised, Failed };

  // The plain file loses only its name (no passes, or other names keep it).
  void RemoveName(CSourceFile& plain, bool otherLinks);
  // The journal entry, then the digit name (its folder sync deferred when wipes are).
  platform::RenameResult TakeDigitName(CSourceFile& plain, WipeEntry* entry);
  bool StillToWipe(Waiting& wipe);
  void RunWipe(Waiting& wipe, bool synced);
  Wiped WipeHeld(platform::File& file, const std::string& path, const WipeEntry& entry);
  bool OverwritePass(platform::File& file, const std::string& path, uint64_t length, const unsigned char* bytes,
                     ICodecObserver::Event done);
  const unsigned char* RandomPattern(uint32_t seed, size_t bytes);
  bool LooksWiped(platform::File& file, const WipeEntry& entry);
  Recovery FinishWipe(const WipeEntry& entry, bool folderThere);

  CCodecReport& report_;
  unsigned char* buffer_;
  size_t room_;
  CWipeJournal* journal_ = nullptr;
  bool deferred_ = false;
  std::unique_ptr<Waiting> pending_;
  // The random pass's bytes for one seed, made only as far as a pass has
  // needed them: files wiped under the same seed reuse them.
  std::unique_ptr<unsigned char[]> pattern_;
  CRandom patternRandom_;
  uint32_t patternSeed_ = 0;
  size_t patternBytes_ = 0;
};
