// The file type under HKEY_CLASSES_ROOT and .lnk shell links, through the ANSI
// registry calls and the shell link object.
#include "platform/shell.h"

#include <windows.h>  // first: the headers below build on its types

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <vector>

namespace platform {

namespace {

bool SetString(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// One key below HKEY_CLASSES_ROOT as it is now: its values and sub-keys.
struct KeyContent {
  struct Value {
    std::string name;  // empty for the unnamed value
    DWORD type = REG_NONE;
    std::string data;
  };
  bool exists = false;
  std::vector<Value> values;
  std::vector<std::string> subKeys;

  const Value* Find(const char* name) const {
    for (const Value& value : values) {
      if (lstrcmpiA(value.name.c_str(), name) == 0) return &value;
    }
    return nullptr;
  }
  bool OnlySubKey(const char* only) const {
    for (const std::string& key : subKeys) {
      if (!only || lstrcmpiA(key.c_str(), only) != 0) return false;
    }
    return true;
  }
};

// Reads a key's values and sub-keys; a missing key is an empty one. False
// when the key is there but cannot be read whole.
bool ReadKey(const std::string& path, KeyContent* content) {
  *content = KeyContent();
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  content->exists = true;
  bool ok = true;
  for (DWORD i = 0; ok; ++i) {
    char name[256];
    DWORD length = sizeof name;
    const LONG found = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (found == ERROR_NO_MORE_ITEMS) break;
    ok = found == ERROR_SUCCESS;
    if (ok) content->subKeys.emplace_back(name, length);
  }
  DWORD nameMax = 0, dataMax = 0;
  ok = ok && RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax, &dataMax,
                              nullptr, nullptr) == ERROR_SUCCESS;
  // The longest name is counted in characters: a double-byte one takes two bytes here.
  std::vector<char> name(static_cast<size_t>(nameMax) * 2 + 2);
  std::vector<BYTE> data(static_cast<size_t>(dataMax) + 2);
  for (DWORD i = 0; ok; ++i) {
    DWORD nameLength = static_cast<DWORD>(name.size()), dataLength = static_cast<DWORD>(data.size());
    KeyContent::Value value;
    const LONG found = RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &value.type, data.data(), &dataLength);
    if (found == ERROR_NO_MORE_ITEMS) break;
    ok = found == ERROR_SUCCESS;  // ERROR_MORE_DATA: changed meanwhile, judged as unreadable
    if (!ok) break;
    value.name.assign(name.data(), nameLength);
    value.data.assign(reinterpret_cast<const char*>(data.data()), dataLength);
    content->values.push_back(value);
  }
  RegCloseKey(key);
  return ok;
}

// The text of a string value with its terminating NUL; false for any other.
bool StringOf(const KeyContent::Value* value, std::string* text = nullptr) {
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ) || value->data.empty() ||
      value->data.back() != '\0') {
    return false;
  }
  if (text) *text = value->data.c_str();
  return true;
}

bool StringIs(const KeyContent::Value* value, const std::string& expected) {
  std::string text;
  return StringOf(value, &text) && text == expected;
}

// The unnamed string value of a key below HKEY_CLASSES_ROOT, whatever its
// length (an open command of a program path near MAX_PATH is longer than
// MAX_PATH): false unless it is a string with its terminating NUL.
bool ReadUnnamedString(const std::string& path, std::string* text) {
  KeyContent content;
  return ReadKey(path, &content) && StringOf(content.Find(""), text);
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The file name of the program an open command starts ("\"C:\\x\\Tavro.exe\" \"%1\"").
std::string CommandProgramName(const std::string& command) {
  std::string program;
  if (!command.empty() && command[0] == '"') {
    const size_t end = command.find('"', 1);
    program = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  } else {
    program = command.substr(0, command.find(' '));
  }
  const size_t slash = program.find_last_of("\\/");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

bool CommandIsOurs(const std::string& command, const std::string& programPath) {
  const std::string ours = CommandProgramName("\"" + programPath + "\"");
  return !ours.empty() && lstrcmpiA(CommandProgramName(command).c_str(), ours.c_str()) == 0;
}

enum class Owner { Nobody, Us, Another };

// The type key and the keys on the way to its open command, as read now.
struct TypeKeys {
  std::string name;
  KeyContent type, shell, open, command;
  std::string commandKey() const { return name + "\\Shell\\Open\\Command"; }
};

bool ReadType(const std::string& name, TypeKeys* keys) {
  keys->name = name;
  return ReadKey(name, &keys->type) && ReadKey(name + "\\Shell", &keys->shell) &&
         ReadKey(name + "\\Shell\\Open", &keys->open) && ReadKey(keys->commandKey(), &keys->command);
}

// Whose a type is (a type name from a language file may name any type: a
// shortcut's, a folder's, one run by a handler). Ours: its open command
// starts a program of our file name. Nobody's: its keys hold nothing but what
// a registration of ours writes on the way (the description; no other value,
// no key but the next one towards the command). Anything else is another
// program's, and so is a type that cannot be read.
Owner OwnerOfType(const TypeKeys& keys, const std::string& programPath, const std::string& description) {
  std::string command;
  if (StringOf(keys.command.Find(""), &command)) {
    return CommandIsOurs(command, programPath) ? Owner::Us : Owner::Another;
  }
  const bool bare = keys.type.OnlySubKey("Shell") && keys.shell.OnlySubKey("Open") && keys.open.OnlySubKey("Command") &&
                    keys.command.OnlySubKey(nullptr) && keys.shell.values.empty() && keys.open.values.empty() &&
                    keys.command.values.empty();
  const bool described =
      keys.type.values.empty() || (keys.type.values.size() == 1 && StringIs(keys.type.Find(""), description));
  return bare && described ? Owner::Nobody : Owner::Another;
}

// Whose the extension key is. Ours: it names this type, or a type whose open
// command is ours (an earlier name of the program's type). Nobody's: it is
// missing or holds no value but our content type. Otherwise another
// program's: it names a type that is not provably ours (also one that is
// gone), or holds values of its own without naming a type.
Owner OwnerOfExtension(const KeyContent& ext, const FileTypeInfo& type) {
  const KeyContent::Value* unnamed = ext.Find("");
  if (!unnamed) {
    for (const KeyContent::Value& value : ext.values) {
      if (lstrcmpiA(value.name.c_str(), "Content Type") != 0 || !StringIs(&value, type.contentType)) {
        return Owner::Another;
      }
    }
    return Owner::Nobody;
  }
  std::string named;
  if (!StringOf(unnamed, &named)) return Owner::Another;
  if (lstrcmpiA(named.c_str(), type.name.c_str()) == 0) return Owner::Us;
  TypeKeys other;
  if (named.empty() || !KeyExists(named) || !ReadType(named, &other)) return Owner::Another;
  std::string command;
  return StringOf(other.command.Find(""), &command) && CommandIsOurs(command, type.programPath) ? Owner::Us
                                                                                                : Owner::Another;
}

// Opens (creating when missing) a key below HKEY_CLASSES_ROOT and sets
// string values, each a name and its text.
bool WriteStrings(const std::string& path, const std::vector<std::pair<const char*, std::string>>& values) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = true;
  for (const auto& value : values) ok = SetString(key, value.first, value.second) && ok;
  RegCloseKey(key);
  return ok;
}

// Removes the named values from a key below HKEY_CLASSES_ROOT; true when none
// of them is left.
bool RemoveValues(const std::string& path, const std::vector<const char*>& names) {
  if (names.empty()) return true;
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | KEY_WRITE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  bool ok = true;
  for (const char* name : names) {
    const LONG removed = RegDeleteValueA(key, name);
    ok = (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) && ok;
  }
  RegCloseKey(key);
  return ok;
}

// Deletes a key below HKEY_CLASSES_ROOT only while it holds no value and no
// sub-key.
void RemoveKeyIfEmpty(const std::string& path) {
  KeyContent content;
  if (ReadKey(path, &content) && content.exists && content.values.empty() && content.subKeys.empty()) {
    RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
  }
}

void NotifyAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

// COM for the calling thread for as long as the object lives.
class ComScope {
 public:
  ComScope() : result_(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // RPC_E_CHANGED_MODE: COM is already there, in another apartment model.
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// A shell link object and its IPersistStream, released on destruction.
class LinkObject {
 public:
  LinkObject() {
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link_)))) {
      link_ = nullptr;
      return;
    }
    if (FAILED(link_->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist_)))) persist_ = nullptr;
  }
  ~LinkObject() {
    if (persist_) persist_->Release();
    if (link_) link_->Release();
  }
  LinkObject(const LinkObject&) = delete;
  LinkObject& operator=(const LinkObject&) = delete;

  IShellLinkA* link() const { return link_; }
  bool Ready() const { return link_ && persist_; }

  // The link as the shell stores it in a .lnk file.
  bool Save(std::string* bytes) const;
  bool Load(const std::string& bytes) const;

 private:
  IShellLinkA* link_ = nullptr;
  IPersistStream* persist_ = nullptr;
};

// No shell link comes near this size; a larger file is not one.
constexpr DWORD kMaxLinkBytes = 1 << 20;

bool LinkObject::Save(std::string* bytes) const {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return false;
  STATSTG stat = {};
  HGLOBAL memory = nullptr;
  bool ok = SUCCEEDED(persist_->Save(stream, TRUE)) && SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) &&
            stat.cbSize.QuadPart > 0 && stat.cbSize.QuadPart <= kMaxLinkBytes &&
            SUCCEEDED(GetHGlobalFromStream(stream, &memory));
  const void* data = ok ? GlobalLock(memory) : nullptr;
  if (data) {
    bytes->assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
  }
  stream->Release();
  return data != nullptr;
}

bool LinkObject::Load(const std::string& bytes) const {
  if (bytes.empty() || bytes.size() > kMaxLinkBytes) return false;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (!memory) return false;
  void* data = GlobalLock(memory);
  if (!data) {
    GlobalFree(memory);
    return false;
  }
  memcpy(data, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
    GlobalFree(memory);
    return false;
  }
  ULARGE_INTEGER size;
  size.QuadPart = bytes.size();  // the block may be larger than asked for
  const bool ok = SUCCEEDED(stream->SetSize(size)) && SUCCEEDED(persist_->Load(stream));
  stream->Release();
  return ok;
}

// The whole of a plain file through its handle; false for a folder, a
// reparse point (its target is not what a name in the folder holds) or a
// file too large for a link.
bool ReadWhole(HANDLE file, std::string* bytes) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nFileSizeHigh != 0 || info.nFileSizeLow == 0 || info.nFileSizeLow > kMaxLinkBytes) {
    return false;
  }
  bytes->assign(info.nFileSizeLow, '\0');
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD done = 0;
  while (done < info.nFileSizeLow) {
    DWORD got = 0;
    if (!ReadFile(file, &(*bytes)[done], info.nFileSizeLow - done, &got, nullptr) || got == 0) return false;
    done += got;
  }
  return true;
}

// The target path of the link that a file's bytes hold.
bool TargetOfLink(const std::string& bytes, std::string* target) {
  LinkObject object;
  if (!object.Ready() || !object.Load(bytes)) return false;
  char path[1024] = {};
  WIN32_FIND_DATAA data = {};
  if (object.link()->GetPath(path, sizeof path, &data, SLGP_UNCPRIORITY) != S_OK || path[0] == '\0') return false;
  const size_t length = strnlen(path, sizeof path);
  if (length + 1 >= sizeof path) return false;  // possibly cut
  target->assign(path, length);
  return true;
}

// A link file opened without sharing its writes or its deletion: while the
// handle is held, the name leads to what was read through it.
HANDLE OpenLinkFile(const std::string& path, DWORD access, DWORD creation) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, creation,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool WriteWhole(HANDLE file, const std::string& bytes) {
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  DWORD done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size()) - done, &wrote, nullptr) || wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return SetEndOfFile(file) != FALSE && FlushFileBuffers(file) != FALSE;
}

bool DeleteThrough(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

}  // namespace

bool RegisterFileType(const FileTypeInfo& type) {
  TypeKeys keys;
  KeyContent ext;
  if (!ReadType(type.name, &keys) || !ReadKey(type.extension, &ext)) return false;
  if (OwnerOfType(keys, type.programPath, type.description) == Owner::Another) return false;
  if (OwnerOfExtension(ext, type) == Owner::Another) return false;
  // A content type put into our extension key by someone else stays.
  const KeyContent::Value* contentType = ext.Find("Content Type");
  std::vector<std::pair<const char*, std::string>> extValues = {{nullptr, type.name}};
  if (!contentType || StringIs(contentType, type.contentType)) extValues.emplace_back("Content Type", type.contentType);
  if (!WriteStrings(type.extension, extValues)) return false;
  if (!WriteStrings(type.name, {{nullptr, type.description}})) return false;
  const std::string command = "\"" + type.programPath + "\" \"%1\"";
  if (!WriteStrings(keys.commandKey(), {{nullptr, command}})) return false;
  NotifyAssociationsChanged();
  return true;
}

bool UnregisterFileType(const FileTypeInfo& type) {
  TypeKeys keys;
  KeyContent ext;
  if (!ReadType(type.name, &keys) || !ReadKey(type.extension, &ext)) return false;
  const Owner owner = OwnerOfType(keys, type.programPath, type.description);
  if (owner == Owner::Another) return false;
  bool ok = true;
  // The extension's values go only while it names this type: once another
  // program has taken the extension over, its association is not ours to end.
  const KeyContent::Value* unnamed = ext.Find("");
  std::string named;
  const bool extensionIsOurs = unnamed ? StringOf(unnamed, &named) && lstrcmpiA(named.c_str(), type.name.c_str()) == 0
                                       : OwnerOfExtension(ext, type) == Owner::Nobody;
  if (extensionIsOurs) {
    std::vector<const char*> ours;
    if (unnamed) ours.push_back("");
    if (StringIs(ext.Find("Content Type"), type.contentType)) ours.push_back("Content Type");
    ok = RemoveValues(type.extension, ours) && ok;
    RemoveKeyIfEmpty(type.extension);
  }
  // Our open command (Nobody's type has none) and the description: either
  // ours because the command is, or the one we write.
  if (owner == Owner::Us) ok = RemoveValues(keys.commandKey(), {""}) && ok;
  RemoveKeyIfEmpty(keys.commandKey());
  RemoveKeyIfEmpty(type.name + "\\Shell\\Open");
  RemoveKeyIfEmpty(type.name + "\\Shell");
  if (keys.type.Find("")) ok = RemoveValues(type.name, {""}) && ok;
  RemoveKeyIfEmpty(type.name);
  NotifyAssociationsChanged();
  return ok;
}

bool IsFileTypeRegistered(const FileTypeInfo& type) {
  if (!KeyExists(type.extension)) return false;
  return ReadUnnamedString(type.name + "\\Shell\\Open\\Command", nullptr);
}

bool GetSendToFolder(std::string* folder) {
  LPITEMIDLIST list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &list)) || !list) return false;
  char path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListA(list, path) != FALSE && path[0] != '\0';
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    allocator->Free(list);
    allocator->Release();
  }
  if (ok) *folder = path;
  return ok;
}

bool CreateShellLink(const std::string& linkPath, const std::string& target, const std::string& description,
                     const LinkTargetTest& mayReplace) {
  ComScope com;
  if (!com.Usable()) return false;
  LinkObject object;
  if (!object.Ready()) return false;
  IShellLinkA* link = object.link();
  std::string bytes;
  if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetIconLocation(target.c_str(), 0)) ||
      FAILED(link->SetDescription(description.c_str())) || FAILED(link->SetArguments("")) || !object.Save(&bytes)) {
    return false;
  }
  HANDLE file = OpenLinkFile(linkPath, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
  const bool created = file != INVALID_HANDLE_VALUE;
  if (!created) {
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || !mayReplace) return false;
    // Another program's shortcut of that name, or anything else, stays.
    file = OpenLinkFile(linkPath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string old, oldTarget;
    if (!ReadWhole(file, &old) || !TargetOfLink(old, &oldTarget) || !mayReplace(oldTarget)) {
      CloseHandle(file);
      return false;
    }
  }
  const bool ok = WriteWhole(file, bytes);
  if (!ok && created) DeleteThrough(file);  // no half-written shortcut of ours is left
  CloseHandle(file);
  return ok;
}

bool ReadShellLinkTarget(const std::string& linkPath, std::string* target) {
  ComScope com;
  if (!com.Usable()) return false;
  HANDLE file = CreateFileA(linkPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  const bool read = ReadWhole(file, &bytes);
  CloseHandle(file);
  return read && TargetOfLink(bytes, target);
}

LinkRemoval RemoveShellLink(const std::string& linkPath, const LinkTargetTest& isOurs) {
  ComScope com;
  if (!com.Usable()) return LinkRemoval::Failed;
  HANDLE file = OpenLinkFile(linkPath, GENERIC_READ | DELETE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LinkRemoval::LeftAlone
                                                                          : LinkRemoval::Failed;
  }
  std::string bytes, target;
  if (!ReadWhole(file, &bytes) || !TargetOfLink(bytes, &target) || !isOurs || !isOurs(target)) {
    CloseHandle(file);
    return LinkRemoval::LeftAlone;
  }
  if (!DeleteThrough(file)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return LinkRemoval::Failed;
  }
  CloseHandle(file);
  return LinkRemoval::Removed;
}

}  // namespace platform
