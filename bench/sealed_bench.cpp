// What the sealed format costs, on one thread:
//   sealed_bench [rounds] [argon rounds]      (defaults: 9, 3)
// 1. Argon2id at the writer's parameters (T = 3, m = 256 MiB): seconds per run.
// 2. 64 MiB in memory sealed and opened in 65,536-byte chunks with
//    ChaCha20-Poly1305, beside CAST-128 bulk ECB over the same bytes, taking
//    turns in every round so that a busy machine slows them alike.
// Each figure is the best round, in GB/s (10^9 bytes per second) of wall time
// and of the process's processor time. The opened chunks must give the bytes back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "codec/sealed_format.h"
#include "codec/sealed_keys.h"
#include "crypto/cast_cipher.h"
#include "crypto/cast_wide.h"

namespace {

// 64 << 20 is 67,108,864 bytes. kChunks counts whole chunks, so the seal and open loops cover
// kChunks * kChunkSize bytes.
constexpr size_t kBytes = size_t{64} << 20;
constexpr size_t kChunks = kBytes / sealed::kChunkSize;

// One measured job. Its best figures start at 0, so the first round always replaces them.
struct Timed {
  const char* label;
  std::function<void()> run;
  double bestWall = 0;  // GB/s
  double bestCpu = 0;
};

// Runs the job once and turns wall time (steady_clock) and process CPU time (std::clock) into GB/s
// over kBytes, keeping the highest. For example, 0.05 s of wall gives 67,108,864 / 0.05 / 1e9 ≈
// 1.34 GB/s.
void Once(Timed& t) {
  const std::clock_t cpuStart = std::clock();
  const auto start = std::chrono::steady_clock::now();
  t.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  const double gbWall = kBytes / wall / 1e9;
  // std::clock can read 0 for a very short run. The wall figure then stands in, so there is no
  // division by zero.
  const double gbCpu = cpu > 0 ? kBytes / cpu / 1e9 : gbWall;
  if (gbWall > t.bestWall) t.bestWall = gbWall;
  if (gbCpu > t.bestCpu) t.bestCpu = gbCpu;
}

// Times DeriveMasterKey with the default Params and one salt, keeping the least seconds: lower is
// better here, unlike Once. The first failing verdict is printed and ends the run.
void Argon2id(int rounds) {
  const std::string password = "a password of the usual kind";
  const sealed::Params params;  // the writer's
  const sealed::Salt salt = sealed::NewSalt();
  double best = 0, bestCpu = 0;
  for (int i = 0; i < rounds; ++i) {
    sealed::MasterKey key;
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    const sealed::Verdict verdict = sealed::DeriveMasterKey(password, salt, params, &key);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    if (verdict != sealed::Verdict::Ok) {
      std::printf("  Argon2id T=%u m=%u KiB: %s\n", params.opsLimit, params.memKiB, sealed::VerdictName(verdict));
      return;
    }
    // The i == 0 test seeds the minimum, since the 0 start could never be beaten.
    if (i == 0 || wall < best) best = wall;
    if (i == 0 || cpu < bestCpu) bestCpu = cpu;
  }
  std::printf("  Argon2id T=%u m=%u KiB        : %6.3f s wall %6.3f s cpu (best of %d)\n", params.opsLimit,
              params.memKiB, best, bestCpu, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  // std::atoi gives 0 for non-numbers, so bad or non-positive arguments fall back to 9 and 3.
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 9;
  const int argonRounds = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 3;
  // The sealed calls below need Init to have succeeded. On failure the program exits with 1.
  if (!sealed::Init()) {
    std::fprintf(stderr, "sealed_bench: libsodium did not start\n");
    return 1;
  }
  std::printf("sealed_bench: single thread; %zu MiB in %zu chunks, best of %d; CAST-128 bulk path: %s\n", kBytes >> 20,
              kChunks, rounds, cast_wide::Enabled() ? "AVX-512 VBMI" : "portable");
  Argon2id(argonRounds);

  // Each chunk's sealed piece gets its own kPieceSize slot, so piece i starts at i * kPieceSize.
  std::vector<unsigned char> plain(kBytes), sealedBytes(kChunks * sealed::kPieceSize), opened(kBytes), cast(kBytes);
  uint32_t s = 12345;
  for (unsigned char& byte : plain) {
    // A fixed-seed linear congruential generator makes the plain bytes the same every run. The top
    // byte is taken because the low bits of such a generator repeat quickly.
    s = s * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(s >> 24);
  }
  unsigned char bodyKey[sealed::kKeySize];
  for (size_t i = 0; i < sizeof bodyKey; ++i) bodyKey[i] = static_cast<unsigned char>(i * 13 + 1);
  const unsigned char castKey[16] = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                                     0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};
  CCastCipher cipher;
  cipher.SetRawKey(castKey);
  // This flag accumulates across every open in every round.
  bool opensAll = true;

  std::vector<Timed> timed;
  timed.push_back({"ChaCha20-Poly1305 seal chunks  ", [&] {
                     for (size_t i = 0; i < kChunks; ++i) {
                       // The last flag is true only for chunk kChunks - 1. The open loop passes
                       // the same index and flag for each chunk.
                       sealed::SealChunk(bodyKey, i, i + 1 == kChunks, plain.data() + i * sealed::kChunkSize,
                                         sealed::kChunkSize, sealedBytes.data() + i * sealed::kPieceSize);
                     }
                   }});
  timed.push_back({"ChaCha20-Poly1305 open chunks  ", [&] {
                     for (size_t i = 0; i < kChunks; ++i) {
                       // &= makes one failed open in any round stick.
                       opensAll &= sealed::OpenPiece(bodyKey, i, i + 1 == kChunks,
                                                     sealedBytes.data() + i * sealed::kPieceSize, sealed::kPieceSize,
                                                     opened.data() + i * sealed::kChunkSize) == sealed::Verdict::Ok;
                     }
                   }});
  // kBytes / 8 blocks of 8 bytes, in place on cast. Decrypting right after encrypting in the same
  // round brings cast back.
  timed.push_back({"CAST-128 EncryptBlocks (bulk)  ", [&] { cipher.EncryptBlocks(cast.data(), kBytes / 8); }});
  timed.push_back({"CAST-128 DecryptBlocks (bulk)  ", [&] { cipher.DecryptBlocks(cast.data(), kBytes / 8); }});

  cast = plain;
  // Within each round the jobs run in push order: seal, open, encrypt, decrypt. Open reads what
  // seal wrote in the same round.
  for (int i = 0; i < rounds; ++i) {
    for (Timed& t : timed) Once(t);
  }
  // The check uses the last round's output plus every verdict from all rounds.
  const bool same = opensAll && opened == plain;
  for (const Timed& t : timed) {
    std::printf("  %s : %6.2f GB/s wall %6.2f GB/s cpu\n", t.label, t.bestWall, t.bestCpu);
  }
  // The index follows push order: 0 seal, 1 open, 2 encrypt, 3 decrypt. For example, 2.0 GB/s
  // against 0.5 GB/s prints 4.00, meaning sealing moves bytes four times faster.
  std::printf("  ratio seal / CAST-128 encrypt  : %6.2f cpu (%.2f wall)\n", timed[0].bestCpu / timed[2].bestCpu,
              timed[0].bestWall / timed[2].bestWall);
  std::printf("  ratio open / CAST-128 decrypt  : %6.2f cpu (%.2f wall)\n", timed[1].bestCpu / timed[3].bestCpu,
              timed[1].bestWall / timed[3].bestWall);
  std::printf("  opened chunks give the bytes back: %s\n", same ? "yes" : "NO");
  // The exit status is 1 when any piece failed to open or the bytes differ.
  return same ? 0 : 1;
}
