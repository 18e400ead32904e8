// Text between the ANSI code page and UTF-8 on Windows, through UTF-16.
#include <windows.h>

#include "platform/code_page.h"

namespace platform {
namespace {

bool ToWide(UINT codePage, const std::string& text, std::wstring* wide) {
  wide->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, &(*wide)[0], n) == n;
}

// CP_UTF8 takes neither a default character nor WC_NO_BEST_FIT_CHARS.
bool FromWide(UINT codePage, const std::wstring& wide, std::string* text) {
  text->clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* usedDefault = codePage == CP_UTF8 ? nullptr : &defaulted;
  const int n = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, usedDefault);
  if (n <= 0 || defaulted) return false;
  text->resize(static_cast<size_t>(n));
  return WideCharToMultiByte(codePage, flags, wide.data(), size, &(*text)[0], n, nullptr, usedDefault) == n &&
         !defaulted;
}

// Through UTF-16 and back must give the same characters: no best fit slipped in.
bool Convert(UINT from, UINT to, const std::string& in, std::string* out) {
  std::wstring wide, back;
  std::string result;
  if (ToWide(from, in, &wide) && FromWide(to, wide, &result) && ToWide(to, result, &back) && back == wide) {
    *out = result;
    return true;
  }
  out->clear();
  return false;
}

}  // namespace

bool SystemToUtf8(const std::string& text, std::string* utf8) { return Convert(CP_ACP, CP_UTF8, text, utf8); }

bool Utf8ToSystem(const std::string& utf8, std::string* text) { return Convert(CP_UTF8, CP_ACP, utf8, text); }

}  // namespace platform
