// The file codec: enciphers one plain file into an enciphered file and
// deciphers one back, on the worker thread, one file at a time. It reports
// every outcome as one run-log line through an ILogSink and counts the bytes it
// handles for the progress display. It never touches a window and knows
// nothing of jobs; names for new enciphered files come from its owner.
//
// Its parts, each in its own file: the source it works from
// (codec/source_file.h), the output it writes (codec/work_file.h), the loop
// that moves a body through a format (codec/body_pump.h), the formats behind
// one seam (codec/file_format.h: the classic layout in
// codec/classic_format.h, the sealed one in codec/sealed_codec.h; a file is
// read as sealed when it begins with the sealed magic, as classic otherwise),
// and the end of a plain file (codec/plain_wipe.h).
//
// Safety rules the codec keeps on every path:
// - An output is written under a work name ("~tavro-XXXXXXXX.tmp", see
//   IsWorkFileName) in its final folder (the one its source was opened in,
//   held with it), flushed, given its times and attributes, and only then
//   renamed to its final name by a rename that never replaces an existing
//   file. No partial output ever sits under a final name.
// - The source is overwritten or deleted only after its output is complete and
//   on disk, and only once the output's name is seen to hold the output.
// - The source is held from its opening to its deletion, and it is renamed,
//   overwritten and deleted only while its name still leads to the file that
//   was read (and that the walk listed). A source that changed since it was
//   read is kept, and its output is not made, or goes again.
// - With verify on, the output is read back from the device (not the cache)
//   before it is placed and checked against what was read: its head must be
//   the bytes written, its body must open under the key to the plain file's
//   bytes (enciphering), or give the bytes deciphered (deciphering).
//   Otherwise "error_verify": the output goes, the source stays.
// - Any failure removes the partial output and leaves the source as it was,
//   its read-only attribute included.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/block_crew.h"
#include "codec/classic_format.h"
#include "codec/codec_report.h"
#include "codec/content_digest.h"
#include "codec/log_sink.h"
#include "codec/plain_wipe.h"
#include "codec/sealed_codec.h"
#include "codec/sealed_keys.h"
#include "codec/wipe_journal.h"
#include "codec/work_file.h"
#include "crypto/cast_cipher.h"
#include "platform/device_reader.h"
#include "platform/file.h"

class CSourceFile;

// Yields a fresh, unused full path for an enciphered file in folder (the job
// engine's MakeOutputName). The codec calls it when the destination it was
// given turns out to exist.
using OutputNamer = std::function<std::string(const std::string& folder)>;

class CFileCodec {
 public:
  static constexpr int32_t kBufferSize = 1048576;
  using Outcome = CCodecReport::Outcome;

  CFileCodec();
  ~CFileCodec();
  CFileCodec(const CFileCodec&) = delete;
  CFileCodec& operator=(const CFileCodec&) = delete;

  // Set to 1 from any thread to stop the file operation in progress before its
  // next body chunk. Every file operation clears it when it begins.
  std::atomic<unsigned char> stopFlag{0};
  // The options, copied from the settings when a job starts. Apart from
  // stopFlag: a load the compiler widens over two of them never spans it.
  alignas(8) unsigned char zeroPass = 0;  // overwrite the plain file with zeros
  unsigned char randomPass = 0;           // then with random bytes (0..254)
  unsigned char writeReadOnly = 0;        // read-only files may be processed
  unsigned char verify = 0;               // read each output back from the device before its source goes

  // Where the log lines go (not owned; may be null to drop them).
  void SetLogSink(ILogSink* sink) { report_.SetSink(sink); }
  // Fresh names when an enciphering destination exists already. Without one,
  // such a file is reported "message_file_create_failed" and left alone.
  void SetOutputNamer(OutputNamer namer) { namer_ = std::move(namer); }
  void SetObserver(ICodecObserver* observer) { report_.SetObserver(observer); }
  // The journal the wipes are recorded in (not owned; null: none is kept, as
  // for a codec used on its own). With one, a plain file takes its digit name
  // only after its entry is on the disk; when the entry cannot be written the
  // plain file is kept whole under its own name.
  void SetWipeJournal(CWipeJournal* journal) { wipe_.SetJournal(journal); }

  // Deferred wipes (off by default). A plain file that gets overwrite passes
  // is then left held under its digit name, recorded in the journal, when
  // EncryptFile returns; its passes and deletion wait for the next sync of its
  // folder (the next output placed there, or FinishPendingWipe), which puts its
  // digit name on the disk without a sync of its own. The job engine uses it
  // for folders of many files.
  void SetDeferWipes(bool on) { wipe_.SetDeferred(on); }
  // Finishes the wipe left waiting, if any: its folder is synced, then the
  // passes run and the file goes. Its bytes count in GetCounters. The owner
  // calls it at the end of a job, before the journal is closed. True when
  // there was one.
  bool FinishPendingWipe() { return wipe_.FinishPending(); }
  // Waiting wipes that failed since the last call: files not done, apart
  // from the file in progress (whose outcome is LastOutcome).
  uint32_t TakeFailedWipes() { return wipe_.TakeFailed(); }

  // At the start of a job, before anything else: forgets what the last job's
  // notes said (the read-back's cache note is said once per job and file system).
  void BeginJob() { cachedVolumes_.clear(); }
  // The password's bytes (up to the first zero byte, at most 16 are used).
  void SetKey(const char* password) { cipher_.SetKey(password); }
  // The job's master keys for sealed files (not owned; null, the default:
  // sealed files are neither read nor written).
  void SetSealedKeys(sealed::CMasterKeys* keys) {
    sealedKeys_ = keys;
    sealedWriter_.SetKeys(keys, sealedSalt_, sealedParams_);
    sealedReader_.SetKeys(keys);
  }
  // EncryptFile writes sealed files (on) under salt at params (the writer's
  // by default), whose master key the keys already hold, or classic ones
  // (off, the default).
  void SetWriteSealed(bool on, const sealed::Salt& salt = sealed::Salt(),
                      const sealed::Params& params = sealed::Params()) {
    writeSealed_ = on;
    sealedSalt_ = salt;
    sealedParams_ = params;
    sealedWriter_.SetKeys(sealedKeys_, salt, params);
  }

  // Enciphers plainPath into destPath (a full path that should not exist yet),
  // carries the plain file's times and attributes over, runs the overwrite
  // passes and removes the plain file. Every outcome is reported. `listed` is
  // the file's identity as the walk saw it, where known: a name that leads
  // elsewhere by the time the file is opened is reported and left alone.
  void EncryptFile(const std::string& plainPath, const std::string& destPath,
                   const platform::FileIdentity& listed = platform::FileIdentity());
  // Deciphers an enciphered file beside itself under its stored name and
  // removes it. Every outcome is reported. `listed` as for EncryptFile.
  void DecryptFile(const std::string& path, const platform::FileIdentity& listed = platform::FileIdentity());
  // Reads an enciphered file to its end, deciphering it in memory, and reports
  // whether it is intact under the key: its length, head, stored name (a safe
  // file name here) and every byte readable. An intact file gets a message
  // line with its stored name and plain length. Opens it for reading only and
  // changes nothing. `listed` as for EncryptFile.
  void CheckFile(const std::string& path, const platform::FileIdentity& listed = platform::FileIdentity());

  // At the start of a job: finishes every wipe the journal holds whose file
  // is still there and held by no other run, with the passes its entry
  // recorded, then the deletion, one log line each. The file is the one
  // recorded when its size is the same and its write time or its first bytes
  // show it is (as it was read, or as a pass left it), whatever its identity
  // (file systems such as FAT make identities up anew); a line of the older
  // form, without a write time, goes by identity and size. Drops, and says,
  // damaged lines; leaves other runs' live wipes alone. Keeps, and says once, the entries whose folder cannot be
  // reached or whose file cannot be opened now, and those whose file is not the one recorded (such a file stays out of
  // every walk). The journal is rewritten when this run has it alone.
  void RecoverWipes(CWipeJournal& journal) { wipe_.Recover(journal); }

  // How the last file operation ended.
  Outcome LastOutcome() const { return report_.outcome; }

  // Bytes handled in the current (or last) file operation; readable from any thread.
  uint64_t GetCounters() const { return report_.Processed(); }
  void ResetCounters() { report_.ResetProcessed(); }

  // "message" / "error" text, " : ", text, " : ", path, to the log sink.
  void ReportMessage(const std::string& path, const std::string& text) { report_.Message(path, text); }
  void ReportError(const std::string& path, const std::string& text) { report_.Error(path, text); }

 private:
  // Where an output went.
  struct Placement {
    std::string path;
    platform::FileIdentity identity;
  };
  // The read-back of an output before its source goes (verify on).
  enum class ReadBack { Same, Differs, Stopped };
  ReadBack ReadBackEnciphered(IFormatReader& reader, platform::File& file, const std::vector<unsigned char>& head,
                              uint64_t body, const std::string& folder);
  ReadBack ReadBackPlain(IFormatReader& reader, platform::File& file, size_t headPlain, uint64_t length,
                         const std::string& folder);
  // What a read-back proved: the same bytes (true); else the output goes when
  // stopped, or "error_verify" is said, and false.
  bool Proved(ReadBack proof, CWorkFile& out, const char* stopKey, const std::string& path);
  // The read-back could not bypass the system's cache: said once per job and file system.
  void NoteCachedReadBack(platform::File& file, const std::string& folder);
  // The finished output takes its final name (a fresh one where freshNames
  // and a namer allow, when the name is taken), which must then hold it; the
  // source must still be what was read. Reports why not, and false.
  bool PlaceOutput(CWorkFile& out, const std::string& folder, const std::string& path, bool freshNames,
                   CSourceFile& source, const std::string& failPath, Placement* placed);
  void ReportStop(const char* key, const std::string& path);
  // The head of a new output: the name and key the writer takes, the lead bytes read, the head written.
  bool WriteHead(IFormatWriter& writer, CSourceFile& plain, CWorkFile& out, CContentDigest* digest,
                 std::vector<unsigned char>* head);
  // The head of an enciphered file, read and opened up to the stored name.
  bool ReadHead(IFormatReader& reader, CSourceFile& source, std::vector<unsigned char>* head, std::string* storedName);
  // The reader for an enciphered file, by its first bytes (then read again from the start).
  IFormatReader* ReaderFor(platform::File& file, const std::string& path);
  // Says why a reader refused a file; false.
  bool Refused(const IFormatReader& reader, FileVerdict verdict, const char* tag, const std::string& path);
  // A stored name this system can write in the enciphered file's folder; otherwise said, and false.
  bool NameWritable(const std::string& storedName, const std::string& path, bool checkLength);
  // The enciphered file goes once its output is placed; or, when it cannot, the output goes again.
  void RemoveEnciphered(CSourceFile& source, const Placement& placed);
  // The plain file's times, owner, permissions and attributes onto the output, which is then flushed.
  bool FinishOutput(CWorkFile& out, CSourceFile& source, const std::string& path);

  CCodecReport report_;
  CCastCipher cipher_;
  // Body chunks are enciphered on two threads. Its own cache line: the
  // hand-over's writes must not share one with the key schedule both read.
  alignas(64) CBlockCrew crew_;
  std::unique_ptr<unsigned char[]> buffer_;
  CClassicWriter classicWriter_;
  CClassicReader classicReader_;
  CSealedWriter sealedWriter_;
  CSealedReader sealedReader_;
  CContentDigest digest_;          // of the plain bytes of the file in progress (verify on)
  platform::DeviceReader reader_;  // reads outputs back from the device
  CPlainWipe wipe_;
  OutputNamer namer_;
  sealed::CMasterKeys* sealedKeys_ = nullptr;
  bool writeSealed_ = false;
  sealed::Salt sealedSalt_{};
  sealed::Params sealedParams_{};
  // File systems (volumes) whose read-back came from a cache in this job.
  std::vector<uint64_t> cachedVolumes_;
};
