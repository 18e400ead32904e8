#include "codec/names.h"

#include <cstring>
#include <cwchar>

#include "platform/system.h"

namespace {

constexpr size_t kLongestName = 255;

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

bool SameNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

// Windows takes the part before the first dot, without trailing blanks, as
// the device it names: "nul.txt" and "CON .log" are devices.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (SameNoCase(base, device)) return true;
  }
  if (base.size() != 4) return false;
  const std::string stem = base.substr(0, 3);
  if (!SameNoCase(stem, "COM") && !SameNoCase(stem, "LPT")) return false;
  const unsigned char n = static_cast<unsigned char>(base[3]);
  // Digits, and the superscripts one to three of the Windows-1252 code page.
  return (n >= '0' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
}

bool IsC1(unsigned c) { return c >= 0x80 && c <= 0x9F; }

// A C1 control character as the rules read the name's bytes.
bool HoldsC1(const std::string& name, NameRules rules) {
  if (rules == NameRules::PosixSingleByte) {
    for (const char c : name)
      if (IsC1(static_cast<unsigned char>(c))) return true;
    return false;
  }
  if (rules == NameRules::PosixMultiByte) {
    std::mbstate_t state{};
    for (size_t i = 0; i < name.size();) {
      wchar_t wc = 0;
      const size_t n = std::mbrtowc(&wc, name.data() + i, name.size() - i, &state);
      if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        // Not a character of the set: a byte on its own.
        state = std::mbstate_t{};
        ++i;
        continue;
      }
      if (IsC1(static_cast<unsigned>(wc))) return true;
      i += n == 0 ? 1 : n;
    }
    return false;
  }
  // UTF-8: U+0080-U+009F is C2 followed by 80-9F, and nothing else.
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (static_cast<unsigned char>(name[i]) == 0xC2 && IsC1(static_cast<unsigned char>(name[i + 1]))) return true;
  }
  return false;
}

}  // namespace

NameVerdict CheckFileName(const std::string& name, NameRules rules) {
  if (name.empty() || name == "." || name == "..") return NameVerdict::Empty;
  const bool windows = rules == NameRules::Windows;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (windows && platform::IsLeadByte(c) && i + 1 < name.size()) {
      ++i;  // the trail byte belongs to the character
      continue;
    }
    if (c < 0x20 || c == 0x7F) return NameVerdict::ControlByte;
    if (c == '/') return NameVerdict::Separator;
    if (!windows) continue;
    if (c == '\\') return NameVerdict::Separator;
    if (std::strchr(":*?\"<>|", c)) return NameVerdict::Reserved;
  }
  if (!windows) return HoldsC1(name, rules) ? NameVerdict::ControlByte : NameVerdict::Ok;
  const char last = name.back();
  if (last == '.' || last == ' ') return NameVerdict::TrailingDot;
  if (IsDeviceName(name)) return NameVerdict::DeviceName;
  return NameVerdict::Ok;
}

bool NameTooLong(const std::string& name, NameRules rules) {
  if (rules != NameRules::Windows) return name.size() > kLongestName;
  size_t characters = 0;
  for (size_t i = 0; i < name.size(); ++i, ++characters) {
    if (platform::IsLeadByte(static_cast<unsigned char>(name[i])) && i + 1 < name.size()) ++i;
  }
  return characters > kLongestName;
}
