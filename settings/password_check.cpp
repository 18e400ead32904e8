/*
 * Keeps and checks the record of the last accepted password. The record is either a SHA-1 digest
 * in HashValue or a 56-byte verifier in PasswordVerifier. DerivePasswordKey takes the salt and
 * Argon2id parameters from a kept verifier, or makes a new salt at the writer's parameters.
 * MatchPassword compares that key's tag with the kept one, and KeepPassword writes the verifier
 * and clears the digest. The key must therefore be derived before either of them can use the
 * verifier path. The writer's parameters live in atomics, so tests can change them while
 * derivation runs on another thread.
 */
#include "settings/password_check.h"

#include <sodium.h>

#include <atomic>
#include <cstring>

#include "crypto/sha1.h"

namespace {

constexpr char kVerifierLabel[] = "tavro password verifier 1";
constexpr size_t kTagSize = 32;
// PasswordVerifier: T, m, salt, tag.
constexpr size_t kSaltAt = 8;
constexpr size_t kTagAt = kSaltAt + sealed::kSaltSize;
// Layout check: 8 bytes for the two parameters, plus the salt, plus a 32-byte tag, must fill the
// 56 bytes; this holds only while the salt is 16 bytes.
static_assert(kTagAt + kTagSize == sizeof(Settings::PasswordVerifier), "verifier layout");

std::atomic<uint32_t> gOpsLimit{sealed::kDefaultOpsLimit};
std::atomic<uint32_t> gMemKiB{sealed::kDefaultMemKiB};

struct Verifier {
  sealed::Params params;
  sealed::Salt salt{};
  unsigned char tag[kTagSize] = {};
};

// Little-endian: the bytes 03 00 00 00 give 3.
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint32_t v, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// False when none is kept, or what is kept holds parameters no key can be derived at,
// or dearer ones than the writer's (an edited store must not make every job pay more).
bool ReadVerifier(const Settings& settings, Verifier* v) {
  if (!VerifierKept(settings)) return false;
  const unsigned char* bytes = settings.PasswordVerifier.data();
  v->params.opsLimit = Le32(bytes);
  v->params.memKiB = Le32(bytes + 4);
  std::memcpy(v->salt.data(), bytes + kSaltAt, v->salt.size());
  std::memcpy(v->tag, bytes + kTagAt, kTagSize);
  const sealed::Params writer = SealedWriterParams();
  // A verifier whose parameters cost more than the writer's counts as none, so DerivePasswordKey
  // falls back to a new salt at the writer's parameters.
  return sealed::ParamsInRange(v->params) && v->params.opsLimit <= writer.opsLimit && v->params.memKiB <= writer.memKiB;
}

void Tag(const sealed::MasterKey& key, unsigned char out[kTagSize]) {
  // sodium is initialised before its hash is used.
  sealed::Init();
  // The message is the fixed label and the master key is the hash key, so the tag depends on the
  // master key alone.
  crypto_generichash(out, kTagSize, reinterpret_cast<const unsigned char*>(kVerifierLabel), std::strlen(kVerifierLabel),
                     key.bytes.data(), key.bytes.size());
}

}  // namespace

sealed::Params SealedWriterParams() {
  sealed::Params params;
  params.opsLimit = gOpsLimit;
  params.memKiB = gMemKiB;
  return params;
}

void SetSealedWriterParamsForTests(const sealed::Params& params) {
  gOpsLimit = params.opsLimit;
  gMemKiB = params.memKiB;
}

bool VerifierKept(const Settings& settings) {
  for (const unsigned char b : settings.PasswordVerifier) {
    if (b != 0) return true;
  }
  return false;
}

bool ChecksWithVerifier(const Settings& settings, bool writesSealed) { return writesSealed || VerifierKept(settings); }

PasswordKey DerivePasswordKey(const Settings& settings, const std::string& utf8Password) {
  PasswordKey key;
  Verifier kept;
  if (ReadVerifier(settings, &kept)) {
    key.salt = kept.salt;
    key.params = kept.params;
  } else {
    key.salt = sealed::NewSalt();
    key.params = SealedWriterParams();
  }
  key.verdict = sealed::DeriveMasterKey(utf8Password, key.salt, key.params, &key.key);
  return key;
}

PasswordMatch MatchPassword(const Settings& settings, const std::string& password, const PasswordKey* key) {
  if (VerifierKept(settings)) {
    Verifier kept;
    // Without a successful derivation under exactly the kept salt and parameters, the tags could
    // not agree, so such a key is treated as another password's.
    if (!ReadVerifier(settings, &kept) || !key || key->verdict != sealed::Verdict::Ok || key->salt != kept.salt ||
        !(key->params == kept.params)) {
      return PasswordMatch::Differs;
    }
    unsigned char tag[kTagSize];
    Tag(key->key, tag);
    // sodium_memcmp compares the tags in a time that does not depend on where they first differ.
    const bool same = sodium_memcmp(tag, kept.tag, kTagSize) == 0;
    return same ? PasswordMatch::Same : PasswordMatch::Differs;
  }
  // The digest is checked before the all-zero test, so only a nonzero HashValue that does not
  // match gives Differs.
  if (PasswordDigest(password) == settings.HashValue) return PasswordMatch::Same;
  for (const unsigned char b : settings.HashValue) {
    if (b != 0) return PasswordMatch::Differs;
  }
  return PasswordMatch::NoneKept;
}

void KeepPassword(Settings* settings, const std::string& password, const PasswordKey* key) {
  if (key && key->verdict == sealed::Verdict::Ok) {
    unsigned char* bytes = settings->PasswordVerifier.data();
    PutLe32(key->params.opsLimit, bytes);
    PutLe32(key->params.memKiB, bytes + 4);
    std::memcpy(bytes + kSaltAt, key->salt.data(), key->salt.size());
    Tag(key->key, bytes + kTagAt);
    // The digest is cleared so that it is never kept beside a verifier.
    settings->HashValue.fill(0);
    return;
  }
  // Without a usable key, a kept verifier is left as it is, and no digest is written next to it.
  if (VerifierKept(*settings)) return;
  settings->HashValue = PasswordDigest(password);
}
