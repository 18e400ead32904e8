/*
 * Turns argv into an Arguments record and serves the stored-option commands. ParseArguments reads
 * the words once through a Words cursor. Words starting with "--" go to LongOption, other words
 * starting with a dash go to KeywordOption, and everything else becomes a target. An option that
 * takes a value consumes the next word from the same cursor, so the order of words matters.
 * ApplySet (--set) and SettingsText (--settings) both walk kSettingNames, so they accept and print
 * the same names in the same order.
 */
#include "app/cli_arguments.h"

#include <cstring>

#include "app/cli_terminal.h"
#include "app/command_line.h"

namespace cli {

namespace {

// Pairs a name with a pointer to a Settings member, so one loop can read or write any stored
// option by its name.
struct SettingName {
  const char* name;
  uint32_t Settings::*field;
};
const SettingName kSettingNames[] = {
    {"Zero", &Settings::Zero},
    {"Rand", &Settings::Rand},
    {"Confirm", &Settings::Confirm},
    {"PasswordMask", &Settings::PasswordMask},
    {"WriteReadOnly", &Settings::WriteReadOnly},
    {"AutoExit", &Settings::AutoExit},
    {"HashCheck", &Settings::HashCheck},
    {"Verify", &Settings::Verify},
    {"Sealed", &Settings::Sealed},
};

// Compares ASCII letters without regard to case: only A–Z are folded, by adding 32, so any other
// byte must match exactly. For example, "SeAlEd" equals "Sealed". The lengths are compared first,
// so b is never read past its end.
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
               "  --format classic|sealed\n"
               "                     the format of the files this run enciphers (else the\n"
               "                     stored Sealed option says): sealed files harden the whole\n"
               "                     password with Argon2id (about a second per run) and\n"
               "                     authenticate every byte; other programs cannot read them\n"
               "  --check            read every .cpy file and report whether it is intact under\n"
               "                     the password (stored name, length, format); writes nothing\n"
               "  --                 every later word is a target\n"
               "  --settings         show the stored options\n"
               "  --set NAME=VALUE   change a stored option (Zero, Rand, Confirm, PasswordMask,\n"
               "                     WriteReadOnly, AutoExit, HashCheck, Verify, Sealed; VALUE 0 or 1)\n"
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
               "before its source is removed. Both formats are always read. A run that writes\n"
               "sealed files refuses the empty password and one that is not UTF-8. While a\n"
               "sealed run has left a password verifier (PasswordVerifier), HashCheck compares\n"
               "every password with it, at Argon2id's cost, and no faster digest is kept.\n");
}

namespace {

// The words of argv, one after another; an option takes the word after it.
class Words {
 public:
  // argv_ is only pointed to, not copied. next_ starts at 1 so the program's own name is skipped.
  Words(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  bool More() const { return next_ < argc_; }
  // Callers check More() first; each call moves the cursor on by one word.
  std::string Take() { return argv_[next_++]; }

 private:
  int argc_;
  const char* const* argv_;
  int next_ = 1;
};

// The value of "--name VALUE" or "--name=VALUE": false when word is not that option.
bool LongValue(const std::string& word, const char* name, Words& words, bool* present, std::string* value) {
  const std::string option = name;
  if (word == option) {
    *present = words.More();
    if (*present) *value = words.Take();
    return true;
  }
  // Matches only the name followed directly by '=', so "--formatx" is not taken for --format.
  // "--set=" gives present true with an empty value.
  if (word.compare(0, option.size() + 1, option + "=") != 0) return false;
  *present = true;
  *value = word.substr(option.size() + 1);
  return true;
}

// An option that starts with "--". False (with *why) for a usage error.
bool LongOption(const std::string& word, Words& words, Arguments* a, std::string* why) {
  // These switches take no value; each sets its bool, so giving one twice changes nothing.
  const struct {
    const char* name;
    bool Arguments::*flag;
  } flags[] = {
      {"--help", &Arguments::help},       {"--version", &Arguments::version}, {"--settings", &Arguments::showSettings},
      {"--verbose", &Arguments::verbose}, {"--hold", &Arguments::hold},       {"--check", &Arguments::check}};
  for (const auto& f : flags) {
    if (word == f.name) {
      a->*(f.flag) = true;
      return true;
    }
  }
  bool present = false;
  std::string value;
  if (LongValue(word, "--file-type", words, &present, &value)) {
    // A missing value leaves value empty, which fails the on/off test, so no separate present
    // check is needed here or for --password-file and --format.
    if (value != "on" && value != "off") *why = "tavro: --file-type needs on or off";
    a->fileType = value;
  } else if (LongValue(word, "--password-file", words, &present, &value)) {
    // A second --password-file is refused even if it names the same file.
    if (!a->passwordFile.empty()) {
      *why = "tavro: --password-file is given twice; give the password once";
    } else if (value.empty()) {
      *why = "tavro: --password-file needs a file (- for standard input)";
    }
    a->passwordFile = value;
  } else if (LongValue(word, "--format", words, &present, &value)) {
    if (value != "classic" && value != "sealed") {
      *why = "tavro: --format needs classic or sealed";
    } else if (!a->format.empty() && a->format != value) {
      *why = "tavro: --format is given twice";
    }
    a->format = value;
  } else if (LongValue(word, "--set", words, &present, &value)) {
    if (!present) *why = "tavro: --set needs NAME=VALUE";
    a->sets.push_back(value);
  } else {
    *why = "tavro: unknown option " + Printable(word);
  }
  // Values are stored even when *why is set; success is judged only by *why being empty, which
  // ParseArguments cleared beforehand.
  return why->empty();
}

// An option of the keyword table (-E, -D, -P password, -AUTOSTART, -AUTOEXIT).
bool KeywordOption(const std::string& word, Words& words, Arguments* a, std::string* why) {
  // The keyword is matched on the text after the dash.
  switch (MatchKeyword(word.c_str() + 1, word.size() - 1)) {
    case kKeywordDecipher:
      a->mode = Decryption;
      return true;
    case kKeywordEncipher:
      a->mode = Encryption;
      return true;
    case kKeywordPassword:
      // -P takes the next word whatever it is, so in "-P -E" the password is "-E".
      if (!words.More()) {
        *why = "tavro: " + Printable(word) + " needs the password after it";
      } else if (a->passwordGiven) {
        *why = "tavro: -P is given twice; give the password once";
      } else {
        a->passwordGiven = true;
        a->password = words.Take();
      }
      return why->empty();
    case kKeywordAutoStart:
      a->autoStart = true;
      return true;
    case kKeywordAutoExit:
      a->autoExit = true;
      return true;
    case kKeywordNone:
      break;
  }
  // For a lone "-", word[1] is the string's terminating '\0', so it falls to the second branch and
  // is printed.
  if (word[1] == 'P' || word[1] == 'p') {
    // Most likely a password written without its space: never shown.
    *why = std::string("tavro: unknown option -") + word[1] + "... (not shown: it may hold a password)";
  } else {
    *why = "tavro: unknown option " + Printable(word);
  }
  return false;
}

}  // namespace

// *why is cleared first because LongOption and KeywordOption report an error only by leaving it
// non-empty. Parsing stops at the first such error.
bool ParseArguments(int argc, const char* const* argv, Arguments* a, std::string* why) {
  why->clear();
  Words words(argc, argv);
  bool optionsEnded = false;
  while (words.More()) {
    const std::string word = words.Take();
    // After "--", and for an empty word or one without a leading dash, the word is a target. For
    // example, "-- -E" makes "-E" a target.
    if (optionsEnded || word.empty() || word[0] != '-') {
      a->targets.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word.size() >= 2 && word[1] == '-') {
      if (!LongOption(word, words, a, why)) return false;
    } else if (!KeywordOption(word, words, a, why)) {
      return false;
    }
  }
  // These conflicts are checked only after every word is read, so the order of the options does
  // not affect them.
  if (a->passwordGiven && !a->passwordFile.empty()) {
    *why = "tavro: give the password either with -P or with --password-file";
    return false;
  }
  // --check may go with -D or with no mode at all; only an explicit -E is refused, together with
  // the options that write stored settings.
  if (a->check && (a->mode == Encryption || a->autoExit || !a->sets.empty() || a->showSettings || !a->format.empty())) {
    *why = "tavro: --check only reads: it takes no -E, -AUTOEXIT, --format, --set or --settings";
    return false;
  }
  return true;
}

// Splits at the first '=', so "Sealed=1=0" has the value "1=0" and is refused. The value is
// checked before the name, and an empty name matches no entry.
bool ApplySet(const std::string& assignment, Settings* s) {
  const size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  uint32_t v;
  // For example, "verify=YES" gives v = 1; the name then matches "Verify" without regard to case,
  // and s->Verify becomes 1.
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
  // A name not in kSettingNames changes nothing, even when its value is valid.
  return false;
}

// Prints one line per kSettingNames entry in table order, with any nonzero field shown as "1".
// Then come two lines for the password records, then FileType.
std::string SettingsText(const Settings& s, bool fileTypeOn) {
  std::string text;
  for (const auto& n : kSettingNames) text += std::string(n.name) + "=" + (s.*(n.field) ? "1" : "0") + "\n";
  bool stored = false;
  // A record counts as stored when any of its bytes is nonzero; its content is never printed.
  for (unsigned char b : s.HashValue) stored = stored || b != 0;
  text += std::string("HashValue=") + (stored ? "stored" : "none") + "\n";
  stored = false;
  for (unsigned char b : s.PasswordVerifier) stored = stored || b != 0;
  text += std::string("PasswordVerifier=") + (stored ? "stored" : "none") + "\n";
  // Not a stored option: the desktop's own state (--file-type on|off).
  text += std::string("FileType=") + (fileTypeOn ? "on" : "off") + "\n";
  return text;
}

}  // namespace cli
