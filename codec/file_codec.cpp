#include "codec/file_codec.h"

#include <algorithm>
#include <cstring>

#include "codec/body_pump.h"
#include "codec/names.h"
#include "codec/source_file.h"
#include "platform/device_reader.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "text/text_table.h"

using platform::File;
using platform::Printable;

namespace {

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

// True while the name still leads to the file of that identity.
bool StillThere(const std::string& path, const platform::FileIdentity& identity) {
  platform::FileIdentity now;
  return platform::IdentityOf(path, &now) && now == identity;
}

CBodyPump::Read ReaderOf(File& file) {
  return [&file](void* buffer, size_t size) { return file.Read(buffer, size); };
}

}  // namespace

CFileCodec::CFileCodec()
    : buffer_(new unsigned char[kBufferSize]),
      classicWriter_(cipher_, crew_),
      classicReader_(cipher_, crew_),
      sealedWriter_(crew_),
      sealedReader_(crew_),
      wipe_(report_, buffer_.get(), kBufferSize) {}

CFileCodec::~CFileCodec() {
  // Nobody to tell any more, and the journal may be gone: the wipe still ends.
  report_.SetSink(nullptr);
  report_.SetObserver(nullptr);
  wipe_.SetJournal(nullptr);
  wipe_.FinishPending();
}

void CFileCodec::ReportStop(const char* key, const std::string& path) {
  report_.outcome = Outcome::Stopped;
  report_.Report(Message, key, nullptr, path);
}

bool CFileCodec::FinishOutput(CWorkFile& out, CSourceFile& source, const std::string& path) {
  // Times (whole seconds), owner and permissions, attributes of the source;
  // then everything on the disk before anything happens to the source.
  if (!out.file.SetTimes(source.Opened().times) || !out.file.CopyAccessFrom(source.Held()) ||
      !out.file.SetAttributes(source.InitialAttributes())) {
    report_.Report(Error, "error_file_status", nullptr, path);
    return false;
  }
  if (!out.file.Flush()) {
    report_.Report(Error, "error_write_file", nullptr, path);
    return false;
  }
  return true;
}

void CFileCodec::EncryptFile(const std::string& plainPath, const std::string& destPath,
                             const platform::FileIdentity& listed) {
  stopFlag.store(0);
  report_.Begin();
  const std::string plainName = platform::NameOf(plainPath);
  // A name that this system could never write back is refused first, before
  // anything about the file is changed (its read-only attribute, say).
  const NameVerdict hostVerdict = CheckFileName(plainName, HostNameRules());
  if (hostVerdict != NameVerdict::Ok) {
    report_.Report(Error, hostVerdict == NameVerdict::ControlByte ? "error_name_control" : "error_unsafe_name", nullptr,
                   plainPath);
    return;
  }
  std::unique_ptr<CSourceFile> plain(new CSourceFile);
  if (!plain->Open(plainPath, listed, writeReadOnly, report_)) return;
  const uint64_t length = plain->Opened().size;
  const std::string destFolder = platform::FolderOf(destPath);
  wipe_.LeavingFor(destFolder);

  CWorkFile out;
  if (!out.Create(destFolder, &plain->Held())) {
    report_.Report(Message, "message_file_create_failed", nullptr, plainPath);
    return;
  }
  IFormatWriter& writer = writeSealed_ ? static_cast<IFormatWriter&>(sealedWriter_) : classicWriter_;
  IFormatReader& readBack = writeSealed_ ? static_cast<IFormatReader&>(sealedReader_) : classicReader_;
  digest_.Reset();
  CContentDigest* digest = verify ? &digest_ : nullptr;
  std::vector<unsigned char> head;
  if (!WriteHead(writer, *plain, out, digest, &head)) return;
  unsigned char* buffer = buffer_.get();
  const size_t lead = writer.LeadSize(length);
  CBodyPump pump(buffer, kBufferSize, stopFlag, report_);
  const CBodyPump::Result body = pump.Seal(writer, ReaderOf(plain->Held()), out.file, length - lead, digest, plainPath);
  switch (body.kind) {
    case CBodyPump::Result::Done:
      break;
    case CBodyPump::Result::Stopped:
      out.Discard();
      ReportStop("message_encryption_canceled", plainPath);
      return;
    case CBodyPump::Result::WriteFailed:
      report_.Report(Error, "error_write_file", nullptr, plainPath);
      return;
    default:
      report_.Report(Error, "error_read_file", nullptr, plainPath);
      return;
  }
  if (!FinishOutput(out, *plain, plainPath)) return;
  // Proof before destruction: the output, read back from the device, must be
  // the head that was written and open to the very bytes that were read.
  if (verify && !Proved(ReadBackEnciphered(readBack, out.file, head, writer.StoredSize(length - lead), destFolder), out,
                        "message_encryption_canceled", plainPath)) {
    return;
  }
  Placement placed;
  if (!PlaceOutput(out, destFolder, destPath, true, *plain, plainPath, &placed)) return;
  report_.outcome = Outcome::Done;
  wipe_.Remove(std::move(plain), placed.path, placed.identity, zeroPass != 0, randomPass != 0);
  // Enciphered all the same: the other system would refuse to write this name back.
  if (!IsSafeFileName(plainName, OtherNameRules())) {
    report_.Report(Message, "message_name_not_portable", nullptr, plainPath);
  }
}

bool CFileCodec::WriteHead(IFormatWriter& writer, CSourceFile& plain, CWorkFile& out, CContentDigest* digest,
                           std::vector<unsigned char>* head) {
  const std::string& plainPath = plain.Path();
  const uint64_t length = plain.Opened().size;
  switch (writer.Begin(platform::NameOf(plainPath), length)) {
    case FileVerdict::Ok:
      break;
    case FileVerdict::KeyLineFeed:
      report_.Report(Message, "error_word", nullptr, plainPath);
      return false;
    case FileVerdict::SafetyCheck:
      report_.Report(Error, "error_safety_check", nullptr, plainPath);
      return false;
    case FileVerdict::NameTooLong:
      report_.Report(Error, "error_max_path", nullptr, plainPath);
      return false;
    case FileVerdict::NameNotUtf8:
      report_.Report(Error, "error_sealed_name", nullptr, plainPath);
      return false;
    case FileVerdict::KeyRefused:
      report_.Report(Error, "error_sealed_key", nullptr, plainPath);
      return false;
    case FileVerdict::NoMemory:
      report_.Report(Error, "error_sealed_no_memory", nullptr, plainPath);
      return false;
    default:
      report_.Report(Error, "error_unsafe_name", nullptr, plainPath);
      return false;
  }
  unsigned char* buffer = buffer_.get();
  const size_t lead = writer.LeadSize(length);
  if (lead > 0 && plain.Held().Read(buffer, lead) != static_cast<int64_t>(lead)) {
    report_.Report(Error, "error_read_file", ":Leave", plainPath);
    return false;
  }
  writer.Head(buffer, head, digest);
  if (!out.file.Write(head->data(), head->size())) {
    report_.Report(Error, "error_write_file", nullptr, plainPath);
    return false;
  }
  report_.Add(head->size());
  return true;
}

bool CFileCodec::PlaceOutput(CWorkFile& out, const std::string& folder, const std::string& path, bool freshNames,
                             CSourceFile& source, const std::string& failPath, Placement* placed) {
  // The source must still be what was read, up to the moment it is touched:
  // a program that ignores the lock (POSIX) may have written to it while it
  // was read or while the output was flushed (both may take long), and the
  // output would miss what it wrote.
  if (source.Changed()) {
    report_.Report(Error, "error_file_changed", nullptr, source.Path());
    return false;
  }
  // The final name, never replacing a file that appeared meanwhile.
  placed->path = path;
  platform::RenameResult result = out.Place(path);
  for (int attempt = 0; freshNames && attempt < 16 && result == platform::RenameResult::NameTaken && namer_;
       ++attempt) {
    placed->path = namer_(folder);
    if (placed->path.empty()) break;
    result = out.Place(placed->path);
  }
  if (!freshNames && result == platform::RenameResult::NameTaken) {
    report_.Report(Error, "error_same_filename", nullptr, placed->path);
    return false;
  }
  if (!Placed(result)) {
    report_.Report(Message, "message_file_create_failed", nullptr, failPath);
    return false;
  }
  if (!out.file.IsNamed(placed->path)) {
    // Another program put a file of its own in the work file's place just
    // before the rename: that file holds the name now, not the output.
    report_.Report(Error, "error_file_replaced", nullptr, placed->path);
    return false;
  }
  placed->identity = out.Settle();
  // The output holds what the source was: when that changed, it goes again and the source stays.
  const auto changedMeanwhile = [&] {
    if (!source.Changed()) return false;
    RemoveOutput(placed->path, placed->identity);
    report_.Report(Error, "error_file_changed", nullptr, source.Path());
    return true;
  };
  // An enciphered output is judged before anything else goes on in its folder.
  if (freshNames && changedMeanwhile()) return false;
  wipe_.FolderSynced(folder, result == platform::RenameResult::Done);
  report_.Notify(ICodecObserver::OutputPlaced, placed->path, &source.Held());
  if (result == platform::RenameResult::NotSynced) {
    // The output's name may not survive a power cut: the source stays.
    report_.Report(Error, "error_folder_sync", nullptr, source.Path());
    return false;
  }
  return !changedMeanwhile();
}

bool CFileCodec::Proved(ReadBack proof, CWorkFile& out, const char* stopKey, const std::string& path) {
  if (proof == ReadBack::Same) return true;
  if (proof == ReadBack::Stopped) {
    out.Discard();
    ReportStop(stopKey, path);
  } else {
    report_.Report(Error, "error_verify", nullptr, path);
  }
  return false;
}

void CFileCodec::NoteCachedReadBack(File& file, const std::string& folder) {
  platform::FileInfo info;
  const uint64_t volume = file.Status(&info) ? info.identity.volume : 0;
  if (std::find(cachedVolumes_.begin(), cachedVolumes_.end(), volume) != cachedVolumes_.end()) return;
  cachedVolumes_.push_back(volume);
  report_.Report(Message, "message_verify_cached", nullptr, folder);
}

CFileCodec::ReadBack CFileCodec::ReadBackEnciphered(IFormatReader& reader, File& file,
                                                    const std::vector<unsigned char>& head, uint64_t body,
                                                    const std::string& folder) {
  const uint64_t expected = digest_.Value();
  DeviceRead reading(reader_);
  if (!reader_.Open(file)) return ReadBack::Differs;
  if (reader_.FromCache()) NoteCachedReadBack(file, folder);
  // The whole head, every byte as it was written; then its plain bytes and
  // the body as the reader gives them.
  if (reader.CheckLength(head.size() + body) != FileVerdict::Ok) return ReadBack::Differs;
  std::vector<unsigned char> back(head.size());
  if (reader_.Read(back.data(), back.size()) != static_cast<int64_t>(back.size()) || back != head) {
    return ReadBack::Differs;
  }
  std::string name;
  std::vector<unsigned char> plain;
  digest_.Reset();
  if (reader.OpenHead(back.data(), back.size(), &name) != FileVerdict::Ok ||
      reader.HeadPlain(&plain, &digest_) != FileVerdict::Ok) {
    return ReadBack::Differs;
  }
  CBodyPump pump(buffer_.get(), kBufferSize, stopFlag, report_);
  const auto read = [this](void* buffer, size_t size) { return reader_.Read(buffer, size); };
  const CBodyPump::Result result = pump.ReadBack(reader, read, body, false, &digest_);
  if (result.kind == CBodyPump::Result::Stopped) return ReadBack::Stopped;
  return result.kind == CBodyPump::Result::Done && digest_.Value() == expected ? ReadBack::Same : ReadBack::Differs;
}

CFileCodec::ReadBack CFileCodec::ReadBackPlain(IFormatReader& reader, File& file, size_t headPlain, uint64_t length,
                                               const std::string& folder) {
  const uint64_t expected = digest_.Value();
  DeviceRead reading(reader_);
  if (!reader_.Open(file)) return ReadBack::Differs;
  if (reader_.FromCache()) NoteCachedReadBack(file, folder);
  std::vector<unsigned char> first(headPlain);
  if (headPlain > length || reader_.Read(first.data(), headPlain) != static_cast<int64_t>(headPlain)) {
    return ReadBack::Differs;
  }
  digest_.Reset();
  digest_.Update(first.data(), first.size());
  CBodyPump pump(buffer_.get(), kBufferSize, stopFlag, report_);
  const auto read = [this](void* buffer, size_t size) { return reader_.Read(buffer, size); };
  const CBodyPump::Result result = pump.ReadBack(reader, read, length - headPlain, true, &digest_);
  if (result.kind == CBodyPump::Result::Stopped) return ReadBack::Stopped;
  return result.kind == CBodyPump::Result::Done && digest_.Value() == expected ? ReadBack::Same : ReadBack::Differs;
}

void CFileCodec::DecryptFile(const std::string& path, const platform::FileIdentity& listed) {
  stopFlag.store(0);
  report_.Begin();
  std::string folder;
  const bool hasFolder = platform::SplitPath(path, &folder, nullptr);
  wipe_.LeavingFor(folder);  // a wipe waiting in another folder gets no sync from this file
  CSourceFile source;
  if (!source.Open(path, listed, writeReadOnly, report_)) return;
  const uint64_t length = source.Opened().size;
  IFormatReader* chosen = ReaderFor(source.Held(), path);
  if (!chosen) return;
  IFormatReader& reader = *chosen;
  std::vector<unsigned char> head;
  std::string storedName;
  if (!ReadHead(reader, source, &head, &storedName)) return;
  if (!hasFolder) {
    report_.Report(Error, "error_get_decryption_filename", nullptr, reader.NameAtEnd() ? path : Printable(storedName));
    return;
  }
  // A name that comes with the body is judged, and its path made, once the last piece has opened.
  std::string outputPath;
  const auto outputOrSource = [&]() -> const std::string& { return outputPath.empty() ? path : outputPath; };
  if (!reader.NameAtEnd()) {
    if (!NameWritable(storedName, path, false)) return;
    outputPath = platform::JoinPath(folder, storedName);
    if (platform::LookupPath(outputPath, nullptr)) {
      report_.Report(Error, "error_same_filename", nullptr, outputPath);
      return;
    }
  }
  CWorkFile out;
  if (!out.Create(folder, &source.Held())) {
    report_.Report(Message, "message_file_create_failed", nullptr, outputOrSource());
    return;
  }
  digest_.Reset();
  CContentDigest* digest = verify ? &digest_ : nullptr;
  std::vector<unsigned char> headPlain;
  if (reader.HeadPlain(&headPlain, digest) != FileVerdict::Ok) {
    report_.Report(Error, "error_broken_tavro_format", ":Decript.Leave", path);
    return;
  }
  if (!headPlain.empty() && !out.file.Write(headPlain.data(), headPlain.size())) {
    report_.Report(Error, "error_write_file", nullptr, outputOrSource());
    return;
  }
  CBodyPump pump(buffer_.get(), kBufferSize, stopFlag, report_);
  const CBodyPump::Result body =
      pump.Open(reader, ReaderOf(source.Held()), &out.file, length - head.size(), digest, path);
  switch (body.kind) {
    case CBodyPump::Result::Done:
      break;
    case CBodyPump::Result::Stopped:
      out.Discard();
      ReportStop("message_decryption_canceled", path);
      return;
    case CBodyPump::Result::WriteFailed:
      report_.Report(Error, "error_write_file", nullptr, outputOrSource());
      return;
    case CBodyPump::Result::Refused:
      // Another program cut or replaced the file while it was read: that is said, not damage.
      if (source.Changed()) {
        report_.Report(Error, "error_file_changed", nullptr, path);
        return;
      }
      Refused(reader, body.verdict, nullptr, path);
      return;
    default:
      if (reader.NameAtEnd() && source.Changed()) {
        report_.Report(Error, "error_file_changed", nullptr, path);
        return;
      }
      // A piece that came back short: ragged (the file shrank to no whole block) or not readable.
      report_.Report(
          Error,
          !reader.NameAtEnd() && body.got >= 0 && body.got % 8 != 0 ? "error_broken_tavro_format" : "error_read_file",
          nullptr, path);
      return;
  }
  if (reader.NameAtEnd()) {
    const FileVerdict named = reader.LateName(&storedName);
    if (named != FileVerdict::Ok) {
      Refused(reader, named, nullptr, path);
      return;
    }
    // The format's own check: a name no file here can have is refused, naming the .cpy.
    if (!NameWritable(storedName, path, true)) return;
    outputPath = platform::JoinPath(folder, storedName);
    if (platform::LookupPath(outputPath, nullptr)) {
      report_.Report(Error, "error_same_filename", nullptr, outputPath);
      return;
    }
  }
  if (!FinishOutput(out, source, outputPath)) return;
  // The output, read back from the device, must hold the very bytes deciphered.
  if (verify && !Proved(ReadBackPlain(reader, out.file, headPlain.size(), body.plain + headPlain.size(), folder), out,
                        "message_decryption_canceled", path)) {
    return;
  }
  Placement placed;
  if (!PlaceOutput(out, folder, outputPath, false, source, outputPath, &placed)) return;
  RemoveEnciphered(source, placed);
}

bool CFileCodec::ReadHead(IFormatReader& reader, CSourceFile& source, std::vector<unsigned char>* head,
                          std::string* storedName) {
  const std::string& path = source.Path();
  const uint64_t length = source.Opened().size;
  const FileVerdict fits = reader.CheckLength(length);
  if (fits != FileVerdict::Ok) return Refused(reader, fits, nullptr, path);
  head->resize(reader.HeadSize(length));
  const int64_t got = source.Held().Read(head->data(), head->size());
  if (got != static_cast<int64_t>(head->size())) {
    const char* tag = reader.NameAtEnd()                                                           ? nullptr
                      : got < static_cast<int64_t>(format::kKeyCheckSize)                          ? ":Decript.Key"
                      : got < static_cast<int64_t>(format::kKeyCheckSize + format::kNameBlockSize) ? ":Decript.FileName"
                                                                                                   : ":Decript.Leave";
    report_.Report(Error, "error_read_file", tag, path);
    return false;
  }
  report_.Add(head->size());
  const FileVerdict opened = reader.OpenHead(head->data(), head->size(), storedName);
  if (opened != FileVerdict::Ok) return Refused(reader, opened, nullptr, path);
  return true;
}

IFormatReader* CFileCodec::ReaderFor(File& file, const std::string& path) {
  unsigned char magic[sealed::kMagicSize];
  const int64_t got = file.Read(magic, sizeof magic);
  if (got < 0 || !file.Seek(0)) {
    report_.Report(Error, "error_read_file", nullptr, path);
    return nullptr;
  }
  // A sealed file is never taken for a classic one, whatever it holds after the magic.
  if (sealed::HasMagic(magic, static_cast<size_t>(got))) return &sealedReader_;
  return &classicReader_;
}

bool CFileCodec::Refused(const IFormatReader& reader, FileVerdict verdict, const char* tag, const std::string& path) {
  const char* key = "error_broken_tavro_format";
  switch (verdict) {
    case FileVerdict::NotFormat:
      key = "error_tavro_format";
      break;
    case FileVerdict::WrongPassword:
      key = &reader == &sealedReader_ ? "error_sealed_wrong_password" : "error_password_missing";
      break;
    case FileVerdict::Unsupported:
      key = "error_sealed_unsupported";
      break;
    case FileVerdict::KeyRefused:
      key = "error_sealed_key";
      break;
    case FileVerdict::NoMemory:
      key = "error_sealed_no_memory";
      break;
    case FileVerdict::Truncated:
      key = "error_sealed_truncated";
      break;
    case FileVerdict::Altered:
      key = "error_sealed_altered";
      break;
    case FileVerdict::ExtraBytes:
      key = "error_sealed_extra_bytes";
      break;
    case FileVerdict::BadNameRecord:
      key = "error_sealed_name_record";
      break;
    case FileVerdict::StoredNameBad:
      key = "error_sealed_unsafe_name";
      break;
    case FileVerdict::NameCodePage:
      key = "error_sealed_name_code_page";
      break;
    default:
      break;
  }
  report_.Report(Error, key, tag, path);
  return false;
}

bool CFileCodec::NameWritable(const std::string& storedName, const std::string& path, bool checkLength) {
  if (!IsSafeFileName(storedName, HostNameRules())) {
    // Nothing is written outside the enciphered file's folder, nor under a name that is not a safe file name here.
    report_.Error(path, LookupText("error_unsafe_name") + " \"" + Printable(storedName) + "\"");
    report_.outcome = Outcome::Failed;
    return false;
  }
  if (checkLength && NameTooLong(storedName, HostNameRules())) {
    // Deciphering could not create a file of that name here.
    report_.Error(path, LookupText("error_max_path") + " \"" + Printable(storedName) + "\"");
    report_.outcome = Outcome::Failed;
    return false;
  }
  return true;
}

void CFileCodec::RemoveEnciphered(CSourceFile& source, const Placement& placed) {
  const std::string& path = source.Path();
  switch (source.Held().Remove(path)) {
    case platform::RemoveResult::Done:
      source.Forget();
      source.Close();
      report_.outcome = Outcome::Done;
      return;
    case platform::RemoveResult::NotThisFile:
      // Another file has taken the name: it stays, and so does the output of
      // the file that was read (its only copy now).
      report_.Report(Error, "error_file_replaced", nullptr, path);
      return;
    case platform::RemoveResult::Failed:
      break;
  }
  if (StillThere(path, source.Opened().identity)) {
    // The enciphered file stays; its deciphered twin goes again.
    RemoveOutput(placed.path, placed.identity);
    report_.Report(Error, "error_file_status", nullptr, placed.path);
  } else {
    // Gone meanwhile (another program): the output is the only copy left.
    report_.Report(Error, "error_source_vanished", nullptr, path);
  }
}

void CFileCodec::CheckFile(const std::string& path, const platform::FileIdentity& listed) {
  stopFlag.store(0);
  report_.Begin();
  File source;
  platform::FileInfo opened;
  if (!source.OpenForReading(path) || !source.Status(&opened)) {
    report_.Report(Message, "message_file_open_failed", nullptr, path);
    return;
  }
  if (listed.Known() && listed != opened.identity) {
    report_.Report(Error, "error_file_replaced", nullptr, path);
    return;
  }
  const uint64_t length = opened.size;
  IFormatReader* chosen = ReaderFor(source, path);
  if (!chosen) return;
  IFormatReader& reader = *chosen;
  const FileVerdict fits = reader.CheckLength(length);
  if (fits != FileVerdict::Ok) {
    Refused(reader, fits, nullptr, path);
    return;
  }
  std::vector<unsigned char> head(reader.HeadSize(length));
  if (source.Read(head.data(), head.size()) != static_cast<int64_t>(head.size())) {
    report_.Report(Error, "error_read_file", nullptr, path);
    return;
  }
  report_.Add(head.size());
  std::string storedName;
  const FileVerdict headVerdict = reader.OpenHead(head.data(), head.size(), &storedName);
  if (headVerdict != FileVerdict::Ok) {
    Refused(reader, headVerdict, nullptr, path);
    return;
  }
  if (!reader.NameAtEnd() && !NameWritable(storedName, path, true)) return;
  std::vector<unsigned char> headPlain;
  if (reader.HeadPlain(&headPlain, nullptr) != FileVerdict::Ok) {
    report_.Report(Error, "error_broken_tavro_format", nullptr, path);
    return;
  }
  // The body, read to its end and opened in memory: every sector must come back.
  CBodyPump pump(buffer_.get(), kBufferSize, stopFlag, report_);
  const CBodyPump::Result body = pump.Open(reader, ReaderOf(source), nullptr, length - head.size(), nullptr, path);
  if (body.kind == CBodyPump::Result::Stopped) {
    ReportStop("message_check_canceled", path);
    return;
  }
  if (body.kind == CBodyPump::Result::Refused) {
    Refused(reader, body.verdict, nullptr, path);
    return;
  }
  if (body.kind != CBodyPump::Result::Done) {
    report_.Report(Error, "error_read_file", nullptr, path);
    return;
  }
  if (reader.NameAtEnd()) {
    // Sealed: intact means every chunk opened, the name record's among them.
    const FileVerdict named = reader.LateName(&storedName);
    if (named != FileVerdict::Ok) {
      Refused(reader, named, nullptr, path);
      return;
    }
    if (!NameWritable(storedName, path, true)) return;
  }
  report_.outcome = Outcome::Done;
  report_.Message(path, LookupText("message_check_intact") + " \"" + Printable(storedName) + "\" (" +
                            std::to_string(body.plain + headPlain.size()) + " byte)");
}
