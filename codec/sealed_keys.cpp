/*
 * Derives the sealed format's keys with libsodium. The master key comes from one Argon2id run over
 * the password, salt and params. The header and body keys are keyed BLAKE2b hashes of a fixed
 * label and the file nonce under that master key. CMasterKeys judges its password once and keeps
 * master keys by salt and params behind one mutex, deriving on a miss while it holds the lock. The
 * key-holding structs zero their bytes in their destructors.
 */
#include "codec/sealed_keys.h"

#include <sodium.h>

#include <cstring>

#include "codec/utf8.h"

namespace sealed {

namespace {

// The master key is the BLAKE2b key, and the format's smallest T and m must be values libsodium's
// Argon2id accepts.
static_assert(crypto_generichash_KEYBYTES_MAX >= kKeySize, "generichash key size");
static_assert(crypto_pwhash_argon2id_OPSLIMIT_MIN <= kMinOpsLimit, "smallest T");
static_assert(crypto_pwhash_argon2id_MEMLIMIT_MIN <= size_t{kMinMemKiB} * 1024, "smallest m");

// The two labels differ, so the same M and N still give a KH distinct from KB.
constexpr char kHeaderLabel[] = "tavro sealed 1 header";
constexpr char kBodyLabel[] = "tavro sealed 1 body";

// keyed BLAKE2b-256 of label (its ASCII bytes, no terminator) || nonce under M.
void LabelledKey(const MasterKey& master, const char* label, const FileNonce& nonce,
                 std::array<unsigned char, kKeySize>* out) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, master.bytes.data(), kKeySize, kKeySize);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(label), std::strlen(label));
  crypto_generichash_update(&state, nonce.data(), nonce.size());
  crypto_generichash_final(&state, out->data(), kKeySize);
  // The hash state held material keyed by M, so it is wiped before the stack frame goes.
  sodium_memzero(&state, sizeof state);
}

}  // namespace

bool Init() {
  // A function-local static is initialised once, even with threads. sodium_init returns 1 when
  // already started, so any result >= 0 means success.
  static const bool started = sodium_init() >= 0;
  return started;
}

Verdict CheckPassword(std::string_view password) {
  if (password.empty()) return Verdict::EmptyPassword;
  if (!utf8::IsValid(password)) return Verdict::PasswordNotUtf8;
  return Verdict::Ok;
}

Salt NewSalt() {
  // The random generator needs libsodium started; the result of Init is not checked here.
  Init();
  Salt salt;
  randombytes_buf(salt.data(), salt.size());
  return salt;
}

FileNonce NewFileNonce() {
  Init();
  FileNonce nonce;
  randombytes_buf(nonce.data(), nonce.size());
  return nonce;
}

MasterKey::~MasterKey() { sodium_memzero(bytes.data(), bytes.size()); }

FileKeys::~FileKeys() {
  sodium_memzero(header.data(), header.size());
  sodium_memzero(body.data(), body.size());
}

void DeriveFileKeys(const MasterKey& master, const FileNonce& nonce, FileKeys* keys) {
  Init();
  LabelledKey(master, kHeaderLabel, nonce, &keys->header);
  LabelledKey(master, kBodyLabel, nonce, &keys->body);
}

Verdict DeriveMasterKey(std::string_view password, const Salt& salt, const Params& params, MasterKey* out) {
  const Verdict verdict = CheckPassword(password);
  if (verdict != Verdict::Ok) return verdict;
  // Parameters are refused before Init and before Argon2id can allocate anything.
  if (!ParamsInRange(params)) return Verdict::Unsupported;
  Init();
  // With the password and the parameters in range, Argon2id fails only for
  // want of memory.
  if (crypto_pwhash(out->bytes.data(), kKeySize, password.data(), password.size(), salt.data(), params.opsLimit,
                    size_t{params.memKiB} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    // No partial key bytes are left in out after a failed run.
    sodium_memzero(out->bytes.data(), kKeySize);
    return Verdict::NoMemory;
  }
  return Verdict::Ok;
}

// The password is copied, so derivations made after the caller's string is gone still have it.
CMasterKeys::CMasterKeys(std::string_view password) : password_(password), passwordVerdict_(CheckPassword(password)) {}

CMasterKeys::~CMasterKeys() { sodium_memzero(password_.data(), password_.size()); }

const CMasterKeys::Entry* CMasterKeys::Find(const Salt& salt, const Params& params) const {
  for (const Entry& entry : entries_) {
    if (entry.salt == salt && entry.params == params) return &entry;
  }
  return nullptr;
}

Verdict CMasterKeys::Get(const Salt& salt, const Params& params, MasterKey* out) {
  // A refused password returns its verdict before the lock, so even a key stored by Put is not
  // handed out.
  if (passwordVerdict_ != Verdict::Ok) return passwordVerdict_;
  if (!ParamsInRange(params)) return Verdict::Unsupported;
  // The lock spans the derivation: a second thread asking for the same salt and params waits, then
  // finds the kept entry.
  std::lock_guard<std::mutex> lock(mutex_);
  if (const Entry* kept = Find(salt, params)) {
    *out = kept->key;
    return Verdict::Ok;
  }
  Entry entry{salt, params, {}};
  // This is counted before the run, so failed derivations count too.
  ++derivations_;
  const Verdict verdict = DeriveMasterKey(password_, salt, params, &entry.key);
  // A failed key is not kept, so the next Get with the same salt and params tries again.
  if (verdict != Verdict::Ok) return verdict;
  *out = entry.key;
  entries_.push_back(entry);
  return Verdict::Ok;
}

void CMasterKeys::Put(const Salt& salt, const Params& params, const MasterKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (entry.salt == salt && entry.params == params) {
      entry.key = key;
      return;
    }
  }
  // Put neither checks the password nor counts a derivation; an entry with the same salt and
  // params is overwritten.
  entries_.push_back(Entry{salt, params, key});
}

size_t CMasterKeys::Derivations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return derivations_;
}

}  // namespace sealed
