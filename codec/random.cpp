#include "codec/random.h"

namespace {
thread_local uint32_t randomState = 1;
}  // namespace

void SeedRandom(uint32_t seed) { randomState = seed; }

int NextRandom() {
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFF);
}
