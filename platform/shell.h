// The desktop shell: a file type that opens the program's enciphered files,
// and shell links (the Send To shortcut).
//
// Windows: the file type is the extension key, the type key and its open
// command under HKEY_CLASSES_ROOT; shell links are .lnk files made and read
// through the shell link object. POSIX: the file type is a shared MIME type
// and a desktop entry below $XDG_DATA_HOME (default ~/.local/share), nothing
// outside it; there are no shell links.
//
// Callers check the names first (settings/shell_links.h); these calls write
// what they are given.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct FileTypeInfo {
  std::string name;         // the type's name ("Tavro")
  std::string extension;    // with its dot (".cpy")
  std::string description;  // shown by the shell for the type
  std::string contentType;  // "application/tavro"
  std::string programPath;  // the program that opens the files (its file name also tells our type)
};

// Writes the type and tells the shell. A failure part-way leaves what was
// written so far. Windows: nothing is written over that the program did not
// write. The type is another program's (false, nothing written) when its open
// command starts a program of another file name, or, without an open command
// of ours, when its keys hold any value but the type's description or any key
// but those on the way to the command; so is an extension key that names
// another program's type, or holds values of its own without naming a type.
bool RegisterFileType(const FileTypeInfo& type);
// Removes the type: only the values the program writes, each while it holds
// what the program wrote (the extension's while it names this type), and then
// the keys left empty; never another program's type (as above). Windows: true
// when none of the type's values is left; POSIX removes only the files it
// wrote itself, true when nothing of the type is left.
bool UnregisterFileType(const FileTypeInfo& type);
// Windows: the extension key exists and the open command is a string value.
// POSIX: both files are there and are the program's own.
bool IsFileTypeRegistered(const FileTypeInfo& type);

// Tells whether a shell link's target (its full path) is one the caller may
// write over or remove.
using LinkTargetTest = std::function<bool(const std::string& target)>;

// The user's Send To folder (Windows); false elsewhere.
bool GetSendToFolder(std::string* folder);
// Saves a shell link at linkPath to target, with the target's first icon and
// the description. A file already at linkPath is written over only when it is
// a shell link whose target mayReplace accepts (never when it is null), as
// read through the handle that then writes it. False elsewhere.
bool CreateShellLink(const std::string& linkPath, const std::string& target, const std::string& description,
                     const LinkTargetTest& mayReplace = nullptr);
// The target path of the shell link at linkPath; false when it cannot be read
// (also when linkPath is a folder or a reparse point).
bool ReadShellLinkTarget(const std::string& linkPath, std::string* target);

enum class LinkRemoval { Removed, LeftAlone, Failed };
// Removes the shell link at linkPath only when isOurs accepts its target, as
// read through the handle that then deletes it. LeftAlone: it is gone, or is
// not (or no longer) such a link. Failed: it could not be opened or deleted;
// the system's last error still tells why. Failed elsewhere.
LinkRemoval RemoveShellLink(const std::string& linkPath, const LinkTargetTest& isOurs);

}  // namespace platform
