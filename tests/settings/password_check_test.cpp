// The password check both programs make before enciphering: the SHA-1 digest
// while no verifier is kept, the Argon2id verifier once a sealed job has kept
// one (then for every job, and nothing faster beside it). Small Argon2id
// parameters stand in for the writer's.
#include "settings/password_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/sha1.h"

namespace {

class PasswordCheck : public ::testing::Test {
 protected:
  void SetUp() override { SetSealedWriterParamsForTests(kSmall); }
  void TearDown() override { SetSealedWriterParamsForTests(sealed::Params{}); }
  static constexpr sealed::Params kSmall{1, 8};
};

bool Zero(const std::array<unsigned char, 20>& digest) { return digest == std::array<unsigned char, 20>{}; }

// Runs one check the way the front ends do; the record kept afterwards, and the match.
struct Checked {
  PasswordMatch match;
  PasswordKey key;
};
Checked Check(Settings* s, const std::string& password, bool writesSealed, bool keep) {
  Checked c{PasswordMatch::NoneKept, PasswordKey{}};
  const bool slow = ChecksWithVerifier(*s, writesSealed);
  if (slow) c.key = DerivePasswordKey(*s, password);
  c.match = MatchPassword(*s, password, slow ? &c.key : nullptr);
  if (keep) KeepPassword(s, password, slow ? &c.key : nullptr);
  return c;
}

TEST_F(PasswordCheck, WithoutAVerifierClassicJobsKeepTheDigestAsEver) {
  Settings s;
  EXPECT_FALSE(ChecksWithVerifier(s, false));
  EXPECT_EQ(Check(&s, "first", false, true).match, PasswordMatch::NoneKept);
  EXPECT_EQ(s.HashValue, PasswordDigest("first"));
  EXPECT_FALSE(VerifierKept(s));
  EXPECT_EQ(Check(&s, "first", false, false).match, PasswordMatch::Same);
  EXPECT_EQ(Check(&s, "second", false, false).match, PasswordMatch::Differs);
}

TEST_F(PasswordCheck, ASealedJobReplacesTheDigestWithAVerifierThatEveryJobThenUses) {
  const struct {
    const char* what;
    const char* kept;  // the digest kept before (empty: none)
    const char* password;
    PasswordMatch first;
  } cases[] = {
      {"nothing kept", "", "pässword", PasswordMatch::NoneKept},
      {"the same digest", "pässword", "pässword", PasswordMatch::Same},
      {"another digest", "other", "pässword", PasswordMatch::Differs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    if (*c.kept) KeepPassword(&s, c.kept);
    const Checked sealedJob = Check(&s, c.password, true, true);
    EXPECT_EQ(sealedJob.match, c.first);
    ASSERT_EQ(sealedJob.key.verdict, sealed::Verdict::Ok);
    EXPECT_TRUE(sealedJob.key.params == kSmall) << "a new verifier is at the writer's parameters";
    EXPECT_TRUE(VerifierKept(s));
    EXPECT_TRUE(Zero(s.HashValue)) << "nothing faster beside the verifier";
    // Every later job, classic too, goes through the verifier, under its salt.
    EXPECT_TRUE(ChecksWithVerifier(s, false));
    const Checked same = Check(&s, c.password, false, false);
    EXPECT_EQ(same.match, PasswordMatch::Same);
    EXPECT_EQ(same.key.salt, sealedJob.key.salt) << "the verifier's salt serves the job";
    EXPECT_EQ(Check(&s, "Pässword", false, false).match, PasswordMatch::Differs);
    EXPECT_EQ(Check(&s, "", false, false).match, PasswordMatch::Differs) << "no key, no match";
    // Without its key a check cannot pass, and keeps no digest beside the verifier.
    EXPECT_EQ(MatchPassword(s, c.password), PasswordMatch::Differs);
    const auto verifier = s.PasswordVerifier;
    KeepPassword(&s, "third");
    EXPECT_TRUE(Zero(s.HashValue));
    EXPECT_EQ(s.PasswordVerifier, verifier);
    // Going on with another password keeps its verifier, under the same salt: one Argon2id run.
    const Checked other = Check(&s, "andere", false, true);
    EXPECT_EQ(other.match, PasswordMatch::Differs);
    EXPECT_NE(s.PasswordVerifier, verifier);
    EXPECT_EQ(other.key.salt, sealedJob.key.salt);
    EXPECT_EQ(Check(&s, "andere", true, false).match, PasswordMatch::Same);
    EXPECT_EQ(Check(&s, c.password, true, false).match, PasswordMatch::Differs);
  }
}

TEST_F(PasswordCheck, TheVerifierHoldsItsParametersSaltAndATagNotTheKey) {
  Settings s;
  const Checked c = Check(&s, "secret", true, true);
  const auto& v = s.PasswordVerifier;
  EXPECT_EQ(v[0], 1);  // T, little-endian
  EXPECT_EQ(v[4], 8);  // m in KiB
  EXPECT_EQ(0, std::memcmp(v.data() + 8, c.key.salt.data(), 16));
  EXPECT_NE(0, std::memcmp(v.data() + 24, c.key.key.bytes.data(), 32)) << "M itself is never kept";
  // Parameters no key can be derived at: the check cannot pass; going on keeps a usable verifier.
  Settings damaged = s;
  damaged.PasswordVerifier[4] = 0;  // m = 0 KiB
  const Checked again = Check(&damaged, "secret", false, true);
  EXPECT_EQ(again.match, PasswordMatch::Differs);
  EXPECT_EQ(Check(&damaged, "secret", false, false).match, PasswordMatch::Same);
}

TEST_F(PasswordCheck, AVerifierDearerThanTheWritersIsNotPaidFor) {
  // An edited store (up to 1 GiB and 16 passes) must not make every job derive at its cost.
  const struct {
    const char* what;
    unsigned char t, mLow, mHigh;
  } cases[] = {{"more passes", 2, 8, 0}, {"more memory", 1, 16, 0}, {"1 GiB", 1, 0, 0x10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    Check(&s, "secret", true, true);
    s.PasswordVerifier[0] = c.t;
    s.PasswordVerifier[4] = c.mLow;
    s.PasswordVerifier[6] = c.mHigh;  // m = 0x100000 KiB for "1 GiB"
    const Checked again = Check(&s, "secret", false, true);
    EXPECT_EQ(again.key.params, kSmall);
    EXPECT_EQ(again.match, PasswordMatch::Differs);
    EXPECT_EQ(Check(&s, "secret", false, false).match, PasswordMatch::Same);
  }
}

}  // namespace
