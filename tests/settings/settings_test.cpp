// Loading and saving the settings record. Runs on the real registry under
// Windows and on the file stand-in elsewhere; raw values are planted through
// the same registry interface, as another program might have left them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "settings/settings.h"
#include "testkit/scratch_key.h"
#include "text/text_table.h"

namespace {

// Encodes v as four little-endian bytes, as a DWORD value holds them; for example 0x04030201 gives
// the bytes 01 02 03 04.
std::string Dword(uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  return std::string(b, 4);
}

// The record LoadSettings gives when nothing usable is stored: six flags on, WriteReadOnly,
// AutoExit and Sealed off, and the digest and verifier all zero bytes.
void ExpectDefaults(const Settings& s) {
  EXPECT_EQ(s.Zero, 1u);
  EXPECT_EQ(s.Rand, 1u);
  EXPECT_EQ(s.Confirm, 1u);
  EXPECT_EQ(s.PasswordMask, 1u);
  EXPECT_EQ(s.WriteReadOnly, 0u);
  EXPECT_EQ(s.AutoExit, 0u);
  EXPECT_EQ(s.HashCheck, 1u);
  EXPECT_EQ(s.Verify, 1u);
  EXPECT_EQ(s.Sealed, 0u);
  EXPECT_EQ(s.HashValue, (std::array<unsigned char, 20>{}));
  EXPECT_EQ(s.PasswordVerifier, (std::array<unsigned char, 56>{}));
}

// Fills bytes first, first+1, and so on, so a byte out of place shows; Digest(0xA0) runs from 0xA0
// to 0xB3.
std::array<unsigned char, 20> Digest(unsigned char first) {
  std::array<unsigned char, 20> d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<unsigned char>(first + i);
  return d;
}

// scratch supplies the key path each test works under, and TearDown clears the global text table
// because some tests put entries in it.
class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { GlobalTextTable().Clear(); }
  ScratchKey scratch;
};

// The text table copy lives in a subkey of the settings key.
TEST(SettingsKeys, PathsOfTheSettingsAndTheTextCopy) {
  EXPECT_STREQ(kSettingsKey, "Software\\Veltrane\\Tavro");
  EXPECT_EQ(std::string(kTextTableKey), std::string(kSettingsKey) + "\\Zen");
}

// AutoExit is 7 before the load, so the check on it shows the load overwrites every field, not
// only those it finds.
TEST_F(SettingsTest, FirstRunGivesDefaultsAndSaveWritesAllTenValues) {
  Settings s;
  s.AutoExit = 7;  // whatever the record held, the load replaces it
  LoadSettings(s, scratch.path());
  ExpectDefaults(s);

  GlobalTextTable().Set("used", "Tavro was here");
  SaveSettings(s, scratch.path());
  uint32_t type = 0;
  std::string bytes;
  // The unnamed value comes from the text table's "used" entry, stored with its NUL: 14 characters
  // plus one make 15 bytes.
  ASSERT_TRUE(ReadValue(scratch.path(), "", &type, &bytes));
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(bytes, std::string("Tavro was here\0", 15));
  const char* flags[] = {"Zero",     "Rand",      "Confirm", "PasswordMask", "WriteReadOnly",
                         "AutoExit", "HashCheck", "Verify",  "Sealed"};
  const uint32_t expected[] = {1, 1, 1, 1, 0, 0, 1, 1, 0};
  // Each flag is written as a four-byte DWORD, even where it holds the default.
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(flags[i]);
    ASSERT_TRUE(ReadValue(scratch.path(), flags[i], &type, &bytes));
    EXPECT_EQ(type, platform::kRegDword);
    EXPECT_EQ(bytes, Dword(expected[i]));
  }
  ASSERT_TRUE(ReadValue(scratch.path(), "HashValue", &type, &bytes));
  EXPECT_EQ(type, platform::kRegBinary);
  EXPECT_EQ(bytes, std::string(20, '\0'));
  ASSERT_TRUE(ReadValue(scratch.path(), "PasswordVerifier", &type, &bytes));
  EXPECT_EQ(type, platform::kRegBinary);
  EXPECT_EQ(bytes, std::string(56, '\0'));
}

// With no text for "used" in the table, the unnamed value is the key "used" itself, five bytes
// with its NUL.
TEST_F(SettingsTest, UnnamedValueIsTheKeyItselfWithoutATextForUsed) {
  Settings s;
  SaveSettings(s, scratch.path());
  uint32_t type = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue(scratch.path(), "", &type, &bytes));
  EXPECT_EQ(bytes, std::string("used\0", 5));
}

// Every flag is moved off its default; Rand set to 2 comes back as 2, not reduced to 1.
TEST_F(SettingsTest, SavedValuesComeBack) {
  Settings s;
  s.Zero = 0;
  s.Rand = 2;  // any non-zero value is on, and kept as it is
  s.Confirm = 0;
  s.PasswordMask = 0;
  s.WriteReadOnly = 1;
  s.AutoExit = 1;
  s.HashCheck = 1;
  s.Verify = 0;
  s.Sealed = 1;
  s.HashValue = Digest(0xA0);
  SaveSettings(s, scratch.path());
  Settings back;
  LoadSettings(back, scratch.path());
  EXPECT_EQ(back.Zero, 0u);
  EXPECT_EQ(back.Rand, 2u);
  EXPECT_EQ(back.Confirm, 0u);
  EXPECT_EQ(back.PasswordMask, 0u);
  EXPECT_EQ(back.WriteReadOnly, 1u);
  EXPECT_EQ(back.AutoExit, 1u);
  EXPECT_EQ(back.HashCheck, 1u);
  EXPECT_EQ(back.Verify, 0u);
  EXPECT_EQ(back.Sealed, 1u);
  EXPECT_EQ(back.HashValue, Digest(0xA0));
}

// Like Digest, but for the 56 verifier bytes, first up to first+55.
std::array<unsigned char, 56> VerifierBytes(unsigned char first) {
  std::array<unsigned char, 56> v;
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(first + i);
  return v;
}

// The verifier: kept only whole, cleared with HashCheck off, and never beside a digest.
TEST_F(SettingsTest, PasswordVerifierIsKeptWholeAndNothingFasterBesideIt) {
  // Only a binary value of exactly 56 bytes loads as the verifier; with HashCheck off it still
  // loads but is not saved. A digest planted as 20 bytes of 0x7E is saved back only when no
  // verifier is saved and HashCheck is on.
  const struct {
    const char* what;
    uint32_t type;
    std::string planted;  // empty: none planted
    uint32_t hashCheck;
    bool loaded;         // the planted bytes are the verifier after the load
    bool savedVerifier;  // the save writes the verifier (else 56 zero bytes)
  } cases[] = {
      {"whole", platform::kRegBinary, std::string(56, '\x21'), 1, true, true},
      {"short", platform::kRegBinary, std::string(55, '\x21'), 1, false, false},
      {"long", platform::kRegBinary, std::string(57, '\x21'), 1, false, false},
      {"not binary", platform::kRegSz, std::string(56, '\x21'), 1, false, false},
      {"HashCheck off", platform::kRegBinary, std::string(56, '\x21'), 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The key is cleared before each case so values from the previous case cannot be read.
    platform::RegistryKey::DeleteTree(scratch.path());
    PlantValue(scratch.path(), "PasswordVerifier", c.type, c.planted);
    PlantValue(scratch.path(), "HashCheck", platform::kRegDword, Dword(c.hashCheck));
    PlantValue(scratch.path(), "HashValue", platform::kRegBinary, std::string(20, '\x7E'));
    Settings s;
    LoadSettings(s, scratch.path());
    // The expected verifier after the load: all 0x21 when the planted bytes were accepted, else
    // all zeros.
    std::array<unsigned char, 56> planted{};
    if (c.loaded) planted.fill(0x21);
    EXPECT_EQ(s.PasswordVerifier, planted);
    SaveSettings(s, scratch.path());
    uint32_t type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadValue(scratch.path(), "PasswordVerifier", &type, &bytes));
    EXPECT_EQ(type, platform::kRegBinary);
    EXPECT_EQ(bytes, c.savedVerifier ? c.planted : std::string(56, '\0'));
    ASSERT_TRUE(ReadValue(scratch.path(), "HashValue", &type, &bytes));
    // A digest is kept only while no verifier is, and only with HashCheck on.
    EXPECT_EQ(bytes, c.savedVerifier || !c.hashCheck ? std::string(20, '\0') : std::string(20, '\x7E'));
  }
  // A run that saves only what it changed writes a new verifier and the digest's zeros.
  platform::RegistryKey::DeleteTree(scratch.path());
  // First a digest alone is saved; loaded then matches the stored record, so SaveChangedSettings
  // sees only the verifier as changed.
  Settings first;
  LoadSettings(first, scratch.path());
  first.HashValue = Digest(0x30);
  ASSERT_TRUE(SaveSettings(first, scratch.path()));
  const Settings loaded = first;
  first.PasswordVerifier = VerifierBytes(0x40);
  ASSERT_TRUE(SaveChangedSettings(first, loaded, scratch.path()));
  Settings back;
  LoadSettings(back, scratch.path());
  EXPECT_EQ(back.PasswordVerifier, VerifierBytes(0x40));
  // The digest did not change against loaded, yet it comes back zero: writing a verifier also
  // writes the digest's zeros.
  EXPECT_EQ(back.HashValue, (std::array<unsigned char, 20>{}));
}

// Each planted value breaks one rule: a string, a real 0, four bytes of the wrong type, eight
// bytes, two bytes, 0xFFFFFFFF, another string, and HashCheck missing. Only DWORDs of exactly four
// bytes are read; anything else takes the default.
TEST_F(SettingsTest, WrongTypeOrSizeTakesTheDefaultAndIsMendedOnSave) {
  PlantString(scratch.path(), "Zero", "0");                                                // a string
  PlantValue(scratch.path(), "Rand", platform::kRegDword, Dword(0));                       // a real 0
  PlantValue(scratch.path(), "Confirm", platform::kRegBinary, Dword(0));                   // right size, wrong type
  PlantValue(scratch.path(), "PasswordMask", platform::kRegDword, std::string(8, '\0'));   // too long
  PlantValue(scratch.path(), "WriteReadOnly", platform::kRegDword, std::string(2, '\1'));  // too short
  PlantValue(scratch.path(), "AutoExit", platform::kRegDword, Dword(0xFFFFFFFFu));
  PlantString(scratch.path(), "Verify", "0");  // a string: the default, on
  // HashCheck missing.
  Settings s;
  LoadSettings(s, scratch.path());
  EXPECT_EQ(s.Zero, 1u);
  EXPECT_EQ(s.Rand, 0u);
  EXPECT_EQ(s.Confirm, 1u);
  EXPECT_EQ(s.PasswordMask, 1u);
  EXPECT_EQ(s.WriteReadOnly, 0u);
  // Any four-byte DWORD is read as it stands, so 0xFFFFFFFF is kept rather than reduced to 1.
  EXPECT_EQ(s.AutoExit, 0xFFFFFFFFu);
  EXPECT_EQ(s.HashCheck, 1u);
  EXPECT_EQ(s.Verify, 1u);

  // The save writes each field as a proper four-byte DWORD, which mends the string and the
  // over-long value.
  SaveSettings(s, scratch.path());
  uint32_t type = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue(scratch.path(), "Zero", &type, &bytes));
  EXPECT_EQ(type, platform::kRegDword);
  EXPECT_EQ(bytes, Dword(1));
  ASSERT_TRUE(ReadValue(scratch.path(), "PasswordMask", &type, &bytes));
  EXPECT_EQ(bytes, Dword(1));
}

// Eight bytes fill only the first eight places of the digest, 0x11 * (i + 1) giving 11, 22, up to
// 88, and the other twelve stay zero.
TEST_F(SettingsTest, ShortHashValueFillsOnlyItsOwnLength) {
  PlantValue(scratch.path(), "HashValue", platform::kRegBinary, "\x11\x22\x33\x44\x55\x66\x77\x88");
  Settings s;
  LoadSettings(s, scratch.path());
  std::array<unsigned char, 20> expected{};
  for (int i = 0; i < 8; ++i) expected[i] = static_cast<unsigned char>(0x11 * (i + 1));
  EXPECT_EQ(s.HashValue, expected);
}

// HashValue is read whatever its type: a DWORD's four little-endian bytes land in places 0 to 3.
TEST_F(SettingsTest, HashValueTypeDoesNotMatter) {
  PlantValue(scratch.path(), "HashValue", platform::kRegDword, Dword(0x04030201));
  Settings s;
  LoadSettings(s, scratch.path());
  std::array<unsigned char, 20> expected{};
  expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
  EXPECT_EQ(s.HashValue, expected);
}

// 24 bytes is over the digest's 20, so the load gives all zeros, replacing even the Digest(1) held
// before.
TEST_F(SettingsTest, OverLongHashValueIsNoDigest) {
  PlantValue(scratch.path(), "HashValue", platform::kRegBinary, std::string(24, '\x5A'));
  Settings s;
  s.HashValue = Digest(1);
  LoadSettings(s, scratch.path());
  EXPECT_EQ(s.HashValue, (std::array<unsigned char, 20>{}));
}

// With HashCheck off, SaveSettings clears the digest in the record passed to it as well as in the
// store, which is why s.HashValue is zero afterwards.
TEST_F(SettingsTest, HashCheckOffClearsTheDigestOnSave) {
  Settings s;
  s.HashCheck = 0;
  s.HashValue = Digest(0x40);
  SaveSettings(s, scratch.path());
  EXPECT_EQ(s.HashValue, (std::array<unsigned char, 20>{}));
  uint32_t type = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue(scratch.path(), "HashValue", &type, &bytes));
  EXPECT_EQ(type, platform::kRegBinary);
  EXPECT_EQ(bytes, std::string(20, '\0'));
  Settings back;
  LoadSettings(back, scratch.path());
  EXPECT_EQ(back.HashCheck, 0u);
}

// AutoExit changed after the load is saved like any other field, so it holds for later runs too.
TEST_F(SettingsTest, AutoExitSetForOneRunStaysSaved) {
  Settings s;
  LoadSettings(s, scratch.path());
  s.AutoExit = 1;  // as the command-line switch does
  SaveSettings(s, scratch.path());
  Settings next;
  LoadSettings(next, scratch.path());
  EXPECT_EQ(next.AutoExit, 1u);
}

// The text table is saved in a subkey of the settings key; neither save removes what the other
// wrote, so both come back.
TEST_F(SettingsTest, SettingsAndTextCopyShareOneKeyWithoutHarm) {
  const std::string zen = scratch.path() + "\\Zen";
  Settings s;
  s.Zero = 0;
  GlobalTextTable().Clear();
  LoadTextTable(zen, "");
  GlobalTextTable().Set("menu_set", "Options");
  SaveSettings(s, scratch.path());
  SaveTextTable(zen);
  GlobalTextTable().Clear();

  Settings back;
  LoadSettings(back, scratch.path());
  LoadTextTable(zen, "");
  EXPECT_EQ(back.Zero, 0u);
  EXPECT_EQ(LookupText("menu_set"), "Options");
}

}  // namespace

namespace {

// first keeps a copy of what it loaded; SaveChangedSettings writes only the fields that differ
// from that copy (AutoExit and the digest), so the Rand of 0 saved meanwhile by the other run
// survives.
TEST_F(SettingsTest, SavingOnlyWhatChangedKeepsWhatAnotherRunSavedMeanwhile) {
  Settings first;
  LoadSettings(first, scratch.path());
  const Settings loaded = first;
  // Another run turns the random pass off meanwhile; this one changes AutoExit and the digest.
  Settings other;
  LoadSettings(other, scratch.path());
  other.Rand = 0;
  ASSERT_TRUE(SaveSettings(other, scratch.path()));
  first.AutoExit = 1;
  first.HashValue = Digest(0x10);
  ASSERT_TRUE(SaveChangedSettings(first, loaded, scratch.path()));
  Settings back;
  LoadSettings(back, scratch.path());
  EXPECT_EQ(back.Rand, 0u);
  EXPECT_EQ(back.AutoExit, 1u);
  EXPECT_EQ(back.HashValue, Digest(0x10));
  // The reverse: a run that turned a pass on is not undone by one that changed nothing of it.
  other.Rand = 1;
  ASSERT_TRUE(SaveSettings(other, scratch.path()));
  Settings unchanged = loaded;
  // A record equal to its baseline has nothing to write; the call still succeeds and Rand stays at
  // the 1 the other run saved.
  EXPECT_TRUE(SaveChangedSettings(unchanged, loaded, scratch.path()));
  LoadSettings(back, scratch.path());
  EXPECT_EQ(back.Rand, 1u);
}

}  // namespace
