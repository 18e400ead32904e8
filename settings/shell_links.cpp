#include "settings/shell_links.h"

#include <set>

#include "platform/directory_list.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/system.h"
#include "text/text_table.h"

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// True when no single-byte character of text is one of `forbidden` or a
// control character; the bytes of double-byte characters are not looked at.
bool Clean(const std::string& text, const char* forbidden) {
  const std::string bad(forbidden);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (platform::IsLeadByte(c) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    if (IsControl(c) || bad.find(static_cast<char>(c)) != std::string::npos) return false;
  }
  return true;
}

bool OnlyDots(const std::string& text) { return text.find_first_not_of('.') == std::string::npos; }

bool EndsWithLnk(const std::string& name) {
  if (name.size() <= 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return tail == ".lnk";
}

std::string FileNameOf(const std::string& path) {
  const size_t separator = platform::FindLastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A name that Windows takes for a device in any folder: CON, PRN, AUX, NUL,
// COM0-9 and LPT0-9 (also with a superscript digit), CONIN$, CONOUT$ and
// CLOCK$, in any letter case, with any extension and blanks before it.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  base.erase(0, base.find_first_not_of(' '));
  base.erase(base.find_last_not_of(' ') + 1);
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (base == device) return true;
  }
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const unsigned char last = static_cast<unsigned char>(base[3]);
  return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

// A shortcut is the program's when its target has the program's file name.
platform::LinkTargetTest TargetIsProgram(const std::string& programPath) {
  const std::string programName = FileNameOf(programPath);
  return [programName](const std::string& target) {
    const size_t separator = platform::FindLastSeparator(target);
    return !programName.empty() && separator != std::string::npos && separator != 0 &&
           platform::SamePathNoCase(target.substr(separator + 1), programName);
  };
}

bool UsableFileType(const platform::FileTypeInfo& type) {
  return IsUsableExtension(type.extension) && IsUsableTypeName(type.name) && Clean(type.description, "");
}

}  // namespace

bool IsUsableExtension(const std::string& extension) {
  return extension.size() >= 2 && extension.size() <= 64 && extension[0] == '.' && !OnlyDots(extension) &&
         Clean(extension, "\\/:*?\"<>|[] ");
}

bool IsUsableTypeName(const std::string& name) {
  return !name.empty() && name.size() <= 128 && name[0] != '.' && Clean(name, "\\/*?\"<>|");
}

bool IsUsableLinkTitle(const std::string& title) {
  return !title.empty() && title.size() <= 128 && !OnlyDots(title) && Clean(title, "\\/:*?\"<>|") &&
         !IsDeviceName(title);
}

platform::FileTypeInfo CurrentFileType(const std::string& programPath) {
  platform::FileTypeInfo type;
  type.name = LookupText("tavro_name");
  type.extension = LookupText("tavro_ext");
  type.description = LookupText("link_comment");
  type.contentType = kContentType;
  type.programPath = programPath;
  return type;
}

bool RegisterFileType(const std::string& programPath) {
  const platform::FileTypeInfo type = CurrentFileType(programPath);
  if (!UsableFileType(type) || programPath.empty()) return false;
  return platform::RegisterFileType(type);
}

bool UnregisterFileType(const std::string& programPath) {
  const platform::FileTypeInfo type = CurrentFileType(programPath);
  if (!UsableFileType(type)) return false;
  return platform::UnregisterFileType(type);
}

bool IsFileTypeRegistered() {
  const platform::FileTypeInfo type = CurrentFileType();
  return UsableFileType(type) && platform::IsFileTypeRegistered(type);
}

bool SetFileTypeRegistered(bool on, const std::string& programPath) {
  return on ? RegisterFileType(programPath) : UnregisterFileType(programPath);
}

bool CreateSendToShortcut(const std::string& programPath) {
  const std::string title = LookupText("link_title");
  std::string folder;
  if (!IsUsableLinkTitle(title) || programPath.empty() || !platform::GetSendToFolder(&folder)) return false;
  const std::string path = folder + platform::PathSeparator() + title + ".lnk";
  // A shortcut of that name is written over only while it is the program's own.
  return platform::CreateShellLink(path, programPath, LookupText("link_comment"), TargetIsProgram(programPath));
}

std::string FindSendToShortcut(const std::string& programPath) {
  const platform::LinkTargetTest isProgram = TargetIsProgram(programPath);
  std::string folder;
  if (FileNameOf(programPath).empty() || !platform::GetSendToFolder(&folder)) return std::string();
  platform::DirectoryList list;
  if (!list.Open(folder)) return std::string();
  platform::DirEntry entry;
  while (list.Next(&entry)) {
    if (entry.info.isDirectory || !EndsWithLnk(entry.name)) continue;
    const std::string path = folder + platform::PathSeparator() + entry.name;
    std::string target;
    if (!platform::ReadShellLinkTarget(path, &target)) continue;  // not a link we can read
    if (isProgram(target)) return path;
  }
  return std::string();
}

bool HasSendToShortcut(const std::string& programPath) { return !FindSendToShortcut(programPath).empty(); }

bool SetSendToShortcut(bool on, const std::string& programPath, const DeleteFailedReport& report) {
  if (on) return CreateSendToShortcut(programPath);
  std::set<std::string> deleted;
  for (;;) {
    const std::string path = FindSendToShortcut(programPath);
    if (path.empty()) return true;
    // A file that is still found after its deletion succeeded (deletion
    // pending while another program holds it), or that was left alone as
    // not ours after all, would be found for ever.
    if (!deleted.insert(path).second) return false;
    // Judged again as it is deleted: one replaced meanwhile stays.
    if (platform::RemoveShellLink(path, TargetIsProgram(programPath)) == platform::LinkRemoval::Failed) {
      if (report) report(path);
      return false;
    }
  }
}
