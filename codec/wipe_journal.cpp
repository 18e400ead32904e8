#include "codec/wipe_journal.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "platform/file_system.h"
#include "platform/path.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Far longer than any line written here (a folder path, escaped, and a name).
constexpr size_t kLongestLine = 1u << 16;

// Bytes up to the blank, '%' and DEL are written %hh: a line holds no blank
// but between its fields, and no line feed at all.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || b == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::string Hex64(uint64_t value) {
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

bool ReadHex(const std::string& text, size_t digits, uint64_t* value) {
  if (text.size() != digits) return false;
  *value = 0;
  for (const char c : text) {
    const int v = HexValue(c);
    if (v < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

bool ReadDecimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  *value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// FNV-1a, 32 bits: enough to tell a torn or altered line from a whole one.
uint32_t CheckValue(const std::string& text) {
  uint32_t h = 2166136261u;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string PassesText(const WipeEntry& e) {
  if (!e.zero && !e.random) return "-";
  return std::string(e.zero ? "z" : "") + (e.random ? "r" : "");
}

bool ReadPasses(const std::string& text, WipeEntry* e) {
  if (text != "-" && text != "z" && text != "r" && text != "zr") return false;
  e->zero = text.find('z') != std::string::npos;
  e->random = text.find('r') != std::string::npos;
  return true;
}

// The part of a line that identifies its entry: kind and check value left out.
std::string EntryKey(const WipeEntry& e) {
  return Hex64(e.identity.volume) + ' ' + Hex64(e.identity.index) + ' ' + std::to_string(e.size) + ' ' +
         Hex64(static_cast<uint64_t>(e.writeStamp)) + ' ' + PassesText(e) + ' ' + Hex64(e.seed).substr(8) + ' ' +
         Escape(e.folder) + ' ' + Escape(e.name);
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return fields;
}

}  // namespace

std::string WipeEntry::Path() const { return folder + platform::PathSeparator() + name; }

std::string WipeJournalLine(char kind, const WipeEntry& entry) {
  const std::string body = std::string(1, kind) + ' ' + EntryKey(entry);
  return body + ' ' + Hex64(CheckValue(body)).substr(8);
}

bool ReadWipeJournalLine(const std::string& line, char* kind, WipeEntry* entry) {
  const std::vector<std::string> fields = Fields(line);
  // kind, volume, index, size, [write time, passes, seed,] folder, name, check
  const bool older = fields.size() == 7;
  if ((!older && fields.size() != 10) || fields[0].size() != 1 || (fields[0][0] != '+' && fields[0][0] != '-')) {
    return false;
  }
  uint64_t check = 0;
  if (!ReadHex(fields.back(), 8, &check) || check != CheckValue(line.substr(0, line.size() - 9))) return false;
  WipeEntry e;
  if (!ReadHex(fields[1], 16, &e.identity.volume) || !ReadHex(fields[2], 16, &e.identity.index) ||
      !ReadDecimal(fields[3], &e.size)) {
    return false;
  }
  size_t at = 4;
  if (!older) {
    uint64_t stamp = 0, seed = 0;
    if (!ReadHex(fields[4], 16, &stamp) || !ReadPasses(fields[5], &e) || !ReadHex(fields[6], 8, &seed)) return false;
    e.writeStamp = static_cast<int64_t>(stamp);
    e.seed = static_cast<uint32_t>(seed);
    at = 7;
  }
  if (!Unescape(fields[at], &e.folder) || !Unescape(fields[at + 1], &e.name)) return false;
  // Only what the codec writes: a folder, and a name of digits in it.
  if (e.folder.empty() || !AllDigits(e.name) || !e.identity.Known()) return false;
  *kind = fields[0][0];
  *entry = e;
  return true;
}

CWipeJournal::~CWipeJournal() { Close(); }

bool CWipeJournal::Open(const std::string& folder, int waitMs) {
  Close();
  const char sep = platform::PathSeparator();
  path_ = folder + sep + kFileName;
  trouble_ = kCannotOpen;
  if (folder.empty() || !platform::CreateFolders(folder)) return false;
  if (!lock_.OpenForAppend(folder + sep + kLockName)) return false;
  alone_ = lock_.Lock(true, false);
  if (!alone_ && !LockShared(waitMs)) {
    lock_.Close();
    trouble_ = kLockedOut;
    return false;
  }
  uint64_t length = 0;
  if (!file_.OpenForAppend(path_) || !file_.Length(&length) || length > kMaxSize) {
    if (file_.IsOpen() && length > kMaxSize) trouble_ = kTooLarge;
    file_.Close();
    lock_.Close();
    alone_ = false;
    return false;
  }
  trouble_ = nullptr;
  folder_ = folder;
  folderSynced_ = false;
  appended_ = 0;
  Forget();
  return true;
}

void CWipeJournal::Forget() {
  readTo_ = 0;
  overlong_ = false;
  tooLarge_ = false;
  damaged_ = 0;
  pending_.clear();
  byKey_.clear();
  byName_.clear();
  finished_.clear();
}

bool CWipeJournal::LockShared(int waitMs) {
  // A run that holds the lock alone is finishing or dropping entries; it
  // shares it again soon. Polled, so that a run that never lets go costs a
  // bounded wait, not a job that never starts.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  for (;;) {
    if (lock_.Lock(false, false)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool CWipeJournal::Reattach() {
  if (!file_.IsOpen()) return false;
  platform::FileInfo held;
  platform::FileIdentity named;
  if (file_.Status(&held) && platform::IdentityOf(path_, &named) && held.identity == named) return true;
  file_.Close();
  Forget();
  uint64_t length = 0;
  if (!file_.OpenForAppend(path_) || !file_.Length(&length) || length > kMaxSize) {
    file_.Close();
    return false;
  }
  return true;
}

void CWipeJournal::Refresh() {
  if (!file_.IsOpen() || tooLarge_) return;
  uint64_t length = 0;
  if (!file_.Length(&length) || length <= readTo_) return;
  if (length > kMaxSize) tooLarge_ = true;
  if (tooLarge_ || !file_.Seek(readTo_)) return;
  // In pieces: whole lines only, a line still being appended is read next time.
  constexpr size_t kPiece = 1u << 20;
  std::string line;  // the line in progress
  std::vector<char> piece(kPiece);
  uint64_t at = readTo_;  // where the piece lies in the file
  uint64_t left = length - readTo_;
  while (left > 0) {
    const int64_t got = file_.Read(piece.data(), left < kPiece ? static_cast<size_t>(left) : kPiece);
    if (got <= 0) break;
    const size_t count = static_cast<size_t>(got);
    left -= count;
    const char* bytes = piece.data();
    size_t start = 0;
    for (;;) {
      const void* found = start < count ? std::memchr(bytes + start, '\n', count - start) : nullptr;
      if (!found) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(found) - bytes);
      if (overlong_) {
        ++damaged_;
        overlong_ = false;
      } else {
        line.append(bytes + start, end - start);
        ReadLine(line);
      }
      line.clear();
      start = end + 1;
      readTo_ = at + start;
    }
    if (!overlong_) {
      line.append(bytes + start, count - start);
      if (line.size() > kLongestLine) {
        // Not a line this program wrote: skipped to its end, not kept.
        overlong_ = true;
        line.clear();
      }
    }
    at += count;
    if (overlong_) readTo_ = at;
  }
}

void CWipeJournal::ReadLine(const std::string& line) {
  if (line.empty()) return;
  char kind = 0;
  WipeEntry entry;
  if (!ReadWipeJournalLine(line, &kind, &entry)) {
    ++damaged_;
    return;
  }
  std::string key = EntryKey(entry);
  if (kind == '+') {
    const std::string name = entry.name;
    pending_.push_back(Item{key, std::move(entry)});
    const Items::iterator item = std::prev(pending_.end());
    byKey_.emplace(std::move(key), item);
    byName_.emplace(name, item);
    return;
  }
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return;
  const Items::iterator item = found->second;
  byKey_.erase(found);
  const auto named = byName_.equal_range(item->entry.name);
  for (auto it = named.first; it != named.second; ++it) {
    if (it->second == item) {
      byName_.erase(it);
      break;
    }
  }
  finished_.push_back(std::move(item->entry));
  pending_.erase(item);
}

std::vector<WipeEntry> CWipeJournal::Pending(size_t* damaged) {
  Refresh();
  if (damaged) *damaged = damaged_;
  std::vector<WipeEntry> entries;
  entries.reserve(pending_.size());
  for (const Item& p : pending_) entries.push_back(p.entry);
  return entries;
}

bool CWipeJournal::AppendLine(char kind, const WipeEntry& entry, bool flush) {
  if (!file_.IsOpen()) return false;
  // The leading line feed ends whatever a crash may have left half written.
  const std::string line = '\n' + WipeJournalLine(kind, entry) + '\n';
  if (!file_.Write(line.data(), line.size())) return false;
  appended_ += line.size();
  if (!flush) return true;
  if (!file_.Flush()) return false;
  if (!folderSynced_) {
    // The journal's own name must be on the disk as well, once per job.
    if (!platform::SyncFolder(folder_)) return false;
    folderSynced_ = true;
  }
  return true;
}

bool CWipeJournal::Record(const WipeEntry& entry) { return AppendLine('+', entry, true); }

void CWipeJournal::Finish(const WipeEntry& entry) {
  AppendLine('-', entry, false);
  // A run alone compacts when it lets go; beside others, a job tidies as it goes.
  if (!alone_ && appended_ >= tidyAfter_) Tidy();
}

void CWipeJournal::Tidy() {
  appended_ = 0;  // tried: the next try waits for as many lines again
  if (!lock_.IsOpen() || !file_.IsOpen()) return;
  lock_.Unlock();
  if (lock_.Lock(true, false)) {
    alone_ = true;
    Compact();
    Share();
    return;
  }
  // Another run is about: the lock is shared again, and the journal may be a new file by now.
  if (!LockShared(30000) || !Reattach()) file_.Close();  // without the lock the journal is not used
}

bool CWipeJournal::Names(const std::string& path, const platform::FileIdentity& identity) {
  const std::string name = platform::NameOf(path);
  if (name == kFileName || name == kLockName || name == kFreshName) {
    // The journal's own files are no targets either.
    return !folder_.empty() && platform::SamePathNoCase(path, folder_ + platform::PathSeparator() + name);
  }
  if (!AllDigits(name)) return false;
  Refresh();
  const auto named = byName_.equal_range(name);
  for (auto it = named.first; it != named.second; ++it) {
    const WipeEntry& e = it->second->entry;
    if ((identity.Known() && e.identity == identity) || platform::SamePathNoCase(e.Path(), path)) return true;
  }
  return false;
}

bool CWipeJournal::Compact() {
  if (!alone_ || !Reattach()) return false;
  Refresh();
  if (tooLarge_) return false;  // what was not read is not dropped
  uint64_t length = 0;
  if (!file_.Length(&length)) return false;
  std::string text;
  for (const Item& p : pending_) text += WipeJournalLine('+', p.entry) + '\n';
  // A finished entry goes only once its file's removal is on the disk: its
  // folder synced, or the folder gone with it.
  std::unordered_map<std::string, bool> durable;  // by folder
  size_t kept = 0;
  for (const WipeEntry& e : finished_) {
    auto known = durable.find(e.folder);
    if (known == durable.end()) {
      const bool ok = platform::SyncFolder(e.folder) || platform::PathMissing(e.folder);
      known = durable.emplace(e.folder, ok).first;
    }
    if (!known->second) {
      text += WipeJournalLine('+', e) + '\n';
      ++kept;
    }
  }
  if (length == text.size() && damaged_ == 0 && kept == finished_.size()) return true;  // nothing to drop: as it is

  // A new file with the pending entries, renamed over the journal: a crash
  // leaves either the old journal or the new one, never a part.
  const std::string fresh = folder_ + platform::PathSeparator() + kFreshName;
  (void)platform::RemoveFile(fresh);  // a crash's leftover; if it stays, CreateNew below fails
  platform::File out;
  bool ok = out.CreateNew(fresh) && out.Write(text.data(), text.size()) && out.Flush();
  out.Close();
  file_.Close();  // Windows replaces no file that is open
  if (ok) {
    const platform::RenameResult r = platform::RenameReplacing(fresh, path_);
    ok = r == platform::RenameResult::Done || r == platform::RenameResult::NotSynced;
  }
  if (!ok) (void)platform::RemoveFile(fresh);  // the journal itself is unchanged; the next rewrite removes it
  Forget();
  if (!file_.OpenForAppend(path_)) return false;
  Refresh();
  return ok;
}

void CWipeJournal::Share() {
  if (!alone_) return;
  lock_.Unlock();
  alone_ = false;
  if (!LockShared(30000) || !Reattach()) file_.Close();  // without the lock the journal is not used
}

void CWipeJournal::Close() {
  if (lock_.IsOpen()) {
    if (!alone_ && file_.IsOpen()) {
      lock_.Unlock();
      alone_ = lock_.Lock(true, false);
    }
    if (alone_) Compact();
  }
  file_.Close();
  lock_.Close();  // lets go of the lock
  alone_ = false;
  folder_.clear();
  appended_ = 0;
  Forget();
}
