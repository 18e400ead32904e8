// System services on Windows.
#include "platform/system.h"

#include <windows.h>  // first: the headers below build on its types

#include <ntsecapi.h>
#include <shlobj.h>

#include <ctime>

namespace platform {

std::string ProgramPath() {
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  // A result of MAX_PATH or more means the path did not fit; an empty string is returned rather
  // than a cut one.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buffer, n);
}

std::string WindowsFolder() {
  char buffer[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
  // This call returns the needed size when the buffer is too small, so n >= MAX_PATH also means it
  // did not fit.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buffer, n);
}

std::string SystemFolder() {
  char buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryA(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buffer, n);
}

std::string ProgramDataFolder() {
  char buffer[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return std::string();
  std::string folder(buffer);
  // The 6 is the length of the backslash and "Tavro": a 253-character folder gives 259 characters,
  // which with the terminating zero still fits in MAX_PATH.
  if (folder.empty() || folder.size() + 6 >= MAX_PATH) return std::string();
  return folder + "\\Tavro";
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool SystemRandomBytes(void* buffer, size_t size) {
  // RtlGenRandom takes a ULONG length, so a larger size fails without filling the buffer.
  return size <= 0xFFFFFFFFu && RtlGenRandom(buffer, static_cast<ULONG>(size)) != FALSE;
}

unsigned AnsiCodePage() { return GetACP(); }

bool IsLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

}  // namespace platform
