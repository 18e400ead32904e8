// The file behind the registry stand-in on POSIX: its readable form, exact
// round trips of every byte, damaged files, a full disk and two processes
// saving at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/registry_file.h"
#include "settings/settings.h"
#include "testkit/scratch_key.h"
#include "testkit/temp_dir.h"

namespace {

// Reads the store file whole and copies it byte for byte into a string, so embedded NULs and bytes
// above 0x7F reach find and Parse unchanged.
std::string FileText(const std::string& path) {
  const auto bytes = testkit::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// Points the store at a folder of its own for one test.
class StoreTest : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME at this test's temporary folder before anything is opened, and asserts
  // that StorePath already follows it, so a test that goes on writes its file under that folder;
  // the old value is kept in saved_ for TearDown.
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    // An unset variable is remembered as the empty string, and TearDown then sets the variable to
    // that empty value.
    saved_ = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The expected file is a fixed subfolder and file name under the config folder.
    path = dir.path() + "/tavro/registry.txt";
    ASSERT_EQ(platform::regfile::StorePath(), path);
  }
  void TearDown() override { setenv("XDG_CONFIG_HOME", saved_.c_str(), 1); }
  testkit::TempDir dir;
  std::string path;

 private:
  std::string saved_;
};

// Saves a record whose digest has 0xAB first and 0x01 last, then looks for whole lines in the
// style of a registry export: a bracketed key header, the unnamed value as @ with a quoted string,
// flags as dword with eight hex digits, and binary data as lowercase hex bytes separated by
// commas, here "ab", eighteen "00" and "01".
TEST_F(StoreTest, SettingsFileIsReadableText) {
  Settings s;
  s.HashValue[0] = 0xAB;
  s.HashValue[19] = 0x01;
  SaveSettings(s);
  const std::string text = FileText(path);
  EXPECT_NE(text.find("[Software\\Veltrane\\Tavro]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"used\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Zero\"=dword:00000001\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"WriteReadOnly\"=dword:00000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"HashValue\"=hex:ab,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,01\n"),
            std::string::npos)
      << text;
  // The file holds the password digest: nobody else may read it.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// all holds the bytes 0 to 255; the value name uses bytes 1 to 255, and the key name mixes a
// percent sequence, brackets, a line break and bytes 0x01 and 0xFF, all of which look like the
// file's own syntax and must come back exactly.
TEST_F(StoreTest, EveryByteOfNamesAndDataRoundTrips) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string key = std::string("Software\\Odd %41 [key]\n\x01\xFF");
  {
    platform::RegistryKey k;
    ASSERT_TRUE(k.Open(key));
    ASSERT_TRUE(k.Set(all.substr(1), platform::kRegBinary, all.data(), 256));
    // Nine bytes in all: a quote, a backslash, a line break, a byte above 0x7F followed by a
    // backslash byte, and the terminating NUL counted in the size.
    ASSERT_TRUE(k.Set("sz", platform::kRegSz, "a\"b\\c\n\x82\x5C\0", 9));
    // A string given without a terminator reads back as its three bytes; the store adds no NUL.
    ASSERT_TRUE(k.Set("sz without NUL", platform::kRegSz, "abc", 3));
    ASSERT_TRUE(k.Set("sz empty", platform::kRegSz, "", 0));
    // String data is kept by its length, not up to its first NUL, so "a\0b\0" keeps all four
    // bytes.
    ASSERT_TRUE(k.Set("inner NUL", platform::kRegSz, "a\0b\0", 4));
    ASSERT_TRUE(k.Set("expand", platform::kRegExpandSz, "%HOME%\0", 7));
    // A DWORD value of only two bytes is kept as given, not padded to four.
    ASSERT_TRUE(k.Set("short dword", platform::kRegDword, "\1\2", 2));
    // A type number that has no named constant here is kept as it is.
    ASSERT_TRUE(k.Set("type 11", 11, "12345678", 8));
    // The empty name is the key's unnamed value.
    ASSERT_TRUE(k.Set("", platform::kRegSz, "default\0", 8));
    // Close is where the key's changes reach the file, so it must succeed before anything is read
    // back.
    ASSERT_TRUE(k.Close());
  }
  struct Expect {
    std::string name;
    uint32_t type;
    std::string data;
  };
  // Each value must come back with its exact type and byte count, including every NUL.
  const Expect expected[] = {
      {all.substr(1), platform::kRegBinary, all},
      {"sz", platform::kRegSz, std::string("a\"b\\c\n\x82\x5C\0", 9)},
      {"sz without NUL", platform::kRegSz, "abc"},
      {"sz empty", platform::kRegSz, ""},
      {"inner NUL", platform::kRegSz, std::string("a\0b\0", 4)},
      {"expand", platform::kRegExpandSz, std::string("%HOME%\0", 7)},
      {"short dword", platform::kRegDword, "\1\2"},
      {"type 11", 11, "12345678"},
      {"", platform::kRegSz, std::string("default\0", 8)},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    uint32_t type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadValue(key, e.name, &type, &bytes));
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(bytes, e.data);
  }
  // No line break of a name or value may split a line of the file.
  platform::regfile::Store store;
  // A good file gives 0 from Parse, while the damaged sample below gives 3, so line breaks inside
  // names and data must have been escaped rather than written raw.
  EXPECT_EQ(platform::regfile::Parse(FileText(path), &store), 0u);
}

// The second PlantString differs from the first only in letter case, so it overwrites the same
// value in the same key; the read, in a third spelling, finds "two".
TEST_F(StoreTest, NamesAndKeysIgnoreLetterCaseLikeTheRegistry) {
  PlantString("Software\\Case", "Value", "one");
  PlantString("SOFTWARE\\case", "VALUE", "two");
  uint32_t type = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue("software\\CASE", "value", &type, &bytes));
  // PlantString stores the text with its terminating NUL, hence four bytes.
  EXPECT_EQ(bytes, std::string("two\0", 4));
  platform::regfile::Store store;
  platform::regfile::Parse(FileText(path), &store);
  // Both spellings name one key, so the file holds a single key.
  EXPECT_EQ(store.size(), 1u);
}

// Query follows the registry's size protocol: a four-byte buffer for six bytes fails and sets size
// to the 6 bytes needed, and a null buffer with size 0 succeeds and only reports the size.
TEST_F(StoreTest, QueryReportsSizeAndRefusesSmallBuffers) {
  PlantValue("Software\\Q", "v", platform::kRegBinary, "123456");
  platform::RegistryKey k;
  ASSERT_TRUE(k.Open("Software\\Q"));
  char buffer[4];
  uint32_t type = 0;
  uint32_t size = sizeof buffer;
  EXPECT_FALSE(k.Query("v", &type, buffer, &size));
  EXPECT_EQ(size, 6u);
  size = 0;
  EXPECT_TRUE(k.Query("v", &type, nullptr, &size));
  EXPECT_EQ(size, 6u);
  // A missing name fails whatever the buffer size, and a second DeleteValue fails because nothing
  // is left to delete.
  EXPECT_FALSE(k.Query("missing", &type, buffer, &size));
  EXPECT_TRUE(k.DeleteValue("v"));
  EXPECT_FALSE(k.DeleteValue("v"));
  ASSERT_TRUE(k.Close());
  std::string bytes;
  // After Close the deletion is in the file, so a fresh read finds nothing.
  EXPECT_FALSE(ReadValue("Software\\Q", "v", &type, &bytes));
}

// "Software\\TX" begins with the text "Software\\T", so removal must match whole path components;
// "software\\t" removes the key and its subkey in any letter case, and an empty path is refused.
TEST_F(StoreTest, DeleteTreeRemovesTheKeyAndItsSubKeysOnly) {
  PlantString("Software\\T", "a", "1");
  PlantString("Software\\T\\Sub", "b", "2");
  PlantString("Software\\TX", "c", "3");
  EXPECT_FALSE(platform::RegistryKey::DeleteTree(""));
  ASSERT_TRUE(platform::RegistryKey::DeleteTree("software\\t"));
  platform::regfile::Store store;
  platform::regfile::Parse(FileText(path), &store);
  ASSERT_EQ(store.size(), 1u);
  // The surviving key keeps the spelling it was planted with.
  EXPECT_EQ(store.begin()->first, "Software\\TX");
}

TEST_F(StoreTest, DamagedFilesLoadAsDefaultsWithoutACrash) {
  std::filesystem::create_directories(dir.path() + "/tavro");
  // Each text stands for one kind of damage: a leading NUL (hence the explicit length of 30), a
  // line cut short with seven hex digits, a value before any key, a bad percent sequence in a key
  // header, an unterminated string with malformed hex, and a long run of brackets.
  const std::string garbage[] = {
      std::string("\x00\xFF\x13garbage\n[[[\n\"Zero\"=dword:0\n", 30),
      "[Software\\Veltrane\\Tavro]\n\"Zero\"=dword:0000000",  // cut short in the middle of a line
      "\"Zero\"=dword:00000000\n",                            // a value before any key
      "[Software\\Veltrane\\Tavro%zz]\n\"Zero\"=dword:00000000\n",
      "[Software\\Veltrane\\Tavro]\n\"Zero\"=\"unterminated\n\"Rand\"=hex:0\n\"Confirm\"=hex(zz):00\n",
      std::string(100000, '['),
  };
  for (const std::string& g : garbage) {
    testkit::WriteAll(path, g);
    Settings s;
    LoadSettings(s);
    // Zero, Rand and Confirm all default to 1, so any value read from the damaged text would show
    // up as a 0.
    EXPECT_EQ(s.Zero, 1u);
    EXPECT_EQ(s.Rand, 1u);
    EXPECT_EQ(s.Confirm, 1u);
    // And the next save mends the file.
    SaveSettings(s);
    platform::regfile::Store store;
    EXPECT_EQ(platform::regfile::Parse(FileText(path), &store), 0u);
  }
}

// CRLF line ends, surrounding spaces and a comment line are all accepted; only the "dword:zz" line
// is unreadable, so Rand alone falls back to 1 while the values on either side of it are read.
TEST_F(StoreTest, DamagedLinesCostOnlyThemselves) {
  std::filesystem::create_directories(dir.path() + "/tavro");
  testkit::WriteAll(path,
                    "[Software\\Veltrane\\Tavro]\r\n"
                    "\"Zero\"=dword:00000000\r\n"
                    "\"Rand\"=dword:zz\r\n"
                    "  \"AutoExit\"=dword:00000001  \r\n"
                    "; a comment\n");
  Settings s;
  LoadSettings(s);
  EXPECT_EQ(s.Zero, 0u);
  EXPECT_EQ(s.Rand, 1u);
  EXPECT_EQ(s.AutoExit, 1u);
}

// With a folder where the file should be, Open fails, and SaveSettings, whose result is not
// checked here, writes nothing, so the folder is still there.
TEST_F(StoreTest, UnreadableStoreIsNeverOverwritten) {
  // A folder where the file should be: it cannot be read, so nothing is written.
  std::filesystem::create_directories(path);
  platform::RegistryKey k;
  EXPECT_FALSE(k.Open("Software\\X"));
  Settings s;
  LoadSettings(s);
  s.Zero = 0;
  SaveSettings(s);  // silent
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// More than 16 MiB of filler makes the store too big to read, although its first lines are valid:
// the load gives the default Zero of 1, the save returns false, and every byte of the file stays
// as it was.
TEST_F(StoreTest, OversizedStoreIsNeitherReadNorWrittenOver) {
  std::filesystem::create_directories(dir.path() + "/tavro");
  std::string big = "[Software\\Veltrane\\Tavro]\n\"Zero\"=dword:00000000\n\"Rand\"=dword:00000000\n";
  big.append(16 * 1024 * 1024, ';');
  big += '\n';
  testkit::WriteAll(path, big);
  Settings s;
  LoadSettings(s);
  EXPECT_EQ(s.Zero, 1u);  // cannot be read: the defaults, for this run
  s.AutoExit = 1;
  EXPECT_FALSE(SaveSettings(s));  // and the failure is said, not the file replaced
  EXPECT_EQ(FileText(path), big);
}

// The config home is a regular file, so no folder can be made under it; the load replaces the Zero
// of 0 with the default, and the save leaves the temporary folder holding only that file.
TEST_F(StoreTest, NoConfigFolderMeansDefaults) {
  setenv("XDG_CONFIG_HOME", (dir.path() + "/file").c_str(), 1);
  testkit::WriteAll(dir.path() + "/file", "not a folder");
  Settings s;
  s.Zero = 0;
  LoadSettings(s);
  EXPECT_EQ(s.Zero, 1u);
  SaveSettings(s);  // silent, nothing created
  EXPECT_EQ(testkit::ListNames(dir.path()), (std::vector<std::string>{"file"}));
}

// A relative config home is not used; the folder falls back to .config under HOME.
TEST_F(StoreTest, RelativeConfigHomeIsIgnored) {
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  const char* home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(platform::regfile::StoreFolder(), std::string(home) + "/.config/tavro");
}

// A write that cannot complete (here: the file size limit, as with a full
// disk) fails and leaves the stored file exactly as it was.
TEST_F(StoreTest, FailedWriteLeavesTheOldFileWhole) {
  // A first save leaves a known file with Zero at 0 to compare against.
  Settings s;
  s.Zero = 0;
  SaveSettings(s);
  const std::string before = FileText(path);

  // By default SIGXFSZ ends the process when the size limit is passed; ignoring it makes the write
  // fail with an error instead.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A 64-byte limit is far below what Close must write once the file holds 1000 more bytes as hex
  // text.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  platform::RegistryKey k;
  bool closed = true;
  if (k.Open(kSettingsKey)) {
    const std::string big(1000, 'x');
    // Set only changes the key's own view and succeeds; the failure comes at Close.
    EXPECT_TRUE(k.Set("Big", platform::kRegBinary, big.data(), 1000));
    closed = k.Close();
  }
  // The limit and the handler are put back before any check, so the assertions and later tests can
  // write freely.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(closed);
  EXPECT_EQ(FileText(path), before);
  // Only the store and its lock file remain, so the failed write left no other file behind.
  EXPECT_EQ(testkit::ListNames(dir.path() + "/tavro"), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
  Settings back;
  LoadSettings(back);
  // The old file still loads, with its Zero of 0.
  EXPECT_EQ(back.Zero, 0u);
}

// A key sees the file as it was when opened plus its own changes; at Close it
// stores only what it changed, so another writer's values survive.
TEST_F(StoreTest, ClosingKeepsValuesWrittenByOthersMeanwhile) {
  // first stays open while PlantString writes through keys of its own; at Close first adds only
  // "mine" to the file as it then stands, so "theirs" and the other key survive.
  platform::RegistryKey first;
  ASSERT_TRUE(first.Open("Software\\Shared"));
  ASSERT_TRUE(first.Set("mine", platform::kRegSz, "1\0", 2));
  PlantString("Software\\Shared", "theirs", "2");
  PlantString("Software\\Other", "x", "3");
  ASSERT_TRUE(first.Close());
  uint32_t type = 0;
  std::string bytes;
  EXPECT_TRUE(ReadValue("Software\\Shared", "mine", &type, &bytes));
  EXPECT_TRUE(ReadValue("Software\\Shared", "theirs", &type, &bytes));
  EXPECT_TRUE(ReadValue("Software\\Other", "x", &type, &bytes));
}

// Two forked children each run 40 open, set and close rounds on a key of their own; one name is
// overwritten each round, and one new name is added per round, so a lost update would show as a
// missing name or an older round.
TEST_F(StoreTest, TwoProcessesSavingAtOnceLoseNothing) {
  PlantString("Software\\Untouched", "keep", "me");
  constexpr int kRounds = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      const std::string key = "Software\\Writer" + std::to_string(c);
      for (int i = 0; i < kRounds; ++i) {
        platform::RegistryKey k;
        // Distinct exit codes tell an Open failure (10) from a Close failure (11); _exit ends the
        // child without running the parent's cleanup a second time.
        if (!k.Open(key)) _exit(10);
        // The round number with its NUL, for example round 7 gives "7\0", two bytes.
        const std::string n = std::to_string(i) + std::string(1, '\0');
        EXPECT_TRUE(k.Set("Round", platform::kRegSz, n.data(), static_cast<uint32_t>(n.size())));
        EXPECT_TRUE(k.Set("Round" + std::to_string(i), platform::kRegSz, n.data(), static_cast<uint32_t>(n.size())));
        if (!k.Close()) _exit(11);
      }
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children are reaped and must have exited normally with status 0 before the file is
    // read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  platform::regfile::Store store;
  EXPECT_EQ(platform::regfile::Parse(FileText(path), &store), 0u);
  for (int c = 0; c < 2; ++c) {
    const std::string key = "Software\\Writer" + std::to_string(c);
    ASSERT_TRUE(store.count(key)) << key;
    // The last round is 39, and "Round" plus "Round0" to "Round39" make 41 values.
    EXPECT_EQ(store[key]["Round"].data, std::to_string(kRounds - 1) + std::string(1, '\0'));
    EXPECT_EQ(store[key].size(), static_cast<size_t>(kRounds + 1));
  }
  EXPECT_EQ(store["Software\\Untouched"]["keep"].data, std::string("me\0", 3));
  // No temporary file is left behind by either writer.
  EXPECT_EQ(testkit::ListNames(dir.path() + "/tavro"), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
}

}  // namespace

namespace {

// A sample file kept with the test data parses with no bad line; its strings come back with
// escaped quotes, a backslash, a tab, a line break and the closing NUL in place, an empty value
// has no bytes, and the DWORD 2 reads as four little-endian bytes.
TEST(StoreSamples, SampleFileReadsWhole) {
  const auto bytes = testkit::ReadAll(std::string(TAVRO_TEST_DATA) + "/text/registry/registry.txt");
  platform::regfile::Store store;
  EXPECT_EQ(platform::regfile::Parse(std::string(bytes.begin(), bytes.end()), &store), 0u);
  const auto& zen = store["software\\veltrane\\tavro\\zen"];
  EXPECT_EQ(zen.at("Zen1").data, std::string("button_cipher=\x88\xc3\x8d\x86\0", 19));
  EXPECT_EQ(zen.at("Zen2").data, std::string("quote=\"a\\b\"\t\n\0", 14));
  EXPECT_EQ(zen.at("Zen3").type, static_cast<uint32_t>(platform::kRegExpandSz));
  EXPECT_EQ(zen.at("Odd").type, 11u);
  EXPECT_EQ(zen.at("Empty").data, "");
  EXPECT_EQ(store["Software\\Veltrane\\Tavro"].at("Rand").data, std::string("\2\0\0\0", 4));
}

// Parse reports three unreadable lines in the damaged sample, yet keeps its one readable key,
// whose name holds a line break and whose value name holds a control byte.
TEST(StoreSamples, DamagedSampleKeepsItsReadableValues) {
  const auto bytes = testkit::ReadAll(std::string(TAVRO_TEST_DATA) + "/text/registry/damaged.txt");
  platform::regfile::Store store;
  EXPECT_EQ(platform::regfile::Parse(std::string(bytes.begin(), bytes.end()), &store), 3u);
  ASSERT_EQ(store.size(), 1u);
  EXPECT_EQ(store.begin()->first, "Software\\Odd A \n key");
  EXPECT_EQ(store.begin()->second.at("name with \x01").data, std::string("x\0", 2));
}

}  // namespace
