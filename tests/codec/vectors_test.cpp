// The enciphered vector files of tests/data/cpy, each with its expected
// outcome in the folder's MANIFEST, deciphered by the real codec in a
// temporary folder: a good file gives its stored name and plain bytes (by
// their SHA-1) and goes; a bad one gives its one error line and stays as it
// was. One line per file:
//
//   <file> <password> ok <sha1 of the plain bytes> <stored name, to the end of the line>
//   <file> <password> error <report text>
//
// The good files are the fuzz target's seeds too: one for each length class
// of the lead block, and names of every kind.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "codec/file_codec.h"
#include "codec/names.h"
#include "codec_testkit.h"
#include "crypto/sha1.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "testkit/temp_dir.h"

namespace {

const std::string kFolder = std::string(TAVRO_TEST_DATA) + "/cpy";

struct Vector {
  std::string file, password, outcome, digest, name, error;
};

std::vector<Vector> Manifest() {
  std::vector<Vector> vectors;
  std::ifstream in(kFolder + "/MANIFEST");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Vector v;
    fields >> v.file >> v.password >> v.outcome;
    if (v.outcome == "ok") {
      fields >> v.digest;
      fields.get();
      std::getline(fields, v.name);
    } else {
      fields >> v.error;
    }
    vectors.push_back(v);
  }
  return vectors;
}

std::string Sha1Hex(const std::vector<unsigned char>& bytes) {
  CSha1 sha;
  sha.Reset();
  sha.Update(bytes.data(), bytes.size());
  unsigned char digest[CSha1::kDigestSize];
  sha.Finish(digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) hex += std::string{kHex[b >> 4], kHex[b & 15]};
  return hex;
}

TEST(Vectors, EveryFileGivesWhatItsManifestLineSays) {
  const std::vector<Vector> vectors = Manifest();
  std::set<std::string> listed;
  std::set<size_t> leadClasses;
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.file + " under \"" + v.password + "\"");
    listed.insert(v.file);
    testkit::TempDir dir;
    const std::string cpy = dir.Join(v.file);
    const auto bytes = testkit::ReadAll(kFolder + platform::PathSeparator() + v.file);
    testkit::WriteAll(cpy, bytes);
    codectest::LogRecorder log;
    CFileCodec codec;
    codec.SetLogSink(&log);
    codec.SetKey(v.password.c_str());
    codec.verify = 1;
    codec.DecryptFile(cpy);
    // Windows' ANSI calls take no full path of MAX_PATH (260) bytes or more.
    const bool tooLongHere = platform::PathSeparator() == '\\' && v.outcome == "ok" && dir.Join(v.name).size() >= 260;
    if (tooLongHere) {
      EXPECT_EQ(log.Lines(), (std::vector<std::pair<std::string, LogKind>>{
                                 {codectest::MessageLine("message_file_create_failed", dir.Join(v.name)), Message}}));
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(cpy), bytes)) << "left as it was";
    } else if (v.outcome == "ok") {
      EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].first;
      // Looked up by the system's own calls: names cross into Windows through its code page.
      EXPECT_FALSE(platform::LookupPath(cpy, nullptr)) << "the enciphered file goes";
      ASSERT_TRUE(platform::LookupPath(dir.Join(v.name), nullptr));
      EXPECT_EQ(testkit::ListNames(dir.path()).size(), 1u);
      const auto plain = testkit::ReadAll(dir.Join(v.name));
      EXPECT_EQ(Sha1Hex(plain), v.digest);
      EXPECT_TRUE(IsSafeFileName(v.name, NameRules::Posix) && IsSafeFileName(v.name, NameRules::Windows));
      leadClasses.insert(plain.size() % 8);
    } else {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].first.rfind("error : " + v.error + " ", 0), 0u) << log.Lines()[0].first;
      EXPECT_EQ(testkit::ListNames(dir.path()), std::vector<std::string>{v.file});
      EXPECT_TRUE(testkit::SameBytes(testkit::ReadAll(cpy), bytes)) << "left as it was";
    }
  }
  // Every file of the folder has its line, and the good ones cover every length class.
  for (const std::string& name : testkit::ListNames(kFolder)) {
    if (name != "MANIFEST") {
      EXPECT_TRUE(listed.count(name)) << name << " has no line in MANIFEST";
    }
  }
  EXPECT_EQ(leadClasses.size(), 8u);
}

}  // namespace
