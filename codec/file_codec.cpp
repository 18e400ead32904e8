#include "codec/file_codec.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "codec/format.h"
#include "codec/names.h"
#include "codec/random.h"
#include "platform/file.h"
#include "platform/system.h"
#include "text/text_table.h"

namespace {

using platform::File;

// Splits a path at its last separator: folder (possibly "" for the root) and
// name. Without a separator the name is the whole path, the folder is "." and
// the result is false. JoinPath(folder, x) always lands beside the path.
bool SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t at = platform::FindLastSeparator(path);
  if (at == std::string::npos) {
    if (folder) *folder = ".";
    if (name) *name = path;
    return false;
  }
  if (folder) *folder = path.substr(0, at);
  if (name) *name = path.substr(at + 1);
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + platform::PathSeparator() + name;
}

// A name fit for a log line: control bytes shown as '?'.
std::string Printable(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

bool Placed(platform::RenameResult result) {
  return result == platform::RenameResult::Done || result == platform::RenameResult::NotSynced;
}

// Closes a device reader on every way out.
class DeviceRead {
 public:
  explicit DeviceRead(platform::DeviceReader& reader) : reader_(reader) {}
  ~DeviceRead() { reader_.Close(); }
  DeviceRead(const DeviceRead&) = delete;
  DeviceRead& operator=(const DeviceRead&) = delete;

 private:
  platform::DeviceReader& reader_;
};

// The held file is no longer what was read: another size or write time.
bool Changed(File& file, const platform::FileInfo& opened) {
  platform::FileInfo now;
  return !file.Status(&now) || now.size != opened.size || now.writeStamp != opened.writeStamp;
}

// A placed output must go again (its source changed meanwhile, or could not
// be removed): only while its name still leads to the file that was placed.
void RemoveOutput(const std::string& path, const platform::FileIdentity& identity) {
  File look;
  platform::FileInfo info;
  if (!identity.Known() || !look.OpenForAttributes(path, &info) || info.identity != identity) return;
  look.SetAttributes(platform::kAttrNormal);  // it may carry its source's read-only attribute
  File held;
  if (held.OpenExisting(path, &info) && info.identity == identity) held.Remove(path);
}

// True while the name still leads to the file of that identity.
bool StillThere(const std::string& path, const platform::FileIdentity& identity) {
  platform::FileIdentity now;
  return platform::IdentityOf(path, &now) && now == identity;
}

}  // namespace

// A new output under a work name, held until it is placed. Unless it was
// placed, the file is removed (through its handle) when this goes away.
class CFileCodec::WorkFile {
 public:
  ~WorkFile() { Discard(); }

  // In folder, which holds the open file `beside` (made in the folder that
  // file was opened in, whatever the folder's path leads to by now).
  bool Create(const std::string& folder, File* beside) {
    static const char kHex[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::string name = "~tavro-";
      for (int i = 0; i < 8; ++i) name += kHex[NextRandom() & 15];
      name += ".tmp";
      const std::string candidate = JoinPath(folder, name);
      if (file.CreateNew(candidate, beside)) {
        path = candidate;
        return true;
      }
      if (!platform::LookupPath(candidate, nullptr)) return false;  // not a name clash
    }
    return false;
  }

  // Gives the finished output its final name, never replacing a file.
  platform::RenameResult Place(const std::string& to) {
    const platform::RenameResult result = file.RenameTo(path, to);
    if (result == platform::RenameResult::Done || result == platform::RenameResult::NotSynced) path.clear();
    return result;
  }

  // Placed and checked: let go of, its identity kept for RemoveOutput.
  platform::FileIdentity Settle() {
    platform::FileInfo info;
    const platform::FileIdentity identity = file.Status(&info) ? info.identity : platform::FileIdentity();
    file.Close();
    return identity;
  }

  void Discard() {
    if (file.IsOpen() && !path.empty()) {
      file.SetAttributes(platform::kAttrNormal);  // a read-only file cannot be deleted on Windows
      file.Remove(path);  // only while the work name still leads to this file
    }
    file.Close();
    path.clear();
  }

  File file;
  std::string path;
};

bool IsWorkFileName(const std::string& name) {
  static const char kPrefix[] = "~tavro-";
  static const char kSuffix[] = ".tmp";
  if (name.size() != 7 + 8 + 4) return false;
  if (name.compare(0, 7, kPrefix) != 0 || name.compare(15, 4, kSuffix) != 0) return false;
  for (size_t i = 7; i < 15; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

CFileCodec::CFileCodec() : buffer_(new unsigned char[kBufferSize]) {}

void CFileCodec::SetKey(const char* password) { cipher_.SetKey(password); }

void CFileCodec::ReportMessage(const std::string& path, const std::string& text) {
  if (sink_) sink_->LogLine(LookupText("message") + " : " + text + " : " + path, Message);
}

void CFileCodec::ReportError(const std::string& path, const std::string& text) {
  if (sink_) sink_->LogLine(LookupText("error") + " : " + text + " : " + path, Error);
}

void CFileCodec::Report(LogKind kind, const char* key, const char* tag, const std::string& path) {
  std::string text = LookupText(key);
  if (tag) text += tag;
  if (kind == Error) {
    outcome_ = Outcome::Failed;
    ReportError(path, text);
  } else {
    ReportMessage(path, text);
  }
}

// A file's attributes, looked at through a handle of the very file that is
// then opened (never through a link at the end of the path), and a read-only
// attribute cleared for the work through it. The attribute is set again, by
// whichever handle of the file is open, on every path that keeps the file.
class CFileCodec::ReadOnlyLease {
 public:
  ReadOnlyLease() = default;
  ~ReadOnlyLease() { Restore(); }
  ReadOnlyLease(const ReadOnlyLease&) = delete;
  ReadOnlyLease& operator=(const ReadOnlyLease&) = delete;

  // Looks at the file (info: what it is, its attributes included).
  bool Open(const std::string& path, platform::FileInfo* info) {
    if (!attr_.OpenForAttributes(path, info)) return false;
    initial_ = info->attributes;
    return true;
  }
  uint32_t Initial() const { return initial_; }
  // Clears the attribute (before the file can be opened for writing).
  bool Clear() {
    if (!(initial_ & platform::kAttrReadOnly)) return true;
    if (!attr_.SetAttributes(initial_ & ~platform::kAttrReadOnly)) return false;
    cleared_ = true;
    return true;
  }
  // The file is held through `file` from now on; the attribute goes back through it.
  void Hold(File* file) {
    file_ = file;
    attr_.Close();
  }
  void Restore() {
    if (!cleared_) return;
    cleared_ = false;
    if (file_ && file_->IsOpen()) {
      file_->SetAttributes(initial_);
    } else if (attr_.IsOpen()) {
      attr_.SetAttributes(initial_);
    }
  }
  // The file is gone: nothing to put back.
  void Release() { cleared_ = false; }
  // Takes over another lease, whose file is now `file`; the other one is done.
  void TakeOver(ReadOnlyLease& from, File* file) {
    initial_ = from.initial_;
    cleared_ = from.cleared_;
    from.cleared_ = false;
    file_ = file;
  }

 private:
  File attr_;
  uint32_t initial_ = 0;
  File* file_ = nullptr;
  bool cleared_ = false;
};

// A plain file under its digit name, held, recorded in the journal, on its
// way to its passes (deferred wipes: waiting for the sync of its folder),
// with its output, held too, so that it can go again when the plain file
// changed meanwhile.
struct CFileCodec::PendingWipe {
  File file;
  ReadOnlyLease readOnly;  // after the file: the attribute goes back through it
  std::string path;        // its digit name
  std::string plainPath;   // its own name
  WipeEntry entry;         // its size and write time as it was read, its passes
  std::string outputPath;  // its output, placed
  platform::FileIdentity output;
};

CFileCodec::~CFileCodec() {
  // Nobody to tell any more, and the journal may be gone: the wipe still ends.
  sink_ = nullptr;
  observer_ = nullptr;
  journal_ = nullptr;
  FinishPendingWipe();
}

void CFileCodec::BeginJob() { cachedVolumes_.clear(); }

bool CFileCodec::FinishPendingWipe() {
  if (!pending_) return false;
  FinishPending(false);
  return true;
}

void CFileCodec::FolderSynced(const std::string& folder, bool synced) {
  if (pending_ && pending_->entry.folder == folder) FinishPending(synced);
}

void CFileCodec::FinishPending(bool synced) {
  const std::unique_ptr<PendingWipe> wipe = std::move(pending_);
  const Outcome outcome = outcome_;  // the file in progress keeps its own
  RunWipe(*wipe, synced);
  outcome_ = outcome;
}

bool CFileCodec::StillToWipe(PendingWipe& wipe) {
  platform::FileInfo now;
  if (!wipe.file.Status(&now)) {
    Report(Error, "error_encryption_remove", nullptr, wipe.path);
    return false;  // kept whole; its entry stays for the next run
  }
  if (!wipe.file.IsNamed(wipe.path)) {
    // Moved away, or its name taken, by another program: the passes are for
    // the file under its digit name only. Left as it is, no longer a wipe.
    if (journal_) journal_->Finish(wipe.entry);
    Report(Error, "error_file_replaced", nullptr, wipe.path);
    return false;
  }
  if (now.size != wipe.entry.size || now.writeStamp != wipe.entry.writeStamp) {
    // Written to since it was read (a program that ignores the lock): what
    // was written is in no output. It goes back to its name as it is now,
    // and its output, which holds what it was, goes. Where its name is taken
    // meanwhile it stays under its digit name, no longer a wipe.
    const platform::RenameResult back = wipe.file.RenameTo(wipe.path, wipe.plainPath);
    if (journal_) journal_->Finish(wipe.entry);
    RemoveOutput(wipe.outputPath, wipe.output);
    Report(Error, "error_file_changed", nullptr, Placed(back) ? wipe.plainPath : wipe.path);
    return false;
  }
  if (now.links > 1) {
    // Linked elsewhere since it was read (a backup, a snapshot tool): the
    // other names keep the contents, only the digit name goes.
    if (wipe.file.Remove(wipe.path) != platform::RemoveResult::Done) {
      Report(Error, "error_encryption_remove", nullptr, wipe.path);
      return false;
    }
    wipe.readOnly.Restore();
    wipe.file.Close();
    if (journal_) journal_->Finish(wipe.entry);
    Report(Message, "message_other_links", nullptr, wipe.plainPath);
    return false;
  }
  return true;
}

void CFileCodec::RunWipe(PendingWipe& wipe, bool synced) {
  if (!synced && !platform::SyncFolder(wipe.entry.folder)) {
    // The digit name may not survive a power cut, which would bring back an
    // overwritten file under its own name: kept whole, its entry stays, and
    // the next job finishes the wipe.
    Report(Error, "error_folder_sync", nullptr, wipe.path);
    return;
  }
  if (!StillToWipe(wipe)) return;
  Notify(ICodecObserver::PlainRenamed, wipe.path, &wipe.file);
  if (WipeHeld(wipe.file, wipe.path, wipe.entry, wipe.readOnly) == Wiped::Done && journal_) {
    journal_->Finish(wipe.entry);
  }
}

void CFileCodec::Notify(ICodecObserver::Event event, const std::string& path, File* held) {
  if (observer_) observer_->OnCodecEvent(event, path, held);
}

bool CFileCodec::OpenSource(const std::string& path, const platform::FileIdentity& listed, File& file,
                            ReadOnlyLease& readOnly, platform::FileInfo* opened) {
  platform::FileInfo look;
  if (!readOnly.Open(path, &look)) {
    Report(Message, "message_file_open_failed", nullptr, path);
    return false;
  }
  if (listed.Known() && listed != look.identity) {
    // The name leads elsewhere than when the folder was listed (a folder on
    // the way swapped for a link, the file replaced): not the file chosen,
    // and nothing about it is changed.
    Report(Error, "error_file_replaced", nullptr, path);
    return false;
  }
  if (look.attributes & platform::kAttrReadOnly) {
    if (!writeReadOnly || !readOnly.Clear()) {
      outcome_ = writeReadOnly ? Outcome::Failed : Outcome::LeftAlone;
      Report(Message, "message_file_attributes_failed", nullptr, path);
      return false;
    }
  }
  // Held from here to its deletion.
  if (!file.OpenExisting(path, opened)) {
    Report(Message, "message_file_open_failed", nullptr, path);
    return false;
  }
  if (opened->identity != look.identity) {
    // Swapped between the two opens: the cleared attribute goes back to the file it was taken from.
    file.Close();
    Report(Error, "error_file_replaced", nullptr, path);
    return false;
  }
  readOnly.Hold(&file);
  return true;
}

void CFileCodec::EncryptFile(const std::string& plainPath, const std::string& destPath,
                             const platform::FileIdentity& listed) {
  stopFlag.store(0);
  processedBytes_.store(0);
  outcome_ = Outcome::Failed;

  std::string plainName, destFolder;
  SplitPath(plainPath, nullptr, &plainName);
  // A name that this system could never write back is refused first, before
  // anything about the file is changed (its read-only attribute, say).
  const NameVerdict hostVerdict = CheckFileName(plainName, HostNameRules());
  if (hostVerdict != NameVerdict::Ok) {
    Report(Error, hostVerdict == NameVerdict::ControlByte ? "error_name_control" : "error_unsafe_name", nullptr,
           plainPath);
    return;
  }

  File plain;  // declared before the lease: the attribute goes back through it
  ReadOnlyLease readOnly;
  platform::FileInfo opened;
  if (!OpenSource(plainPath, listed, plain, readOnly, &opened)) return;
  const uint32_t initial = readOnly.Initial();
  const uint64_t length = opened.size;
  const size_t lead = static_cast<size_t>(length % 8);
  digest_.Reset();

  SplitPath(destPath, &destFolder, nullptr);
  // A wipe waiting in another folder gets no sync from this file.
  if (pending_ && pending_->entry.folder != destFolder) FinishPending(false);

  WorkFile out;
  if (!out.Create(destFolder, &plain)) {
    Report(Message, "message_file_create_failed", nullptr, plainPath);
    return;
  }

  // Key check block, with a self-test of the cipher on it.
  unsigned char check[format::kKeyCheckSize];
  if (format::BuildKeyCheckBlock(cipher_.Key(), check) != format::Verdict::Ok) {
    Report(Message, "error_word", nullptr, plainPath);
    return;
  }
  unsigned char sealed[format::kKeyCheckSize];
  unsigned char unsealed[format::kKeyCheckSize];
  for (size_t i = 0; i < format::kKeyCheckSize; i += 8) {
    cipher_.EncryptBlock(sealed + i, check + i);
    cipher_.DecryptBlock(unsealed + i, sealed + i);
  }
  if (std::memcmp(unsealed, check, sizeof check) != 0) {
    Report(Error, "error_safety_check", nullptr, plainPath);
    return;
  }
  // The plain header as it must come back: key check, name and lead blocks.
  unsigned char header[format::kHeaderSize];
  std::memcpy(header, check, sizeof check);
  if (!out.file.Write(sealed, sizeof sealed)) {
    Report(Error, "error_write_file", nullptr, plainPath);
    return;
  }
  AddProcessed(sizeof sealed);

  // Name block.
  unsigned char nameBlock[format::kNameBlockSize];
  const format::Verdict nameVerdict = format::BuildNameBlock(plainName, nameBlock);
  if (nameVerdict == format::Verdict::NameTooLong) {
    Report(Error, "error_max_path", nullptr, plainPath);
    return;
  }
  if (nameVerdict != format::Verdict::Ok) {
    Report(Error, "error_unsafe_name", nullptr, plainPath);
    return;
  }
  std::memcpy(header + format::kKeyCheckSize, nameBlock, sizeof nameBlock);
  cipher_.EncryptBlocks(nameBlock, sizeof nameBlock / 8);
  if (!out.file.Write(nameBlock, sizeof nameBlock)) {
    Report(Error, "error_write_file", nullptr, plainPath);
    return;
  }
  AddProcessed(sizeof nameBlock);

  // Lead block: the first length % 8 bytes.
  unsigned char* buffer = buffer_.get();
  if (lead > 0 && plain.Read(buffer, lead) != static_cast<int64_t>(lead)) {
    Report(Error, "error_read_file", ":Leave", plainPath);
    return;
  }
  if (verify) digest_.Update(buffer, lead);
  unsigned char leadBlock[format::kLeadBlockSize];
  format::BuildLeadBlock(buffer, lead, leadBlock);
  std::memcpy(header + format::kKeyCheckSize + format::kNameBlockSize, leadBlock, sizeof leadBlock);
  cipher_.EncryptBlocks(leadBlock, 1);
  if (!out.file.Write(leadBlock, sizeof leadBlock)) {
    Report(Error, "error_write_file", nullptr, plainPath);
    return;
  }
  AddProcessed(sizeof leadBlock);

  // Body, chunk by chunk, enciphered in place.
  uint64_t remaining = length - lead;
  for (;;) {
    if (stopFlag.load()) {
      out.Discard();
      outcome_ = Outcome::Stopped;
      Report(Message, "message_encryption_canceled", nullptr, plainPath);
      return;
    }
    const size_t want = ChunkOf(remaining);
    const int64_t got = plain.Read(buffer, want);
    if (got != static_cast<int64_t>(want)) {
      Report(Error, "error_read_file", nullptr, plainPath);
      return;
    }
    AddProcessed(want);
    if (verify && want > 0) {  // an empty chunk adds nothing, here as in the read-back
      uint64_t leaves[2];
      crew_.EncryptDigesting(cipher_, buffer, want / 8, leaves);
      FoldLeaves(leaves);
    } else {
      crew_.Encrypt(cipher_, buffer, want / 8);
    }
    if (!out.file.Write(buffer, want)) {
      Report(Error, "error_write_file", nullptr, plainPath);
      return;
    }
    remaining -= want;
    Notify(ICodecObserver::BodyChunkDone, plainPath, nullptr);
    if (want < static_cast<size_t>(bufferSize_) || remaining == 0) break;
  }

  // Times (whole seconds), owner and permissions, attributes of the plain
  // file; then everything on the disk before anything happens to the plain file.
  if (!out.file.SetTimes(opened.times) || !out.file.CopyAccessFrom(plain) || !out.file.SetAttributes(initial)) {
    Report(Error, "error_file_status", nullptr, plainPath);
    return;
  }
  if (!out.file.Flush()) {
    Report(Error, "error_write_file", nullptr, plainPath);
    return;
  }
  // Proof before destruction: the output, read back from the device, must
  // decipher to the very bytes and name that were read.
  if (verify) {
    const ReadBack proof = ReadBackEnciphered(out.file, header, length);
    if (readBackCached_) NoteCachedReadBack(out.file, destFolder);
    if (proof == ReadBack::Stopped) {
      out.Discard();
      outcome_ = Outcome::Stopped;
      Report(Message, "message_encryption_canceled", nullptr, plainPath);
      return;
    }
    if (proof != ReadBack::Same) {
      Report(Error, "error_verify", nullptr, plainPath);
      return;
    }
  }

  // The plain file must still be what was read, up to the moment it is
  // touched: a program that ignores the lock (POSIX) may have written to it
  // while it was read or while the output was flushed and placed (both may
  // take long), and the output would miss what it wrote.
  if (Changed(plain, opened)) {
    Report(Error, "error_file_changed", nullptr, plainPath);
    return;
  }

  // The final name, never replacing a file that appeared meanwhile.
  std::string finalPath = destPath;
  platform::RenameResult placed = out.Place(finalPath);
  for (int attempt = 0; attempt < 16 && placed == platform::RenameResult::NameTaken && namer_; ++attempt) {
    finalPath = namer_(destFolder);
    if (finalPath.empty()) break;
    placed = out.Place(finalPath);
  }
  if (!Placed(placed)) {
    Report(Message, "message_file_create_failed", nullptr, plainPath);
    return;
  }
  if (!out.file.IsNamed(finalPath)) {
    // Another program put a file of its own in the work file's place just
    // before the rename: that file holds the name now, not the output.
    Report(Error, "error_file_replaced", nullptr, finalPath);
    return;
  }
  const platform::FileIdentity output = out.Settle();
  if (Changed(plain, opened)) {
    // The output holds what the file was: it goes again, the file stays.
    RemoveOutput(finalPath, output);
    Report(Error, "error_file_changed", nullptr, plainPath);
    return;
  }
  FolderSynced(destFolder, placed == platform::RenameResult::Done);
  Notify(ICodecObserver::OutputPlaced, finalPath, &plain);
  if (placed == platform::RenameResult::NotSynced) {
    // The output's name may not survive a power cut: the plain file stays.
    Report(Error, "error_folder_sync", nullptr, plainPath);
    return;
  }

  outcome_ = Outcome::Done;
  RemovePlainFile(plain, plainPath, plainName, opened, readOnly, finalPath, output);
  // Enciphered all the same: the other system would refuse to write this name back.
  if (!IsSafeFileName(plainName, OtherNameRules())) Report(Message, "message_name_not_portable", nullptr, plainPath);
}

void CFileCodec::RemovePlainFile(File& plain, const std::string& plainPath, const std::string& name,
                                 const platform::FileInfo& opened, ReadOnlyLease& readOnly,
                                 const std::string& outputPath, const platform::FileIdentity& output) {
  // Judged against what was read, not against what the file is now: a wipe
  // that waited for this file's folder sync may have taken long.
  platform::FileInfo now;
  if (!plain.Status(&now)) {
    Report(Error, "error_encryption_remove", nullptr, plainPath);
    return;
  }
  if (now.size != opened.size || now.writeStamp != opened.writeStamp) {
    RemoveOutput(outputPath, output);
    Report(Error, "error_file_changed", nullptr, plainPath);
    return;
  }
  // Overwriting a file with other hard links would destroy what they lead to.
  const bool otherLinks = now.links > 1;
  if (otherLinks || (!zeroPass && !randomPass)) {
    switch (plain.Remove(plainPath)) {
      case platform::RemoveResult::Done:
        if (otherLinks) {
          readOnly.Restore();  // the other names keep the file, and its attribute
        } else {
          readOnly.Release();
        }
        plain.Close();
        if (otherLinks) Report(Message, "message_other_links", nullptr, plainPath);
        return;
      case platform::RemoveResult::NotThisFile:
        Report(Error, "error_file_replaced", nullptr, plainPath);
        return;
      case platform::RemoveResult::Failed:
        Report(Error, "error_encryption_remove", nullptr, plainPath);
        return;
    }
  }

  // Away from its own name first: a half-overwritten file never sits there.
  // The journal has the new name on the disk before the rename, with what
  // the file was when it was read and the passes it is to get.
  std::unique_ptr<PendingWipe> wipe(new PendingWipe);
  WipeEntry& entry = wipe->entry;
  SplitPath(plainPath, &entry.folder, nullptr);
  entry.identity = opened.identity;
  entry.size = opened.size;
  entry.writeStamp = opened.writeStamp;
  entry.zero = zeroPass != 0;
  entry.random = randomPass != 0;
  const uint32_t now32 = static_cast<uint32_t>(platform::NowSeconds());
  entry.seed = now32 != 0 ? now32 : 1;
  SeedRandom(entry.seed);
  std::string digitPath;
  platform::RenameResult renamed = platform::RenameResult::NameTaken;
  for (int attempt = 0; attempt < 100 && renamed == platform::RenameResult::NameTaken; ++attempt) {
    std::string digits(name.size(), '0');
    for (char& c : digits) c = static_cast<char>('0' + NextRandom() % 10);
    digitPath = JoinPath(entry.folder, digits);
    if (platform::LookupPath(digitPath, nullptr)) continue;  // taken: the journal names no file but ours
    entry.name = digits;
    if (journal_ && !journal_->Record(entry)) {
      Report(Error, "error_wipe_journal", nullptr, plainPath);
      return;
    }
    renamed = plain.RenameTo(plainPath, digitPath, !deferWipes_);
    if (journal_ && !Placed(renamed)) journal_->Finish(entry);  // the rename never happened
  }
  if (renamed == platform::RenameResult::NotThisFile) {
    Report(Error, "error_file_replaced", nullptr, plainPath);
    return;
  }
  if (!Placed(renamed)) {
    Report(Error, "error_encryption_remove", nullptr, plainPath);
    return;
  }
  wipe->readOnly.TakeOver(readOnly, &wipe->file);
  wipe->file.Swap(plain);
  wipe->path = digitPath;
  wipe->plainPath = plainPath;
  wipe->output = output;
  wipe->outputPath = outputPath;
  // A change or a new link that came just before the rename shows now.
  if (!StillToWipe(*wipe)) return;
  if (deferWipes_) {
    // Held as it is until the next sync of this folder puts the digit name on the disk.
    pending_ = std::move(wipe);
    return;
  }
  RunWipe(*wipe, renamed == platform::RenameResult::Done);
}

CFileCodec::Wiped CFileCodec::WipeHeld(File& file, const std::string& path, const WipeEntry& entry,
                                       ReadOnlyLease& readOnly) {
  const uint64_t length = entry.size;
  // Only as many bytes as the file takes are made: a small file needs no full buffer.
  const size_t span = length < static_cast<uint64_t>(bufferSize_) ? static_cast<size_t>(length)
                                                                     : static_cast<size_t>(bufferSize_);
  bool ok = true;
  if (entry.zero) {
    std::memset(buffer_.get(), 0, span);
    ok = OverwritePass(file, path, length, buffer_.get(), ICodecObserver::ZeroPassDone);
  }
  if (ok && entry.random) {
    ok = OverwritePass(file, path, length, RandomPattern(entry.seed, span), ICodecObserver::RandomPassDone);
  }
  if (!ok) {
    Report(Error, "error_encryption_remove", nullptr, path);
    return Wiped::Failed;
  }
  switch (file.Remove(path)) {
    case platform::RemoveResult::Done:
      readOnly.Release();
      file.Close();
      return Wiped::Done;
    case platform::RemoveResult::NotThisFile:
      Report(Error, "error_file_replaced", nullptr, path);
      return Wiped::NotThisFile;
    case platform::RemoveResult::Failed:
      break;
  }
  Report(Error, "error_encryption_remove", nullptr, path);
  return Wiped::Failed;
}

bool CFileCodec::OverwritePass(File& file, const std::string& path, uint64_t length, const unsigned char* bytes,
                               ICodecObserver::Event done) {
  if (!file.Seek(0)) return false;
  uint64_t remaining = length;
  while (remaining > 0) {
    const size_t piece = ChunkOf(remaining);  // never more than the bytes made: remaining <= length
    if (!file.Write(bytes, piece)) return false;
    AddProcessed(piece);
    remaining -= piece;
  }
  // The overwrite must reach the disk; the file's times need not, it goes next.
  if (!file.FlushData()) return false;
  Notify(done, path, &file);
  return true;
}

const unsigned char* CFileCodec::RandomPattern(uint32_t seed, size_t bytes) {
  // Seeded with the time in whole seconds (taken when the wipe was recorded),
  // the buffer filled byte by byte with draws % 255: the same seed gives the
  // same bytes, so they are made again only for a new seed, and only as far
  // as a pass needs them.
  if (!pattern_) pattern_.reset(new unsigned char[kBufferSize]);
  if (seed != patternSeed_ || patternBytes_ == 0) {
    patternRandom_.Seed(seed);
    patternSeed_ = seed;
    patternBytes_ = 0;
  }
  unsigned char* pattern = pattern_.get();
  for (; patternBytes_ < bytes; ++patternBytes_) pattern[patternBytes_] = static_cast<unsigned char>(patternRandom_.Next() % 255);
  return pattern;
}

bool CFileCodec::LooksWiped(File& file, const WipeEntry& entry) {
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

CFileCodec::Recovery CFileCodec::FinishWipe(const WipeEntry& entry, bool folderThere) {
  const std::string path = entry.Path();
  platform::FileInfo look;
  // A removable disk not plugged in, a share not mounted: the entry waits for it.
  if (!folderThere) return Recovery::Waiting;
  // Gone only when the system says so: one that cannot tell (no access, an I/O error) leaves it waiting.
  if (!platform::LookupPath(path, &look)) return platform::PathMissing(path) ? Recovery::Gone : Recovery::Waiting;
  if (look.isLink || look.isDirectory) return Recovery::Unrecognised;
  File file;  // declared before the lease: the attribute goes back through it
  ReadOnlyLease readOnly;
  platform::FileInfo attrs;
  if (!readOnly.Open(path, &attrs)) return Recovery::Waiting;  // there, but out of reach now
  if (attrs.size != entry.size) return Recovery::Unrecognised;
  if (!readOnly.Clear()) {
    Report(Error, "error_encryption_remove", nullptr, path);
    return Recovery::Failed;
  }
  // A run whose wipe is still going holds its file: that one is left alone.
  platform::FileInfo now;
  bool held = false;
  if (!file.OpenExisting(path, &now, &held)) return held ? Recovery::Held : Recovery::Waiting;
  if (now.identity != attrs.identity) return Recovery::Unrecognised;  // swapped between the two opens
  readOnly.Hold(&file);
  // The file recorded, as it was read: its write time as read, or what a
  // pass wrote, whatever its identity (identities made up anew at every
  // mount, as on FAT). A file written to since (a program that held it open)
  // is not wiped, though its identity is the same; only an entry that
  // recorded no write time goes by its identity alone.
  const bool ours = now.size == entry.size &&
                    ((entry.writeStamp != 0 && now.writeStamp == entry.writeStamp) ||
                     (entry.writeStamp == 0 && now.identity == entry.identity) || LooksWiped(file, entry));
  if (!ours) return Recovery::Unrecognised;
  // Its digit name on the disk before a pass: else a power cut could bring
  // back an overwritten file under its own name.
  if (!platform::SyncFolder(entry.folder)) {
    Report(Error, "error_folder_sync", nullptr, path);
    return Recovery::Failed;
  }
  if (now.links > 1) {
    // Linked elsewhere since: the other names keep the contents.
    if (file.Remove(path) != platform::RemoveResult::Done) {
      Report(Error, "error_encryption_remove", nullptr, path);
      return Recovery::Failed;
    }
    readOnly.Restore();
    file.Close();
    Report(Message, "message_other_links", nullptr, path);
    return Recovery::Finished;
  }
  switch (WipeHeld(file, path, entry, readOnly)) {
    case Wiped::Done:
      Report(Message, "message_wipe_finished", nullptr, path);
      return Recovery::Finished;
    case Wiped::NotThisFile:
      return Recovery::Unrecognised;
    case Wiped::Failed:
      break;
  }
  return Recovery::Failed;
}

namespace {

// A list for a log line: the first few, then how many more.
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size() && i < 3; ++i) text += (i ? "; " : "") + Printable(items[i]);
  if (items.size() > 3) text += "; ... (+" + std::to_string(items.size() - 3) + ")";
  return text;
}

}  // namespace

void CFileCodec::RecoverWipes(CWipeJournal& journal) {
  if (!journal.IsOpen()) return;
  size_t damaged = 0;
  const std::vector<WipeEntry> entries = journal.Pending(&damaged);
  // One line, however many (a journal of garbage would flood the log line by line).
  if (damaged == 1) Report(Message, "message_wipe_journal_damaged", nullptr, journal.Path());
  if (damaged > 1) {
    ReportMessage(journal.Path(), LookupText("message_wipe_journal_damaged") + " (" + std::to_string(damaged) + ")");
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
    ReportMessage(Listed(waitingIn), LookupText("message_wipes_waiting") + " (" + std::to_string(waiting) + ")");
  }
  if (!unrecognised.empty()) {
    outcome_ = Outcome::Failed;
    ReportError(Listed(unrecognised),
                LookupText("error_wipe_unrecognised") + " (" + std::to_string(unrecognised.size()) + ")");
  }
  journal.Compact();
}

void CFileCodec::NoteCachedReadBack(File& file, const std::string& folder) {
  readBackCached_ = false;
  platform::FileInfo info;
  const uint64_t volume = file.Status(&info) ? info.identity.volume : 0;
  if (std::find(cachedVolumes_.begin(), cachedVolumes_.end(), volume) != cachedVolumes_.end()) return;
  cachedVolumes_.push_back(volume);
  Report(Message, "message_verify_cached", nullptr, folder);
}

CFileCodec::ReadBack CFileCodec::ReadBackEnciphered(File& file, const unsigned char* header, uint64_t length) {
  const uint64_t expected = digest_.Value();
  const size_t lead = static_cast<size_t>(length % 8);
  DeviceRead reading(reader_);
  if (!reader_.Open(file)) return ReadBack::Differs;
  readBackCached_ = reader_.FromCache();
  // The whole header, padding included: key check block, stored name, lead block.
  unsigned char back[format::kHeaderSize];
  if (reader_.Read(back, sizeof back) != static_cast<int64_t>(sizeof back)) return ReadBack::Differs;
  cipher_.DecryptBlocks(back, sizeof back / 8);
  if (std::memcmp(back, header, sizeof back) != 0) return ReadBack::Differs;
  digest_.Reset();
  digest_.Update(back + format::kHeaderSize - lead, lead);
  return ReadBody(length - lead, true, expected);
}

CFileCodec::ReadBack CFileCodec::ReadBackPlain(File& file, size_t lead, uint64_t length) {
  const uint64_t expected = digest_.Value();
  DeviceRead reading(reader_);
  if (!reader_.Open(file)) return ReadBack::Differs;
  readBackCached_ = reader_.FromCache();
  unsigned char leadBytes[format::kLeadBlockSize];
  if (lead > length || lead > sizeof leadBytes ||
      reader_.Read(leadBytes, lead) != static_cast<int64_t>(lead)) {
    return ReadBack::Differs;
  }
  digest_.Reset();
  digest_.Update(leadBytes, lead);
  return ReadBody(length - lead, false, expected);
}

void CFileCodec::FoldLeaves(const uint64_t leaves[2]) {
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(leaves[i / 8] >> (8 * (i % 8)));
  digest_.Update(bytes, sizeof bytes);
}

CFileCodec::ReadBack CFileCodec::ReadBody(uint64_t length, bool decipher, uint64_t expected) {
  unsigned char* buffer = buffer_.get();
  uint64_t remaining = length;
  for (;;) {
    if (stopFlag.load()) return ReadBack::Stopped;
    const size_t want = ChunkOf(remaining);
    // One byte more than is left: the file must end exactly here.
    const size_t ask = want < static_cast<size_t>(bufferSize_) ? want + 1 : want;
    if (reader_.Read(buffer, ask) != static_cast<int64_t>(want)) return ReadBack::Differs;
    if (want == 0) break;
    AddProcessed(want);
    uint64_t leaves[2];
    if (decipher) {
      crew_.DecryptDigesting(cipher_, buffer, want / 8, leaves);
    } else {
      crew_.Digest(buffer, want / 8, leaves);
    }
    FoldLeaves(leaves);
    remaining -= want;
    if (want < static_cast<size_t>(bufferSize_)) break;
  }
  return digest_.Value() == expected ? ReadBack::Same : ReadBack::Differs;
}

void CFileCodec::DecryptFile(const std::string& path, const platform::FileIdentity& listed) {
  stopFlag.store(0);
  processedBytes_.store(0);
  outcome_ = Outcome::Failed;
  if (pending_) {
    // A wipe waiting in another folder gets no sync from this file.
    std::string here;
    SplitPath(path, &here, nullptr);
    if (pending_->entry.folder != here) FinishPending(false);
  }

  File source;  // declared before the lease: the attribute goes back through it
  ReadOnlyLease readOnly;
  platform::FileInfo opened;
  if (!OpenSource(path, listed, source, readOnly, &opened)) return;
  const uint32_t initial = readOnly.Initial();
  const uint64_t length = opened.size;
  if (!format::CheckFileLength(length)) {
    Report(Error, "error_tavro_format", nullptr, path);
    return;
  }

  unsigned char check[format::kKeyCheckSize];
  if (source.Read(check, sizeof check) != static_cast<int64_t>(sizeof check)) {
    Report(Error, "error_read_file", ":Decript.Key", path);
    return;
  }
  AddProcessed(sizeof check);
  cipher_.DecryptBlocks(check, sizeof check / 8);
  if (!format::KeyCheckMatches(check, cipher_.Key())) {
    Report(Error, "error_password_missing", nullptr, path);
    return;
  }

  unsigned char nameBlock[format::kNameBlockSize];
  if (source.Read(nameBlock, sizeof nameBlock) != static_cast<int64_t>(sizeof nameBlock)) {
    Report(Error, "error_read_file", ":Decript.FileName", path);
    return;
  }
  AddProcessed(sizeof nameBlock);
  cipher_.DecryptBlocks(nameBlock, sizeof nameBlock / 8);
  const std::string storedName = format::StoredName(nameBlock);

  std::string folder;
  if (!SplitPath(path, &folder, nullptr)) {
    Report(Error, "error_get_decryption_filename", nullptr, Printable(storedName));
    return;
  }
  if (!IsSafeFileName(storedName, HostNameRules())) {
    // Nothing is written outside the enciphered file's folder, nor under a name that is not a safe file name here.
    ReportError(path, LookupText("error_unsafe_name") + " \"" + Printable(storedName) + "\"");
    return;
  }
  const std::string outputPath = JoinPath(folder, storedName);
  if (platform::LookupPath(outputPath, nullptr)) {
    Report(Error, "error_same_filename", nullptr, outputPath);
    return;
  }

  WorkFile out;
  if (!out.Create(folder, &source)) {
    Report(Message, "message_file_create_failed", nullptr, outputPath);
    return;
  }
  digest_.Reset();
  uint64_t written = 0;

  unsigned char leadBlock[format::kLeadBlockSize];
  if (source.Read(leadBlock, sizeof leadBlock) != static_cast<int64_t>(sizeof leadBlock)) {
    Report(Error, "error_read_file", ":Decript.Leave", path);
    return;
  }
  AddProcessed(sizeof leadBlock);
  cipher_.DecryptBlocks(leadBlock, 1);
  const int leadOffset = format::LeadDataOffset(leadBlock);
  if (leadOffset < 0) {
    Report(Error, "error_broken_tavro_format", ":Decript.Leave", path);
    return;
  }
  const size_t leadCount = sizeof leadBlock - static_cast<size_t>(leadOffset);
  if (leadCount > 0 && !out.file.Write(leadBlock + leadOffset, leadCount)) {
    Report(Error, "error_write_file", nullptr, outputPath);
    return;
  }
  if (verify) digest_.Update(leadBlock + leadOffset, leadCount);
  written += leadCount;

  unsigned char* buffer = buffer_.get();
  uint64_t remaining = length - format::kHeaderSize;
  for (;;) {
    if (stopFlag.load()) {
      out.Discard();
      outcome_ = Outcome::Stopped;
      Report(Message, "message_decryption_canceled", nullptr, path);
      return;
    }
    const size_t want = ChunkOf(remaining);
    const int64_t got = source.Read(buffer, want);
    if (got < 0) {
      Report(Error, "error_read_file", nullptr, path);
      return;
    }
    if (got % 8 != 0) {
      Report(Error, "error_broken_tavro_format", nullptr, path);
      return;
    }
    if (got != static_cast<int64_t>(want)) {
      Report(Error, "error_read_file", nullptr, path);
      return;
    }
    AddProcessed(want);
    if (verify && want > 0) {  // an empty chunk adds nothing, here as in the read-back
      uint64_t leaves[2];
      crew_.DecryptDigesting(cipher_, buffer, want / 8, leaves);
      FoldLeaves(leaves);
    } else {
      crew_.Decrypt(cipher_, buffer, want / 8);
    }
    if (!out.file.Write(buffer, want)) {
      Report(Error, "error_write_file", nullptr, outputPath);
      return;
    }
    written += want;
    remaining -= want;
    Notify(ICodecObserver::BodyChunkDone, path, nullptr);
    if (want < static_cast<size_t>(bufferSize_) || remaining == 0) break;
  }

  if (!out.file.SetTimes(opened.times) || !out.file.CopyAccessFrom(source) || !out.file.SetAttributes(initial)) {
    Report(Error, "error_file_status", nullptr, outputPath);
    return;
  }
  if (!out.file.Flush()) {
    Report(Error, "error_write_file", nullptr, outputPath);
    return;
  }
  // The output, read back from the device, must hold the very bytes deciphered.
  if (verify) {
    const ReadBack proof = ReadBackPlain(out.file, leadCount, written);
    if (readBackCached_) NoteCachedReadBack(out.file, folder);
    if (proof == ReadBack::Stopped) {
      out.Discard();
      outcome_ = Outcome::Stopped;
      Report(Message, "message_decryption_canceled", nullptr, path);
      return;
    }
    if (proof != ReadBack::Same) {
      Report(Error, "error_verify", nullptr, path);
      return;
    }
  }
  // The enciphered file must still be what was read (a program that ignores
  // the lock may write to it, or copy another over it in place).
  if (Changed(source, opened)) {
    Report(Error, "error_file_changed", nullptr, path);
    return;
  }
  const platform::RenameResult placed = out.Place(outputPath);
  if (placed == platform::RenameResult::NameTaken) {
    Report(Error, "error_same_filename", nullptr, outputPath);
    return;
  }
  if (!Placed(placed)) {
    Report(Message, "message_file_create_failed", nullptr, outputPath);
    return;
  }
  if (!out.file.IsNamed(outputPath)) {
    // Another program put a file of its own in the work file's place just
    // before the rename: that file holds the name now, not the output.
    Report(Error, "error_file_replaced", nullptr, outputPath);
    return;
  }
  const platform::FileIdentity output = out.Settle();
  FolderSynced(folder, placed == platform::RenameResult::Done);
  Notify(ICodecObserver::OutputPlaced, outputPath, &source);
  if (placed == platform::RenameResult::NotSynced) {
    // The output's name may not survive a power cut: the enciphered file stays.
    Report(Error, "error_folder_sync", nullptr, path);
    return;
  }
  if (Changed(source, opened)) {
    // The output holds what the enciphered file was: it goes again, the file stays.
    RemoveOutput(outputPath, output);
    Report(Error, "error_file_changed", nullptr, path);
    return;
  }

  switch (source.Remove(path)) {
    case platform::RemoveResult::Done:
      readOnly.Release();
      source.Close();
      outcome_ = Outcome::Done;
      return;
    case platform::RemoveResult::NotThisFile:
      // Another file has taken the name: it stays, and so does the output of
      // the file that was read (its only copy now).
      Report(Error, "error_file_replaced", nullptr, path);
      return;
    case platform::RemoveResult::Failed:
      break;
  }
  if (StillThere(path, opened.identity)) {
    // The enciphered file stays; its deciphered twin goes again.
    RemoveOutput(outputPath, output);
    Report(Error, "error_file_status", nullptr, outputPath);
  } else {
    // Gone meanwhile (another program): the output is the only copy left.
    Report(Error, "error_source_vanished", nullptr, path);
  }
}

void CFileCodec::CheckFile(const std::string& path, const platform::FileIdentity& listed) {
  stopFlag.store(0);
  processedBytes_.store(0);
  outcome_ = Outcome::Failed;

  File source;
  platform::FileInfo opened;
  if (!source.OpenForReading(path) || !source.Status(&opened)) {
    Report(Message, "message_file_open_failed", nullptr, path);
    return;
  }
  if (listed.Known() && listed != opened.identity) {
    Report(Error, "error_file_replaced", nullptr, path);
    return;
  }
  const uint64_t length = opened.size;
  if (!format::CheckFileLength(length)) {
    Report(Error, "error_tavro_format", nullptr, path);
    return;
  }

  unsigned char check[format::kKeyCheckSize];
  unsigned char nameBlock[format::kNameBlockSize];
  unsigned char leadBlock[format::kLeadBlockSize];
  if (source.Read(check, sizeof check) != static_cast<int64_t>(sizeof check) ||
      source.Read(nameBlock, sizeof nameBlock) != static_cast<int64_t>(sizeof nameBlock) ||
      source.Read(leadBlock, sizeof leadBlock) != static_cast<int64_t>(sizeof leadBlock)) {
    Report(Error, "error_read_file", nullptr, path);
    return;
  }
  AddProcessed(format::kHeaderSize);
  cipher_.DecryptBlocks(check, sizeof check / 8);
  if (!format::KeyCheckMatches(check, cipher_.Key())) {
    Report(Error, "error_password_missing", nullptr, path);
    return;
  }
  cipher_.DecryptBlocks(nameBlock, sizeof nameBlock / 8);
  const std::string storedName = format::StoredName(nameBlock);
  if (!IsSafeFileName(storedName, HostNameRules())) {
    ReportError(path, LookupText("error_unsafe_name") + " \"" + Printable(storedName) + "\"");
    return;
  }
  cipher_.DecryptBlocks(leadBlock, 1);
  const int leadOffset = format::LeadDataOffset(leadBlock);
  if (leadOffset < 0) {
    Report(Error, "error_broken_tavro_format", nullptr, path);
    return;
  }

  // The body, read to its end and deciphered in memory: every sector must come back.
  unsigned char* buffer = buffer_.get();
  uint64_t remaining = length - format::kHeaderSize;
  for (;;) {
    if (stopFlag.load()) {
      outcome_ = Outcome::Stopped;
      Report(Message, "message_check_canceled", nullptr, path);
      return;
    }
    const size_t want = ChunkOf(remaining);
    const int64_t got = source.Read(buffer, want);
    if (got != static_cast<int64_t>(want)) {
      Report(Error, "error_read_file", nullptr, path);
      return;
    }
    AddProcessed(want);
    crew_.Decrypt(cipher_, buffer, want / 8);
    remaining -= want;
    Notify(ICodecObserver::BodyChunkDone, path, nullptr);
    if (want < static_cast<size_t>(bufferSize_) || remaining == 0) break;
  }

  const uint64_t plainLength = length - format::kHeaderSize + (sizeof leadBlock - static_cast<size_t>(leadOffset));
  outcome_ = Outcome::Done;
  ReportMessage(path, LookupText("message_check_intact") + " \"" + Printable(storedName) + "\" (" +
                          std::to_string(plainLength) + " byte)");
}
