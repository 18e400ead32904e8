/*
 * Splits a run of 8-byte blocks, or a count of work units, into two halves: the caller works the
 * first and one helper thread works the second. Hand stores the helper's share in the guarded
 * fields, sets pending_, wakes the helper, runs the caller's half and waits on done_ until the
 * helper clears pending_. HelperLoop copies the share out under the lock, works unlocked, then
 * signals back. The destructor sets quit_ and joins. There is one share slot, so calls on one crew
 * must come one at a time.
 */
#include "codec/block_crew.h"

#include "codec/content_digest.h"
#include "crypto/cast_cipher.h"

namespace {
// Below this many blocks (64 KiB) a hand-over costs more than it saves.
constexpr size_t kSplitBlocks = 8192;

// One leaf: a single CContentDigest over blocks * 8 bytes.
uint64_t DigestOf(const unsigned char* data, size_t blocks) {
  CContentDigest digest;
  digest.Update(data, blocks * 8);
  return digest.Value();
}
}  // namespace

// hardware_concurrency() gives 0 when unknown, which also leaves the helper off.
CBlockCrew::CBlockCrew() : useHelper_(std::thread::hardware_concurrency() > 1) {}

CBlockCrew::~CBlockCrew() {
  // The helper thread exists only once Hand has run. Otherwise there is nothing to stop.
  if (helper_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // quit_ is set under the lock so the helper's wait predicate cannot miss it.
      quit_ = true;
    }
    wake_.notify_one();
    helper_.join();
  }
}

// The digesting ops always digest plain bytes: before enciphering, after deciphering. Op::Units
// does nothing here, because HelperLoop routes it to the units callback.
void CBlockCrew::Work(const CCastCipher* cipher, Op op, unsigned char* data, size_t blocks, uint64_t* leaf) {
  switch (op) {
    case Op::Encrypt:
      cipher->EncryptBlocks(data, blocks);
      break;
    case Op::Decrypt:
      cipher->DecryptBlocks(data, blocks);
      break;
    case Op::DigestEncrypt:
      *leaf = DigestOf(data, blocks);
      cipher->EncryptBlocks(data, blocks);
      break;
    case Op::DecryptDigest:
      cipher->DecryptBlocks(data, blocks);
      *leaf = DigestOf(data, blocks);
      break;
    case Op::Digest:
      *leaf = DigestOf(data, blocks);
      break;
    case Op::Units:
      break;
  }
}

void CBlockCrew::Run(const CCastCipher* cipher, Op op, unsigned char* data, size_t blocks, uint64_t* leaves) {
  // The halves are the same whoever runs them: the leaves depend on the run alone.
  const size_t mine = blocks / 2;
  uint64_t* firstLeaf = leaves ? &leaves[0] : nullptr;
  uint64_t* secondLeaf = leaves ? &leaves[1] : nullptr;
  // Unsplit runs are still cut into the same two halves, so the leaves match the threaded case.
  // For example, 8193 blocks gives 4096 blocks here and 4097 starting at byte 32768.
  if (!useHelper_ || blocks < kSplitBlocks) {
    Work(cipher, op, data, mine, firstLeaf);
    Work(cipher, op, data + 8 * mine, blocks - mine, secondLeaf);
    return;
  }
  Hand(cipher, op, data + 8 * mine, blocks - mine, secondLeaf, nullptr, 0, 0,
       [&] { Work(cipher, op, data, mine, firstLeaf); });
}

void CBlockCrew::Share(size_t units, const Units& work) {
  const size_t mine = units / 2;
  // With units 1 the whole range is done here, and units 0 calls nothing. With 5 units the caller
  // does [0, 2) and the helper [2, 5).
  if (!useHelper_ || units < 2) {
    if (units > 0) work(0, units);
    return;
  }
  Hand(nullptr, Op::Units, nullptr, 0, nullptr, &work, mine, units, [&] { work(0, mine); });
}

void CBlockCrew::Hand(const CCastCipher* cipher, Op op, unsigned char* data, size_t blocks, uint64_t* leaf,
                      const Units* units, size_t begin, size_t end, const std::function<void()>& mine) {
  // The thread starts lazily on the first share handed over.
  if (!helper_.joinable()) helper_ = std::thread(&CBlockCrew::HelperLoop, this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cipher_ = cipher;
    op_ = op;
    data_ = data;
    blocks_ = blocks;
    leaf_ = leaf;
    units_ = units;
    begin_ = begin;
    end_ = end;
    pending_ = true;
  }
  wake_.notify_one();
  mine();
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and a helper that finished before this wait began.
  done_.wait(lock, [this] { return !pending_; });
}

void CBlockCrew::HelperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The predicate also catches a share posted before the helper first waited.
    wake_.wait(lock, [this] { return pending_ || quit_; });
    if (quit_) return;
    const CCastCipher* cipher = cipher_;
    const Op op = op_;
    unsigned char* data = data_;
    const size_t blocks = blocks_;
    uint64_t* leaf = leaf_;
    const Units* units = units_;
    const size_t begin = begin_;
    const size_t end = end_;
    lock.unlock();
    if (op == Op::Units) {
      (*units)(begin, end);
    } else {
      Work(cipher, op, data, blocks, leaf);
    }
    lock.lock();
    // pending_ is cleared under the lock before the notify, so Hand's predicate sees it.
    pending_ = false;
    done_.notify_one();
  }
}
