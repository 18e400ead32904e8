/*
 * Tests the layout of an enciphered file through encode and decode. The layout is a 16-byte key
 * check block, a 256-byte name block, an 8-byte lead block at offset 272 and a body from offset
 * 280. The lead block holds the last r = length % 8 plain bytes after zero padding and a line
 * feed; the body holds the rest of the plain bytes, enciphered block by block. Helpers encode with
 * a cipher keyed from a password, decode into a verdict with a name and bytes, and decipher any
 * 8-byte aligned slice, so each block can be compared with what it should hold.
 */
#include "codec/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cast_cipher.h"
#include "testkit/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Deciphers bytes [offset, offset + size) of an enciphered file.
Bytes Plain(const CCastCipher& cipher, const Bytes& file, size_t offset, size_t size) {
  // The slice must lie inside the file, and its size should be a multiple of 8: only size / 8
  // whole blocks are deciphered, so any remainder would stay enciphered.
  Bytes part(file.begin() + offset, file.begin() + offset + size);
  cipher.DecryptBlocks(part.data(), size / 8);
  return part;
}

Bytes Encode(const CCastCipher& cipher, const std::string& name, const Bytes& plain) {
  Bytes file;
  // A non-Ok verdict fails the test but still returns the buffer as produced, so later size checks
  // report the damage.
  EXPECT_EQ(format::EncodeFile(cipher, name, plain, &file), format::Verdict::Ok);
  return file;
}

struct Decoded {
  format::Verdict verdict;
  std::string name;
  Bytes plain;
};

Decoded Decode(const CCastCipher& cipher, const Bytes& file) {
  Decoded d;
  d.verdict = format::DecodeFile(cipher, file, &d.name, &d.plain);
  return d;
}

CCastCipher Cipher(const char* password) {
  CCastCipher cipher;
  cipher.SetKey(password);
  return cipher;
}

TEST(Format, LayoutForLengthsAroundTheBlockSize) {
  const CCastCipher cipher = Cipher("pass");
  struct Case {
    size_t length;
    size_t fileSize;
  };
  for (const Case c : {Case{0, 280}, Case{1, 280}, Case{7, 280}, Case{8, 288}, Case{9, 288}, Case{15, 288},
                       Case{16, 296}, Case{1048583, 1048856}}) {
    SCOPED_TRACE(c.length);
    const Bytes plain = testkit::PatternBytes(c.length, static_cast<uint32_t>(c.length));
    const Bytes file = Encode(cipher, "data.bin", plain);
    ASSERT_EQ(file.size(), c.fileSize);

    // For length 9, r = 1: the lead block holds six zeros, a line feed at index 6 and plain[0] at
    // index 7, and the body holds plain[1..9). For 1048583, r = 7 and the body is 1048576 bytes,
    // 1048856 in all.
    const size_t r = c.length % 8;
    const Bytes lead = Plain(cipher, file, 272, 8);
    for (size_t i = 0; i < 7 - r; ++i) EXPECT_EQ(lead[i], 0) << i;
    EXPECT_EQ(lead[7 - r], '\n');
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + r, lead.begin() + 8 - r));

    // Everything after the lead block is the plain data from index r onward, with no padding at
    // the end.
    const Bytes body = Plain(cipher, file, 280, file.size() - 280);
    EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin() + r));

    const Decoded d = Decode(cipher, file);
    EXPECT_EQ(d.verdict, format::Verdict::Ok);
    EXPECT_EQ(d.name, "data.bin");
    EXPECT_EQ(d.plain, plain);
  }
}

TEST(Format, KeyCheckBlockOfShortAndLongPasswords) {
  // Three bytes: the bytes, a line feed, twelve zeros.
  const CCastCipher three = Cipher("abc");
  // An empty plain file still carries the full 280-byte head, so its first two blocks can be read.
  Bytes file = Encode(three, "x", {});
  const Bytes check = Plain(three, file, 0, 16);
  const Bytes expect = {'a', 'b', 'c', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(check, expect);

  // Sixteen bytes or more: the first sixteen, no line feed.
  const CCastCipher longer = Cipher("0123456789abcdef and more");
  file = Encode(longer, "x", {1, 2, 3});
  const Bytes longCheck = Plain(longer, file, 0, 16);
  EXPECT_EQ(std::string(longCheck.begin(), longCheck.end()), "0123456789abcdef");

  // Any password with the same first sixteen bytes reads the file.
  EXPECT_EQ(Decode(Cipher("0123456789abcdef"), file).verdict, format::Verdict::Ok);
  EXPECT_EQ(Decode(Cipher("0123456789abcdefXYZ"), file).plain, (Bytes{1, 2, 3}));
  // One byte off, or one byte short, is another key.
  EXPECT_EQ(Decode(Cipher("0123456789abcdeF"), file).verdict, format::Verdict::WrongPassword);
  EXPECT_EQ(Decode(Cipher("0123456789abcde"), file).verdict, format::Verdict::WrongPassword);

  // A short key is not a prefix of a longer one.
  const Bytes shortFile = Encode(three, "x", {9});
  // The stored "abc\n" plus zeros differs from "abcd" at index 3 and from "ab" and "" where their
  // line feed falls. So the password's length is part of the check, not only its bytes.
  EXPECT_EQ(Decode(Cipher("abcd"), shortFile).verdict, format::Verdict::WrongPassword);
  EXPECT_EQ(Decode(Cipher("ab"), shortFile).verdict, format::Verdict::WrongPassword);
  EXPECT_EQ(Decode(Cipher(""), shortFile).verdict, format::Verdict::WrongPassword);
}

TEST(Format, EmptyPasswordWorks) {
  const CCastCipher empty = Cipher("");
  const Bytes file = Encode(empty, "e.txt", {'h', 'i'});
  const Bytes check = Plain(empty, file, 0, 16);
  EXPECT_EQ(check[0], '\n');
  for (size_t i = 1; i < 16; ++i) EXPECT_EQ(check[i], 0);
  EXPECT_EQ(Decode(empty, file).plain, (Bytes{'h', 'i'}));
  // Even "a" fails: its block starts 'a', '\n', and an empty password's starts with the line feed.
  EXPECT_EQ(Decode(Cipher("a"), file).verdict, format::Verdict::WrongPassword);
}

TEST(Format, KeyWithLineFeedIsRefused) {
  Bytes file = {1, 2, 3};
  EXPECT_EQ(format::EncodeFile(Cipher("ab\ncd"), "n", {1}, &file), format::Verdict::KeyLineFeed);
  // A refused key clears the output buffer, which held {1, 2, 3} before the call.
  EXPECT_TRUE(file.empty());
  // Sixteen bytes with the line feed last still puts it inside the check block, so this key is
  // refused too.
  EXPECT_EQ(format::EncodeFile(Cipher("0123456789abcde\n"), "n", {1}, &file), format::Verdict::KeyLineFeed);
  // A line feed after the sixteenth byte is not part of the key.
  EXPECT_EQ(format::EncodeFile(Cipher("0123456789abcdef\n"), "n", {1}, &file), format::Verdict::Ok);
  EXPECT_STREQ(format::VerdictKey(format::Verdict::KeyLineFeed), "error_word");
}

TEST(Format, NameLimits) {
  const CCastCipher cipher = Cipher("names");
  // 255 bytes plus the ending line feed fill the 256-byte name block exactly; 256 bytes leave no
  // room and are refused below.
  const std::string longest(255, 'n');
  const Bytes file = Encode(cipher, longest, {5, 6});
  const Bytes block = Plain(cipher, file, 16, 256);
  EXPECT_EQ(block[255], '\n');
  EXPECT_EQ(Decode(cipher, file).name, longest);

  Bytes out;
  EXPECT_EQ(format::EncodeFile(cipher, std::string(256, 'n'), {1}, &out), format::Verdict::NameTooLong);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(format::EncodeFile(cipher, "two\nlines", {1}, &out), format::Verdict::NameLineFeed);
  EXPECT_EQ(format::EncodeFile(cipher, "trailing\n", {1}, &out), format::Verdict::NameLineFeed);
  // The length is checked first.
  EXPECT_EQ(format::EncodeFile(cipher, std::string(300, '\n'), {1}, &out), format::Verdict::NameTooLong);
  EXPECT_STREQ(format::VerdictKey(format::Verdict::NameTooLong), "error_max_path");
  EXPECT_STREQ(format::VerdictKey(format::Verdict::NameLineFeed), "error_word");

  // Name bytes are stored as they are (ANSI code page, nothing converted).
  const std::string ansi = "r\xE9sum\xE9 \x82\xA0.txt";
  EXPECT_EQ(Decode(cipher, Encode(cipher, ansi, {})).name, ansi);
  const Bytes named = Encode(cipher, "short.txt", {});
  const Bytes nameBlock = Plain(cipher, named, 16, 256);
  // "short.txt" is nine bytes, so its line feed sits at index 9 and zeros run from 10 to 255.
  EXPECT_EQ(std::string(nameBlock.begin(), nameBlock.begin() + 10), "short.txt\n");
  for (size_t i = 10; i < 256; ++i) EXPECT_EQ(nameBlock[i], 0) << i;
}

TEST(Format, StoredNameWithoutLineFeedIsTheWholeBlock) {
  unsigned char block[256];
  std::memset(block, 'z', sizeof block);
  EXPECT_EQ(format::StoredName(block), std::string(256, 'z'));
  // The first line feed ends the name; the second one, and the bytes after the first, are ignored.
  block[3] = '\n';
  block[9] = '\n';
  EXPECT_EQ(format::StoredName(block), "zzz");
}

TEST(Format, LineFeedsAmongTheLeadingBytes) {
  const CCastCipher cipher = Cipher("lead");
  for (size_t length = 1; length < 24; ++length) {
    SCOPED_TRACE(length);
    // Plain bytes that are themselves line feeds must not move where the data begins. The first
    // line feed in the lead block is the marker, and only zeros come before it.
    const Bytes plain(length, '\n');
    EXPECT_EQ(Decode(cipher, Encode(cipher, "lf", plain)).plain, plain);
    Bytes mixed = testkit::PatternBytes(length, 3);
    mixed[0] = '\n';
    mixed[length - 1] = '\n';
    EXPECT_EQ(Decode(cipher, Encode(cipher, "lf", mixed)).plain, mixed);
  }
}

TEST(Format, LeadDataOffset) {
  for (size_t r = 0; r < 8; ++r) {
    unsigned char lead[8];
    const unsigned char bytes[7] = {'\n', '\n', '\n', '\n', '\n', '\n', '\n'};
    // With r data bytes that are all line feeds, the marker sits at 7 - r, so data starts at 8 -
    // r. For r = 0 the marker is the last byte, and the offset 8 means no data in this block.
    format::BuildLeadBlock(bytes, r, lead);
    EXPECT_EQ(format::LeadDataOffset(lead), static_cast<int>(8 - r));
  }
  // With no line feed anywhere the offset is -1; the Broken test below builds this case inside a
  // real file.
  const unsigned char none[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(format::LeadDataOffset(none), -1);
}

TEST(Format, LengthChecksComeFirst) {
  const CCastCipher cipher = Cipher("len");
  // Each size is either shorter than the 280-byte head or not 280 plus whole 8-byte blocks. An
  // all-zero buffer of that size gives NotFormat rather than WrongPassword, so length is judged
  // before the key.
  for (size_t size : {0, 8, 272, 279, 281, 287, 289, 1001}) {
    EXPECT_FALSE(format::CheckFileLength(size)) << size;
    Decoded d = Decode(cipher, Bytes(size, 0));
    EXPECT_EQ(d.verdict, format::Verdict::NotFormat) << size;
  }
  EXPECT_TRUE(format::CheckFileLength(280));
  EXPECT_TRUE(format::CheckFileLength(288));
  // 2^40 bytes is judged by length alone, with no buffer behind it.
  EXPECT_TRUE(format::CheckFileLength(uint64_t{1} << 40));

  // A real file cut by one byte, or grown by one, is not in the format.
  Bytes file = Encode(cipher, "cut", testkit::PatternBytes(100, 1));
  // 100 bytes give r = 4 and a 96-byte body, 376 in all; 375 and 377 both break the block
  // alignment.
  file.pop_back();
  EXPECT_EQ(Decode(cipher, file).verdict, format::Verdict::NotFormat);
  file.push_back(0);
  file.push_back(0);
  EXPECT_EQ(Decode(cipher, file).verdict, format::Verdict::NotFormat);
  EXPECT_STREQ(format::VerdictKey(format::Verdict::NotFormat), "error_tavro_format");
}

// Rebuilds a file whose lead block deciphers to the given bytes.
Bytes WithLeadBlock(const CCastCipher& cipher, Bytes file, const unsigned char plainLead[8]) {
  // The file is taken by value, so the caller's good copy stays whole for the next rebuild.
  std::memcpy(&file[272], plainLead, 8);
  cipher.EncryptBlocks(&file[272], 1);
  return file;
}

TEST(Format, LeadBlockWithoutLineFeedIsBrokenNotWrongPassword) {
  const CCastCipher cipher = Cipher("right");
  const Bytes good = Encode(cipher, "e", {});
  ASSERT_EQ(good.size(), 280u);
  const unsigned char noLineFeed[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  const Bytes broken = WithLeadBlock(cipher, good, noLineFeed);

  Decoded d = Decode(cipher, broken);
  // With the right key the head passes, but the lead block has no marker, so the whole decode
  // fails and neither the name nor the bytes are returned.
  EXPECT_EQ(d.verdict, format::Verdict::Broken);
  EXPECT_TRUE(d.name.empty());
  EXPECT_TRUE(d.plain.empty());
  EXPECT_STREQ(format::VerdictKey(d.verdict), "error_broken_tavro_format");
  // With another password the key check decides first.
  EXPECT_EQ(Decode(Cipher("wrong"), broken).verdict, format::Verdict::WrongPassword);
  EXPECT_STREQ(format::VerdictKey(format::Verdict::WrongPassword), "error_password_missing");

  // A damaged lead block with a line feed somewhere gives 7 - i leading bytes.
  const unsigned char early[8] = {0, 0, '\n', 'a', 'b', 'c', 'd', 'e'};
  d = Decode(cipher, WithLeadBlock(cipher, good, early));
  EXPECT_EQ(d.verdict, format::Verdict::Ok);
  // The body is empty in a 280-byte file, so the five bytes after the line feed at index 2 are the
  // whole plain data.
  EXPECT_EQ(d.plain, (Bytes{'a', 'b', 'c', 'd', 'e'}));
}

TEST(Format, EqualContentsGiveEqualBodies) {
  const CCastCipher cipher = Cipher("same");
  // 8 * 50 + 3 gives r = 3: three bytes go in the lead block and 400 in the body, and neither
  // depends on the name.
  const Bytes plain = testkit::PatternBytes(8 * 50 + 3, 11);
  const Bytes one = Encode(cipher, "one.txt", plain);
  const Bytes two = Encode(cipher, "two.txt", plain);
  ASSERT_EQ(one.size(), two.size());
  EXPECT_TRUE(std::equal(one.begin(), one.begin() + 16, two.begin()));              // key check
  EXPECT_FALSE(std::equal(one.begin() + 16, one.begin() + 272, two.begin() + 16));  // name
  EXPECT_TRUE(std::equal(one.begin() + 272, one.end(), two.begin() + 272));         // lead and body

  // One 8-byte pattern repeated gives one cipher block repeated.
  Bytes pattern;
  for (int i = 0; i < 40; ++i) pattern.insert(pattern.end(), {'p', 'a', 't', 't', 'e', 'r', 'n', '!'});
  const Bytes repeated = Encode(cipher, "p", pattern);
  // Forty copies of "pattern!" give r = 0, so the body starts at 280 with the pattern at every
  // 8-byte step. Equal cipher blocks everywhere show that each block is enciphered on its own,
  // with no chaining.
  for (size_t at = 288; at < repeated.size(); at += 8)
    EXPECT_TRUE(std::equal(repeated.begin() + 280, repeated.begin() + 288, repeated.begin() + at)) << at;
}

TEST(Format, AlteredBodyDecodesWithoutReport) {
  const CCastCipher cipher = Cipher("no integrity");
  const Bytes plain = testkit::PatternBytes(64, 5);
  Bytes file = Encode(cipher, "f", plain);
  // 64 bytes give r = 0, so byte 300 falls in the block 296..304, which holds plain[16..24). The
  // flip garbles only those eight bytes, and the decode still reports Ok.
  file[300] ^= 1;
  const Decoded d = Decode(cipher, file);
  EXPECT_EQ(d.verdict, format::Verdict::Ok);
  ASSERT_EQ(d.plain.size(), plain.size());
  EXPECT_NE(d.plain, plain);
  EXPECT_TRUE(std::equal(plain.begin() + 24, plain.end(), d.plain.begin() + 24));  // only that block
}

TEST(Format, KeyCheckMatchesAcceptsExactlyTheKey) {
  CCastCipher cipher = Cipher("key");
  unsigned char block[16];
  ASSERT_EQ(format::BuildKeyCheckBlock(cipher.Key(), block), format::Verdict::Ok);
  unsigned char copy[16];
  std::memcpy(copy, block, 16);
  EXPECT_TRUE(format::KeyCheckMatches(copy, cipher.Key()));
  std::memcpy(copy, block, 16);
  // Changing the last byte, a zero pad after "key\n", is enough for a mismatch.
  copy[15] = 1;
  EXPECT_FALSE(format::KeyCheckMatches(copy, cipher.Key()));

  // A sixteen-byte key fills the whole check block with its own bytes and no line feed.
  cipher.SetKey("0123456789abcdef");
  ASSERT_EQ(format::BuildKeyCheckBlock(cipher.Key(), block), format::Verdict::Ok);
  EXPECT_EQ(0, std::memcmp(block, "0123456789abcdef", 16));
  EXPECT_TRUE(format::KeyCheckMatches(block, cipher.Key()));
}

// Ok maps to the empty string, unlike every other verdict tested in this file.
TEST(Format, VerdictKeyOfOkIsEmpty) { EXPECT_STREQ(format::VerdictKey(format::Verdict::Ok), ""); }

}  // namespace
