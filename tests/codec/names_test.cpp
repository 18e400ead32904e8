// The file-name rules of both systems, each tested wherever the tests run.
#include "codec/names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/system.h"

namespace {

struct Case {
  std::string name;
  NameVerdict posix;
  NameVerdict windows;
};

TEST(FileNames, EachSystemRefusesWhatIsUnsafeThere) {
  using V = NameVerdict;
  const Case cases[] = {
      {"report.pdf", V::Ok, V::Ok},
      {".hidden", V::Ok, V::Ok},
      {"caf\xE9", V::Ok, V::Ok},
      {std::string(255, 'x'), V::Ok, V::Ok},
      {"", V::Empty, V::Empty},
      {".", V::Empty, V::Empty},
      {"..", V::Empty, V::Empty},
      {"a/b", V::Separator, V::Separator},
      {"a\\b", V::Ok, V::Separator},
      {"12:30.txt", V::Ok, V::Reserved},
      {"C:evil", V::Ok, V::Reserved},
      {"star*", V::Ok, V::Reserved},
      {"what?", V::Ok, V::Reserved},
      {"say \"hi\"", V::Ok, V::Reserved},
      {"<in>", V::Ok, V::Reserved},
      {"pipe|", V::Ok, V::Reserved},
      {"tab\t", V::ControlByte, V::ControlByte},
      {"line\nfeed", V::ControlByte, V::ControlByte},
      {"\x1b[2J", V::ControlByte, V::ControlByte},
      {"del\x7f", V::ControlByte, V::ControlByte},
      {"...", V::Ok, V::TrailingDot},
      {"name.", V::Ok, V::TrailingDot},
      {"name ", V::Ok, V::TrailingDot},
      {" lead", V::Ok, V::Ok},
      {"CON", V::Ok, V::DeviceName},
      {"nul.txt", V::Ok, V::DeviceName},
      {"Aux .log", V::Ok, V::DeviceName},
      {"com1", V::Ok, V::DeviceName},
      {"LPT9.tar.gz", V::Ok, V::DeviceName},
      {"COM\xB9", V::Ok, V::DeviceName},
      {"conout$", V::Ok, V::DeviceName},
      {"CONSOLE", V::Ok, V::Ok},
      {"com10", V::Ok, V::Ok},
      {"lpt", V::Ok, V::Ok},
      {"x.con", V::Ok, V::Ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFileName(c.name, NameRules::Posix), c.posix) << "[" << c.name << "]";
    EXPECT_EQ(CheckFileName(c.name, NameRules::Windows), c.windows) << "[" << c.name << "]";
  }
  EXPECT_NE(HostNameRules(), OtherNameRules());
  // Shift-JIS U+8868 is 0x95 0x5C: one character, not a folder, where the code page is 932.
  EXPECT_EQ(IsSafeFileName("\x95\x5C.txt", NameRules::Windows), platform::IsLeadByte(0x95));
  EXPECT_TRUE(IsSafeFileName("\x95\x5C.txt", NameRules::Posix));
}

TEST(FileNames, C1ControlsAreRefusedAsEachReadingOfTheBytesSeesThem) {
  // UTF-8 (and the C locale): the characters U+0080-U+009F, never the bytes
  // 0x80-0x9F inside other characters; a single-byte set: those bytes.
  const struct {
    std::string name;
    bool utf8, singleByte;
  } cases[] = {
      {"csi\xc2\x9b"
       "2J",
       false, false},  // U+009B, the escape of many terminals
      {"\xc2\x80", false, false},
      {"\xc2\x9f", false, false},
      {"x\x9by", true, false},    // a byte of no UTF-8 character (a Windows-1252 name) / CSI in ISO 8859
      {"\xc5\x9f", true, false},  // s with cedilla; 0x9F is APC in ISO 8859
      {"caf\xc3\xa9", true, true},
      {"\xc2\xa0nbsp", true, true},
      {"\xc2", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeFileName(c.name, NameRules::Posix), c.utf8) << "[" << c.name << "]";
    EXPECT_EQ(IsSafeFileName(c.name, NameRules::PosixSingleByte), c.singleByte) << "[" << c.name << "]";
    EXPECT_EQ(CheckFileName(c.name, NameRules::Posix) == NameVerdict::ControlByte, !c.utf8);
    EXPECT_TRUE(IsSafeFileName(c.name, NameRules::Windows)) << "[" << c.name << "]";  // code-page characters there
  }
  EXPECT_EQ(OtherNameRules() == NameRules::Windows, HostNameRules() != NameRules::Windows);
  if (HostNameRules() == NameRules::Windows) return;
  // The host's reading follows the locale; the C locale's names are read as UTF-8.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  EXPECT_EQ(HostNameRules(), NameRules::Posix) << saved;
  if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
    EXPECT_EQ(HostNameRules(), NameRules::Posix);
    // Decoded as the locale does, the multi-byte reading agrees with UTF-8.
    for (const auto& c : cases) EXPECT_EQ(IsSafeFileName(c.name, NameRules::PosixMultiByte), c.utf8) << c.name;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(FileNames, NoSystemWritesANameOfMoreThan255) {
  // A stored name can hold 256 bytes (no line feed in its block).
  for (const NameRules rules : {NameRules::Posix, NameRules::Windows}) {
    EXPECT_FALSE(NameTooLong(std::string(255, 'n'), rules));
    EXPECT_TRUE(NameTooLong(std::string(256, 'n'), rules));
  }
  // Windows counts characters: 128 double-byte ones are a short name where 0x95 leads one.
  const std::string wide = [] {
    std::string w;
    for (int i = 0; i < 128; ++i) w += "\x95\x5C";
    return w;
  }();
  EXPECT_EQ(NameTooLong(wide, NameRules::Windows), !platform::IsLeadByte(0x95));
  EXPECT_TRUE(NameTooLong(wide, NameRules::Posix));
}

}  // namespace
