// The keys of the sealed format (codec/sealed_format.h):
//   P  = the whole password as UTF-8 bytes (not empty)
//   M  = Argon2id v1.3 (P, salt S, T passes, m KiB, parallelism 1), 32 bytes
//   KH = keyed BLAKE2b-256 of "tavro sealed 1 header" || N under M
//   KB = keyed BLAKE2b-256 of "tavro sealed 1 body" || N under M
// M costs one Argon2id run (about a second at the writer's parameters), so a
// job keeps the master keys it derived by (S, T, m) in one CMasterKeys; KH and
// KB are cheap and each file's own (N is random per file). Key bytes are wiped
// when they go.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "codec/sealed_format.h"

namespace sealed {

// Starts libsodium once; later calls return the first call's result at once.
// The program calls it at start-up, and the functions here call it as well.
// False when libsodium cannot start: then nothing sealed can be read or written.
bool Init();

// The password rules: Ok, EmptyPassword or PasswordNotUtf8.
Verdict CheckPassword(std::string_view password);

// Random salt and file nonce from libsodium's generator (the system's source).
Salt NewSalt();
FileNonce NewFileNonce();

struct MasterKey {
  std::array<unsigned char, kKeySize> bytes{};
  ~MasterKey();
};

struct FileKeys {
  std::array<unsigned char, kKeySize> header{};  // KH
  std::array<unsigned char, kKeySize> body{};    // KB
  ~FileKeys();
};

// KH and KB of the file whose nonce is nonce.
void DeriveFileKeys(const MasterKey& master, const FileNonce& nonce, FileKeys* keys);

// One Argon2id run: Ok; EmptyPassword or PasswordNotUtf8; Unsupported when
// params are beyond the format's limits (nothing is allocated then); NoMemory.
Verdict DeriveMasterKey(std::string_view password, const Salt& salt, const Params& params, MasterKey* out);

// The master keys of one password for the length of a job, by (salt, params).
// Several threads may share it; a derivation runs under its lock, so a thread
// asking for a key another is deriving waits for it instead of paying again.
class CMasterKeys {
 public:
  explicit CMasterKeys(std::string_view password);
  ~CMasterKeys();
  CMasterKeys(const CMasterKeys&) = delete;
  CMasterKeys& operator=(const CMasterKeys&) = delete;

  // The password's verdict (CheckPassword), judged once.
  Verdict PasswordVerdict() const { return passwordVerdict_; }

  // M for (salt, params): kept from before, or derived once and kept. The
  // verdicts of DeriveMasterKey (a refused password or parameters also with a
  // key kept); a failed derivation is not kept.
  Verdict Get(const Salt& salt, const Params& params, MasterKey* out);

  // Keeps key as M for (salt, params), as if derived: a key the job already
  // has (its password verifier's), or a fixed key for tests and fuzzing.
  void Put(const Salt& salt, const Params& params, const MasterKey& key);

  // The Argon2id runs Get has made so far.
  size_t Derivations() const;

 private:
  struct Entry {
    Salt salt;
    Params params;
    MasterKey key;
  };
  const Entry* Find(const Salt& salt, const Params& params) const;

  std::string password_;
  Verdict passwordVerdict_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_
  size_t derivations_ = 0;      // guarded by mutex_
};

}  // namespace sealed
