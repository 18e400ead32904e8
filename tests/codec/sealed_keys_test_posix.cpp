// A machine that cannot give Argon2id its memory gets a verdict of its own,
// and no key is kept: the next try, with the memory there, derives it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "codec/sealed_keys.h"
#include "sealed_testkit.h"

namespace {

// The process's private writable memory now (VmData), in bytes.
rlim_t DataInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmData:") {
      rlim_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

TEST(SealedKeys, MemoryThatCannotBeHadIsAVerdict) {
  const sealed::Params params{1, 131072};  // 128 MiB
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  const rlim_t inUse = DataInUse();
  ASSERT_GT(inUse, 0u);

  sealed::CMasterKeys keys("memory");
  sealed::MasterKey key;
  rlimit tight = saved;
  tight.rlim_cur = inUse + (rlim_t{32} << 20);
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
  const sealed::Verdict starved = keys.Get(sealedtest::FixedSalt(), params, &key);
  const sealed::Verdict direct = sealed::DeriveMasterKey("memory", sealedtest::FixedSalt(), params, &key);
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);

  EXPECT_EQ(starved, sealed::Verdict::NoMemory);
  EXPECT_EQ(direct, sealed::Verdict::NoMemory);
  EXPECT_EQ(keys.Get(sealedtest::FixedSalt(), params, &key), sealed::Verdict::Ok);
  EXPECT_EQ(keys.Derivations(), 2u);
  sealed::MasterKey again;
  EXPECT_EQ(sealed::DeriveMasterKey("memory", sealedtest::FixedSalt(), params, &again), sealed::Verdict::Ok);
  EXPECT_EQ(again.bytes, key.bytes);
}

}  // namespace
