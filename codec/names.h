// The file-name rules of the two systems an enciphered file travels between.
// A stored name is written back only where it is a safe file name, and a
// plain file is enciphered only when this system could write its name back.
//
// Windows: no '\', '/', ':', '*', '?', '"', '<', '>', '|', no control byte, no
// trailing dot or blank, no device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9,
// CONIN$, CONOUT$, also with an extension), not "." or "..".
// POSIX: no '/', no control character, not "", "." or ".."; '\' and ':' are
// ordinary characters there.
// Control characters are the bytes 0x01-0x1F and 0x7F everywhere, and on POSIX
// also the C1 controls as names are read there: the characters U+0080-U+009F
// (UTF-8 C2 80 to C2 9F; a byte 0x80-0x9F inside another character, like the
// 9B of C5 9B, is none of them), or in a single-byte character set the bytes
// 0x80-0x9F themselves. Double-byte characters are respected (a trail byte
// 0x5C or 0x7C is part of a character, not a separator).
#pragma once

#include <string>

enum class NameRules {
  Posix,            // names read as UTF-8: a C1 control is one of U+0080-U+009F
  PosixSingleByte,  // a single-byte character set (ISO 8859): a C1 control is a byte 0x80-0x9F
  PosixMultiByte,   // another multi-byte set (GB18030, EUC): characters decoded as the locale does
  Windows,
};

enum class NameVerdict {
  Ok,
  Empty,        // "", "." or ".."
  Separator,    // a path separator of the system
  ControlByte,  // a byte below 0x20, 0x7F, or a C1 control (POSIX)
  Reserved,     // a character the system keeps for itself (Windows)
  TrailingDot,  // ends in a dot or a blank (Windows drops them)
  DeviceName,   // names a device, not a file (Windows)
};

// The rules of the system this program runs on; on POSIX as the locale (of
// LC_CTYPE) reads names: UTF-8, or the C locale, whose bytes above 0x7F are no
// characters of its own (its names are UTF-8 in practice), gives Posix.
NameRules HostNameRules();
// The rules of the other system (Posix: names read as UTF-8).
NameRules OtherNameRules();

NameVerdict CheckFileName(const std::string& name, NameRules rules);
inline bool IsSafeFileName(const std::string& name, NameRules rules) {
  return CheckFileName(name, rules) == NameVerdict::Ok;
}
// Longer than any name the system can write: over 255 bytes on POSIX, over
// 255 characters on Windows (a stored name can hold 256 bytes).
bool NameTooLong(const std::string& name, NameRules rules);
