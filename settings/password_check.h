// The password a job would encipher under, against the one enciphered with
// last time: while HashCheck is on, the settings keep a record of it, and a
// different password is questioned before anything is enciphered with it.
// Both programs ask the question their own way.
//
// The record is a digest (HashValue, one SHA-1 per guess) until a job writes
// sealed files; from then on it is a password verifier (PasswordVerifier)
// that costs one Argon2id run per guess at the sealed writer's parameters, and
// every check, for classic jobs too, goes through it while it is kept:
//   verifier = T, m, salt S, and keyed BLAKE2b-256("tavro password verifier 1", key = M)
// where M is the sealed format's master key of the password under S. Its M
// then serves the job as well, so a sealed job pays one Argon2id run; the
// files of every job share S. The derivation is slow (about a second): a
// window runs DerivePasswordKey on a thread of its own.
#pragma once

#include <string>

#include "codec/sealed_keys.h"
#include "settings/settings.h"

enum class PasswordMatch {
  Same,      // the record kept is this password's
  Differs,   // another password's record is kept: ask before going on
  NoneKept,  // no record kept yet
};

// M of a password under the verifier's salt and parameters (or a new salt at
// the writer's parameters when none is kept); verdict Ok when key holds it.
struct PasswordKey {
  sealed::Verdict verdict = sealed::Verdict::EmptyPassword;
  sealed::Salt salt{};
  sealed::Params params;
  sealed::MasterKey key;
};

// The Argon2id parameters of new verifiers and of the sealed files a job
// writes: the format's writer's (T 3, 256 MiB) unless a test set cheaper ones.
sealed::Params SealedWriterParams();
void SetSealedWriterParamsForTests(const sealed::Params& params);

// A verifier is kept (PasswordVerifier is not all zero).
bool VerifierKept(const Settings& settings);
// The check of this job goes through the verifier: one is kept, or the job
// writes sealed files. Then DerivePasswordKey comes first.
bool ChecksWithVerifier(const Settings& settings, bool writesSealed);
// One Argon2id run over the password as UTF-8 (never on a window's thread).
PasswordKey DerivePasswordKey(const Settings& settings, const std::string& utf8Password);

// With a verifier kept: Same only when key is this password's M under it.
// Without one: the digest of password against HashValue, as ever.
PasswordMatch MatchPassword(const Settings& settings, const std::string& password, const PasswordKey* key = nullptr);
// Keeps this password's record (a first job, or the answer was to go on with
// it): the verifier of key when it holds M, HashValue then all zero; else the
// digest, but never beside a verifier (the verifier then stays as it is).
void KeepPassword(Settings* settings, const std::string& password, const PasswordKey* key = nullptr);
