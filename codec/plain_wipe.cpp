#include "codec/plain_wipe.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codec/source_file.h"
#include "codec/work_file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/system.h"
#include "text/text_table.h"

using platform::File;
using platform::Printable;

namespace {

// A list for a log line: the first few, then how many more.
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < 3; ++i) text += (i ? "; " : "") + Printable(items[i]);
  if (items.size() > 3) text += "; ... (+" + std::to_string(items.size() - 3) + ")";
  return text;
}

}  // namespace

// A plain file under its digit name, held, recorded in the journal, on its
// way to its passes (deferred: waiting for the sync of its folder), with
// what it was when it was read and where its output is.
struct CPlainWipe::Waiting {
  std::unique_ptr<CSourceFile> file;  // known by its digit name
  std::string plainPath;              // its own name
  WipeEntry entry;                    // its size and write time as read, its passes
  std::string outputPath;             // its output, placed
  platform::FileIdentity output;
};

CPlainWipe::CPlainWipe(CCodecReport& report, unsigned char* buffer, size_t room)
    : report_(report), buffer_(buffer), room_(room) {}

CPlainWipe::~CPlainWipe() = default;

void CPlainWipe::Remove(std::unique_ptr<CSourceFile> plain, const std::string& outputPath,
                        const platform::FileIdentity& output, bool zero, bool random) {
  const std::string plainPath = plain->Path();
  const platform::FileInfo& opened = plain->Opened();
  // Judged against what was read, not against what the file is now: a wipe
  // that waited for this file's folder sync may have taken long.
  platform::FileInfo now;
  if (!plain->Held().Status(&now)) {
    report_.Report(Error, "error_encryption_remove", nullptr, plainPath);
    return;
  }
  if (now.size != opened.size || now.writeStamp != opened.writeStamp) {
    RemoveOutput(outputPath, output);
    report_.Report(Error, "error_file_changed", nullptr, plainPath);
    return;
  }
  // Overwriting a file with other hard links would destroy what they lead to.
  if (now.links > 1 || (!zero && !random)) {
    RemoveName(*plain, now.links > 1);
    return;
  }
  // Away from its own name first. The journal has the new name on the disk
  // before the rename, with what the file was when it was read and its passes.
  std::unique_ptr<Waiting> wipe(new Waiting);
  WipeEntry& entry = wipe->entry;
  entry.folder = platform::FolderOf(plainPath);
  entry.identity = opened.identity;
  entry.size = opened.size;
  entry.writeStamp = opened.writeStamp;
  entry.zero = zero;
  entry.random = random;
  const platform::RenameResult renamed = TakeDigitName(*plain, &entry);
  if (!Placed(renamed)) return;
  wipe->file = std::move(plain);
  wipe->plainPath = plainPath;
  wipe->outputPath = outputPath;
  wipe->output = output;
  // A change or a new link that came just before the rename shows now.
  if (!StillToWipe(*wipe)) return;
  if (deferred_) {
    // Held as it is until the next sync of this folder puts the digit name on the disk.
    pending_ = std::move(wipe);
    return;
  }
  RunWipe(*wipe, renamed == platform::RenameResult::Done);
}

void CPlainWipe::RemoveName(CSourceFile& plain, bool otherLinks) {
  const std::string& path = plain.Path();
  switch (plain.Held().Remove(path)) {
    case platform::RemoveResult::Done:
      if (otherLinks) {
        plain.RestoreAttributes();  // the other names keep the file, and its attribute
      } else {
        plain.Forget();
      }
      plain.Close();
      if (otherLinks) report_.Report(Message, "message_other_links", nullptr, path);
      return;
    case platform::RemoveResult::NotThisFile:
      report_.Report(Error, "error_file_replaced", nullptr, path);
      return;
    case platform::RemoveResult::Failed:
      report_.Report(Error, "error_encryption_remove", nullptr, path);
      return;
  }
}

platform::RenameResult CPlainWipe::TakeDigitName(CSourceFile& plain, WipeEntry* entry) {
  const std::string plainPath = plain.Path();
  const uint32_t seconds = static_cast<uint32_t>(platform::NowSeconds());
  entry->seed = seconds != 0 ? seconds : 1;
  SeedRandom(entry->seed);
  const size_t digitCount = platform::NameOf(plainPath).size();
  platform::RenameResult renamed = platform::RenameResult::NameTaken;
  for (int attempt = 0; attempt < 100 && renamed == platform::RenameResult::NameTaken; ++attempt) {
    std::string digits(digitCount, '0');
    for (char& c : digits) c = static_cast<char>('0' + NextRandom() % 10);
    const std::string digitPath = platform::JoinPath(entry->folder, digits);
    if (platform::LookupPath(digitPath, nullptr)) continue;  // taken: the journal names no file but ours
    entry->name = digits;
    if (journal_ && !journal_->Record(*entry)) {
      report_.Report(Error, "error_wipe_journal", nullptr, plainPath);
      return platform::RenameResult::Failed;
    }
    renamed = plain.RenameTo(digitPath, !deferred_);
    if (journal_ && !Placed(renamed)) journal_->Finish(*entry);  // the rename never happened
  }
  if (renamed == platform::RenameResult::NotThisFile) {
    report_.Report(Error, "error_file_replaced", nullptr, plainPath);
  } else if (!Placed(renamed)) {
    report_.Report(Error, "error_encryption_remove", nullptr, plainPath);
  }
  return renamed;
}

void CPlainWipe::FolderSynced(const std::string& folder, bool synced) {
  if (!pending_ || pending_->entry.folder != folder) return;
  const std::unique_ptr<Waiting> wipe = std::move(pending_);
  const CCodecReport::Outcome outcome = report_.outcome;  // the file in progress keeps its own
  report_.outcome = CCodecReport::Outcome::Done;
  RunWipe(*wipe, synced);
  if (report_.outcome == CCodecReport::Outcome::Failed) ++failed_;
  report_.outcome = outcome;
}

void CPlainWipe::LeavingFor(const std::string& folder) {
  if (pending_ && pending_->entry.folder != folder) FinishPending();
}

bool CPlainWipe::FinishPending() {
  if (!pending_) return false;
  FolderSynced(pending_->entry.folder, false);
  return true;
}

bool CPlainWipe::StillToWipe(Waiting& wipe) {
  File& file = wipe.file->Held();
  const std::string& path = wipe.file->Path();
  platform::FileInfo now;
  if (!file.Status(&now)) {
    report_.Report(Error, "error_encryption_remove", nullptr, path);
    return false;  // kept whole; its entry stays for the next run
  }
  if (!file.IsNamed(path)) {
    // Moved away, or its name taken, by another program: the passes are for
    // the file under its digit name only. Left as it is, no longer a wipe.
    if (journal_) journal_->Finish(wipe.entry);
    report_.Report(Error, "error_file_replaced", nullptr, path);
    return false;
  }
  if (now.size != wipe.entry.size || now.writeStamp != wipe.entry.writeStamp) {
    // Written to since it was read (a program that ignores the lock): what
    // was written is in no output. It goes back to its name as it is now,
    // and its output, which holds what it was, goes. Where its name is taken
    // meanwhile it stays under its digit name, no longer a wipe.
    wipe.file->RenameTo(wipe.plainPath);
    if (journal_) journal_->Finish(wipe.entry);
    RemoveOutput(wipe.outputPath, wipe.output);
    report_.Report(Error, "error_file_changed", nullptr, wipe.file->Path());
    return false;
  }
  if (now.links > 1) {
    // Linked elsewhere since it was read (a backup, a snapshot tool): the
    // other names keep the contents, only the digit name goes.
    if (file.Remove(path) != platform::RemoveResult::Done) {
      report_.Report(Error, "error_encryption_remove", nullptr, path);
      return false;
    }
    wipe.file->RestoreAttributes();
    wipe.file->Close();
    if (journal_) journal_->Finish(wipe.entry);
    report_.Report(Message, "message_other_links", nullptr, wipe.plainPath);
    return false;
  }
  return true;
}

void CPlainWipe::RunWipe(Waiting& wipe, bool synced) {
  if (!synced && !platform::SyncFolder(wipe.entry.folder)) {
    // The digit name may not survive a power cut, which would bring back an
    // overwritten file under its own name: kept whole, its entry stays, and
    // the next job finishes the wipe.
    report_.Report(Error, "error_folder_sync", nullptr, wipe.file->Path());
    return;
  }
  if (!StillToWipe(wipe)) return;
  report_.Notify(ICodecObserver::PlainRenamed, wipe.file->Path(), &wipe.file->Held());
  if (WipeHeld(wipe.file->Held(), wipe.file->Path(), wipe.entry) == Wiped::Done) {
    wipe.file->Forget();
    if (journal_) journal_->Finish(wipe.entry);
  }
}

CPlainWipe::Wiped CPlainWipe::WipeHeld(File& file, const std::string& path, const WipeEntry& entry) {
  const uint64_t length = entry.size;
  // Only as many bytes as the file takes are made: a small file needs no full buffer.
  const size_t span = length < room_ ? static_cast<size_t>(length) : room_;
  bool ok = true;
  if (entry.zero) {
    std::memset(buffer_, 0, span);
    ok = OverwritePass(file, path, length, buffer_, ICodecObserver::ZeroPassDone);
  }
  if (ok && entry.random) {
    ok = OverwritePass(file, path, length, RandomPattern(entry.seed, span), ICodecObserver::RandomPassDone);
  }
  if (!ok) {
    report_.Report(Error, "error_encryption_remove", nullptr, path);
    return Wiped::Failed;
  }
  switch (file.Remove(path)) {
    case platform::RemoveResult::Done:
      file.Close();
      return Wiped::Done;
    case platform::RemoveResult::NotThisFile:
      report_.Report(Error, "error_file_replaced", nullptr, path);
      return Wiped::NotThisFile;
    case platform::RemoveResult::Failed:
      break;
  }
  report_.Report(Error, "error_encryption_remove", nullptr, path);
  return Wiped::Failed;
}

bool CPlainWipe::OverwritePass(File& file, const std::string& path, uint64_t length, const unsigned char* bytes,
                               ICodecObserver::Event done) {
  if (!file.Seek(0)) return false;
  uint64_t remaining = length;
  while (remaining > 0) {
    const size_t piece = remaining < room_ ? static_cast<size_t>(remaining) : room_;
    if (!file.Write(bytes, piece)) return false;
    report_.Add(piece);
    remaining -= piece;
  }
  // The overwrite must reach the disk; the file's times need not, it goes next.
  if (!file.FlushData()) return false;
  report_.Notify(done, path, &file);
  return true;
}

const unsigned char* CPlainWipe::RandomPattern(uint32_t seed, size_t bytes) {
  // Seeded with the time in whole seconds (taken when the wipe was recorded),
  // the buffer filled byte by byte with draws % 255: the same seed gives the
  // same bytes, so they are made again only for a new seed, and only as far
  // as a pass needs them.
  if (!pattern_) pattern_.reset(new unsigned char[room_]);
  if (seed != patternSeed_ || patternBytes_ == 0) {
    patternRandom_.Seed(seed);
    patternSeed_ = seed;
    patternBytes_ = 0;
  }
  unsigned char* pattern = pattern_.get();
  for (; patternBytes_ < bytes; ++patternBytes_)
    pattern[patternBytes_] = static_cast<unsigned char>(patternRandom_.Next() % 255);
  return pattern;
}

bool CPlainWipe::LooksWiped(File& file, const WipeEntry& entry) {
  // As far as the first pass surely got before the file's first flush: a
  // sector's worth (a pass that began wrote its start first).
  unsigned char head[512];
  const size_t want = entry.size < sizeof head ? static_cast<size_t>(entry.size) : sizeof head;
  if (!file.Seek(0) || file.Read(head, want) != static_cast<int64_t>(want)) return false;
  if (entry.zero) {
    size_t i = 0;
    while (i < want && head[i] == 0) ++i;
    if (i == want) return true;
  }
  return entry.random && entry.seed != 0 && std::memcmp(head, RandomPattern(entry.seed, want), want) == 0;
}

CPlainWipe::Recovery CPlainWipe::FinishWipe(const WipeEntry& entry, bool folderThere) {
  const std::string path = entry.Path();
  // A removable disk not plugged in, a share not mounted: the entry waits for it.
  if (!folderThere) return Recovery::Waiting;
  platform::FileInfo look;
  // Gone only when the system says so: one that cannot tell (no access, an I/O error) leaves it waiting.
  if (!platform::LookupPath(path, &look)) return platform::PathMissing(path) ? Recovery::Gone : Recovery::Waiting;
  if (look.isLink || look.isDirectory || look.size != entry.size) return Recovery::Unrecognised;
  CSourceFile source;
  switch (source.Try(path, platform::FileIdentity(), true)) {
    case CSourceFile::Tried::Held:
      break;
    case CSourceFile::Tried::HeldElsewhere:
      return Recovery::Held;  // a run whose wipe is still going holds its file
    case CSourceFile::Tried::StaysReadOnly:
      report_.Report(Error, "error_encryption_remove", nullptr, path);
      return Recovery::Failed;
    case CSourceFile::Tried::Swapped:
      return Recovery::Unrecognised;
    default:
      return Recovery::Waiting;  // there, but out of reach now
  }
  File& file = source.Held();
  const platform::FileInfo& now = source.Opened();
  // The file recorded, as it was read: its write time as read, or what a
  // pass wrote, whatever its identity (identities made up anew at every
  // mount, as on FAT). A file written to since (a program that held it open)
  // is not wiped, though its identity is the same; only an entry that
  // recorded no write time goes by its identity alone.
  const bool ours =
      now.size == entry.size && ((entry.writeStamp != 0 && now.writeStamp == entry.writeStamp) ||
                                 (entry.writeStamp == 0 && now.identity == entry.identity) || LooksWiped(file, entry));
  if (!ours) return Recovery::Unrecognised;
  // Its digit name on the disk before a pass: else a power cut could bring
  // back an overwritten file under its own name.
  if (!platform::SyncFolder(entry.folder)) {
    report_.Report(Error, "error_folder_sync", nullptr, path);
    return Recovery::Failed;
  }
  if (now.links > 1) {
    // Linked elsewhere since: the other names keep the contents.
    if (file.Remove(path) != platform::RemoveResult::Done) {
      report_.Report(Error, "error_encryption_remove", nullptr, path);
      return Recovery::Failed;
    }
    source.RestoreAttributes();
    source.Close();
    report_.Report(Message, "message_other_links", nullptr, path);
    return Recovery::Finished;
  }
  switch (WipeHeld(file, path, entry)) {
    case Wiped::Done:
      source.Forget();
      report_.Report(Message, "message_wipe_finished", nullptr, path);
      return Recovery::Finished;
    case Wiped::NotThisFile:
      return Recovery::Unrecognised;
    case Wiped::Failed:
      break;
  }
  return Recovery::Failed;
}

void CPlainWipe::Recover(CWipeJournal& journal) {
  if (!journal.IsOpen()) return;
  size_t damaged = 0;
  const std::vector<WipeEntry> entries = journal.Pending(&damaged);
  // One line, however many (a journal of garbage would flood the log line by line).
  if (damaged == 1) report_.Report(Message, "message_wipe_journal_damaged", nullptr, journal.Path());
  if (damaged > 1) {
    report_.Message(journal.Path(), LookupText("message_wipe_journal_damaged") + " (" + std::to_string(damaged) + ")");
  }
  std::vector<std::string> waitingIn, unrecognised;
  std::unordered_map<std::string, bool> folders;  // each one looked up once: is it there?
  std::unordered_set<std::string> waitingFolders;
  size_t waiting = 0;
  for (const WipeEntry& entry : entries) {
    auto folder = folders.find(entry.folder);
    if (folder == folders.end()) {
      platform::FileInfo info;
      folder = folders.emplace(entry.folder, platform::LookupPath(entry.folder, &info) && info.isDirectory).first;
    }
    switch (FinishWipe(entry, folder->second)) {
      case Recovery::Finished:
        journal.Finish(entry);
        break;
      case Recovery::Gone:
        // With other runs about, the entry may be one whose rename is still to come.
        if (journal.Alone()) journal.Finish(entry);
        break;
      case Recovery::Waiting:
        ++waiting;
        if (waitingFolders.insert(entry.folder).second) waitingIn.push_back(entry.folder);
        break;
      case Recovery::Unrecognised:
        unrecognised.push_back(entry.Path());
        break;
      case Recovery::Held:
      case Recovery::Failed:
        break;
    }
  }
  // Kept, and said once per job: none is ever dropped without a word.
  if (waiting > 0) {
    report_.Message(Listed(waitingIn), LookupText("message_wipes_waiting") + " (" + std::to_string(waiting) + ")");
  }
  if (!unrecognised.empty()) {
    report_.outcome = CCodecReport::Outcome::Failed;
    report_.Error(Listed(unrecognised),
                  LookupText("error_wipe_unrecognised") + " (" + std::to_string(unrecognised.size()) + ")");
  }
  journal.Compact();
}
