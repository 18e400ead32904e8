#include "app/cli_arguments.h"

#include <cstring>

#include "app/cli_terminal.h"
#include "app/command_line.h"

namespace cli {

namespace {

struct SettingName {
  const char* name;
  uint32_t Settings::*field;
};
const SettingName kSettingNames[] = {
    {"Zero", &Settings::Zero},           {"Rand", &Settings::Rand},
    {"Confirm", &Settings::Confirm},     {"PasswordMask", &Settings::PasswordMask},
    {"WriteReadOnly", &Settings::WriteReadOnly}, {"AutoExit", &Settings::AutoExit},
    {"HashCheck", &Settings::HashCheck}, {"Verify", &Settings::Verify},
};

bool SameNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "Usage: tavro [options] [--] <file or folder>...\n"
               "Enciphers and deciphers files under a password.\n"
               "\n"
               "Options (letter case ignored; any prefix of a keyword selects it):\n"
               "  -E                 encipher (files ending in .cpy are left out)\n"
               "  -D                 decipher (only files ending in .cpy)\n"
               "                     without -E or -D: .cpy files are deciphered, others enciphered\n"
               "  -P <password>      the password (else it is asked on the terminal); other users\n"
               "                     of the machine can read it in the process list\n"
               "  --password-file FILE\n"
               "                     the password is the first line of FILE (its line end\n"
               "                     dropped; an empty one is refused); FILE - reads it from\n"
               "                     standard input; that file is never a target\n"
               "  -AUTOSTART         start without the question about a changed password\n"
               "  -AUTOEXIT          turn the stored AutoExit option on\n"
               "  --check            read every .cpy file and report whether it is intact under\n"
               "                     the password (stored name, length, format); writes nothing\n"
               "  --                 every later word is a target\n"
               "  --settings         show the stored options\n"
               "  --set NAME=VALUE   change a stored option (Zero, Rand, Confirm, PasswordMask,\n"
               "                     WriteReadOnly, AutoExit, HashCheck, Verify; VALUE 0 or 1)\n"
               "  --file-type on|off register or remove the desktop file type of enciphered files\n"
               "                     (MIME type application/tavro for *.cpy, opened by tavro in a\n"
               "                     terminal) in $XDG_DATA_HOME (default ~/.local/share)\n"
               "  --hold             wait for Enter before ending (the file type's terminal uses it)\n"
               "  --verbose          also print the targets and each file as it is taken\n"
               "  --help, --version\n"
               "\n"
               "Folders are walked with their sub-folders; links are not followed. The root\n"
               "folder, the system folders, everything inside them and the program's own\n"
               "settings folder are refused. Ctrl-C stops (also while the folders are still\n"
               "being looked at): the file in progress is abandoned unless its output is\n"
               "complete already, and a line says which; a second Ctrl-C quits; one that\n"
               "comes when every file is done stops nothing.\n"
               "The password is given once. Control characters in printed names (C1 ones\n"
               "too) are shown as '?', and a name holding one is never written.\n"
               "Exit status: 0 everything asked was done; 1 something was not (a file failed,\n"
               "a target is missing or unreadable, a folder could not be read, a link, a file\n"
               "the mode leaves out or the password's file was named, or the job was stopped\n"
               "before all was done); 2 usage error, a password that cannot be used, or a\n"
               "refused job. With --check: 0 every enciphered file is intact, 1 one is not\n"
               "(or was left out, or cannot be read, or none was found).\n"
               "Verify (on by default) reads every output back from the disk and checks it\n"
               "before its source is removed.\n");
}

bool ParseArguments(int argc, const char* const* argv, Arguments* a, std::string* why) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-') {
      a->targets.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help") {
      a->help = true;
    } else if (word == "--version") {
      a->version = true;
    } else if (word == "--settings") {
      a->showSettings = true;
    } else if (word == "--verbose") {
      a->verbose = true;
    } else if (word == "--hold") {
      a->hold = true;
    } else if (word == "--check") {
      a->check = true;
    } else if (word == "--file-type" || word.compare(0, 12, "--file-type=") == 0) {
      std::string value;
      if (word == "--file-type") {
        if (i + 1 < argc) value = argv[++i];
      } else {
        value = word.substr(12);
      }
      if (value != "on" && value != "off") {
        *why = "tavro: --file-type needs on or off";
        return false;
      }
      a->fileType = value;
    } else if (word == "--password-file" || word.compare(0, 16, "--password-file=") == 0) {
      if (!a->passwordFile.empty()) {
        *why = "tavro: --password-file is given twice; give the password once";
        return false;
      }
      if (word == "--password-file") {
        if (i + 1 >= argc) {
          *why = "tavro: --password-file needs a file (- for standard input)";
          return false;
        }
        a->passwordFile = argv[++i];
      } else {
        a->passwordFile = word.substr(16);
      }
      if (a->passwordFile.empty()) {
        *why = "tavro: --password-file needs a file (- for standard input)";
        return false;
      }
    } else if (word == "--set" || word.compare(0, 6, "--set=") == 0) {
      if (word == "--set") {
        if (i + 1 >= argc) {
          *why = "tavro: --set needs NAME=VALUE";
          return false;
        }
        a->sets.push_back(argv[++i]);
      } else {
        a->sets.push_back(word.substr(6));
      }
    } else if (word.size() >= 2 && word[1] == '-') {
      *why = "tavro: unknown option " + Printable(word);
      return false;
    } else {
      switch (MatchKeyword(word.c_str() + 1, word.size() - 1)) {
        case kKeywordDecipher:
          a->mode = Decryption;
          break;
        case kKeywordEncipher:
          a->mode = Encryption;
          break;
        case kKeywordPassword:
          if (i + 1 >= argc) {
            *why = "tavro: " + Printable(word) + " needs the password after it";
            return false;
          }
          if (a->passwordGiven) {
            *why = "tavro: -P is given twice; give the password once";
            return false;
          }
          a->passwordGiven = true;
          a->password = argv[++i];
          break;
        case kKeywordAutoStart:
          a->autoStart = true;
          break;
        case kKeywordAutoExit:
          a->autoExit = true;
          break;
        case kKeywordNone:
          if (word[1] == 'P' || word[1] == 'p') {
            // Most likely a password written without its space: never shown.
            *why = std::string("tavro: unknown option -") + word[1] + "... (not shown: it may hold a password)";
          } else {
            *why = "tavro: unknown option " + Printable(word);
          }
          return false;
      }
    }
  }
  if (a->passwordGiven && !a->passwordFile.empty()) {
    *why = "tavro: give the password either with -P or with --password-file";
    return false;
  }
  if (a->check && (a->mode == Encryption || a->autoExit || !a->sets.empty() || a->showSettings)) {
    *why = "tavro: --check only reads: it takes no -E, -AUTOEXIT, --set or --settings";
    return false;
  }
  return true;
}

bool ApplySet(const std::string& assignment, Settings* s) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  uint32_t v;
  if (value == "0" || SameNoCase(value, "off") || SameNoCase(value, "no")) {
    v = 0;
  } else if (value == "1" || SameNoCase(value, "on") || SameNoCase(value, "yes")) {
    v = 1;
  } else {
    return false;
  }
  for (const auto& n : kSettingNames) {
    if (SameNoCase(name, n.name)) {
      s->*(n.field) = v;
      return true;
    }
  }
  return false;
}

std::string SettingsText(const Settings& s, bool fileTypeOn) {
  std::string text;
  for (const auto& n : kSettingNames) text += std::string(n.name) + "=" + (s.*(n.field) ? "1" : "0") + "\n";
  bool stored = false;
  for (unsigned char b : s.HashValue) stored = stored || b != 0;
  text += std::string("HashValue=") + (stored ? "stored" : "none") + "\n";
  // Not a stored option: the desktop's own state (--file-type on|off).
  text += std::string("FileType=") + (fileTypeOn ? "on" : "off") + "\n";
  return text;
}

}  // namespace cli
