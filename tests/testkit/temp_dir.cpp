/*
 * Test helpers for the file system: a temporary folder with a unique name under the system temp
 * path, removed with all its contents when the object is destroyed, and whole-file read, write,
 * existence and listing checks on byte-string paths. It also holds a reproducible pseudo-random
 * byte pattern and a byte comparison that gives gtest a readable failure.
 */
#include "testkit/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/path.h"

namespace fs = std::filesystem;

namespace testkit {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The name mixes a random_device value, the last five digits of the steady clock count and a
    // counter shared by every TempDir, so two folders made in one run differ; create_directory
    // returns false for a name that already exists, which moves on to the next of 100 tries.
    fs::path candidate = fs::temp_directory_path() / ("tavro-test-" + std::to_string(rd()) + "-" +
                                                      std::to_string(stamp % 100000) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      while (path_.size() > 1 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
      return;
    }
  }
  // path_ stays empty here, so the destructor deletes nothing.
  ADD_FAILURE() << "cannot create a temporary folder";
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Read-only files left by a test must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Owner permissions are added to each entry before remove_all; an error while walking the tree
    // ends the loop, but removal is still tried.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& name) const {
  // As the program joins its paths: bytes stay bytes (a std::filesystem path
  // would carry a name through another encoding on Windows).
  return platform::JoinPath(path_, name);
}

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out.good()) << "cannot create " << path;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteAll(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<unsigned char>(text.begin(), text.end()));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status counts a dangling link as present; on an error the status is "not found", so
  // the result is false.
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder gives an empty list; sorting lets two listings be compared whatever order the
  // entries came in.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<unsigned char> PatternBytes(size_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  // The +1 makes seed 0 start at 1, since an xorshift state of zero stays zero; each byte is the
  // top 8 bits of the state.
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    bytes[i] = static_cast<unsigned char>(s >> 24);
  }
  return bytes;
}

}  // namespace testkit

namespace testkit {

::testing::AssertionResult SameBytes(const std::vector<unsigned char>& actual,
                                     const std::vector<unsigned char>& expected) {
  const size_t common = std::min(actual.size(), expected.size());
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  if (at == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "lengths " << actual.size() << " and " << expected.size();
  // The offset is reported only for a byte that differs: {1,2} against {1,2,3} gives just "lengths
  // 2 and 3".
  if (at < common) {
    failure << "; first difference at offset " << at << ": " << static_cast<int>(actual[at]) << " instead of "
            << static_cast<int>(expected[at]);
  }
  return failure;
}

bool IsDigitName(const std::string& nameOrPath) {
  const size_t sep = nameOrPath.find_last_of("/\\");
  const std::string name = sep == std::string::npos ? nameOrPath : nameOrPath.substr(sep + 1);
  // Only the last component counts: "a/12" is true, while "a/" has an empty name and is false.
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace testkit
