// The Linux command-line program `tavro`: the same job engine as the Windows
// program, driven from argv, with the run log printed as it happens (oldest
// first) and a progress line on stderr.
//
//   tavro [-E|-D] [-P password | --password-file FILE] [-AUTOSTART] [-AUTOEXIT] [--] targets...
//   tavro --check [-P password | --password-file FILE] [--] targets...
//
// Exit status: 0 when everything asked was done; 1 when something was not
// (a file failed, a target is missing or could not be read, a folder could not
// be listed, a link, a file the mode leaves out or the password's file was
// named, or a stop cut the job short); 2 for a usage error, a password that
// cannot be used, or a job that was refused or not started. Files left alone
// by a rule the user chose (read-only files, .cpy files met while enciphering a
// folder) count as done, and so does a job that a stop reached only after its
// last file. With --check: 0 when every enciphered file named or found is
// intact under the password, 1 otherwise (none found included).
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/cli_arguments.h"
#include "app/cli_job.h"
#include "app/cli_terminal.h"
#include "codec/format.h"
#include "crypto/cast_cipher.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/system.h"
#include "settings/password_check.h"
#include "settings/settings.h"
#include "settings/shell_links.h"
#include "text/english_language.h"
#include "text/text_table.h"

using namespace cli;

namespace {

std::string VersionString() {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d%d", TAVRO_VERSION_MAJOR, TAVRO_VERSION_MINOR, TAVRO_VERSION_PATCH);
  return buffer;
}

// Ends a run that was started with --hold: the terminal that the desktop
// opened for it stays until the user has read its lines.
void HoldUntilEnter() {
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return;
  std::fflush(stdout);
  std::fputs("\nPress Enter to close.", tty);
  std::fflush(tty);
  char line[64];
  if (!std::fgets(line, sizeof line, tty)) {
  }
  std::fclose(tty);
}

// Why the password can never make an enciphered file (nullptr when it can):
// the key check block cannot hold a line feed among the key's 16 bytes, and a
// zero byte would cut the key short of what the user typed.
const char* UnusablePassword(const std::string& password) {
  if (password.find('\0') != std::string::npos) return "the password holds a zero byte";
  CCastCipher cipher;
  cipher.SetKey(password.c_str());
  unsigned char block[format::kKeyCheckSize];
  if (format::BuildKeyCheckBlock(cipher.Key(), block) != format::Verdict::Ok) {
    return "the password holds a line feed among its first 16 bytes, which an enciphered file cannot record";
  }
  return nullptr;
}

// Absolute, without trailing slashes (except the root itself).
std::string Absolute(const std::string& path) {
  std::string out = path;
  if (out.empty() || out[0] != '/') {
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE) return std::string();
      cwd.resize(cwd.size() * 2);
    }
    std::string base = cwd.data();
    if (base.empty() || base.back() != '/') base += '/';
    out = base + out;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void PrintLogLine(const std::string& text) {
  std::printf("%s\n", Printable(text).c_str());
  std::fflush(stdout);
}

// Texts for the messages: the registry copy (unless read), English filling in.
void LoadTexts(bool onlyBuiltIn) {
  if (onlyBuiltIn) {
    GlobalTextTable().Clear();
    SetDefaultTexts(GlobalTextTable());
  } else {
    LoadTextTable(kTextTableKey, "");
  }
  // No chooser here: English fills what the defaults and the registry copy leave out.
  FillMissingTexts(GlobalTextTable(), EnglishLanguageText());
}

int UsageError(const std::string& why) {
  std::fprintf(stderr, "%s\nTry 'tavro --help'.\n", why.c_str());
  return kExitUsage;
}

// --file-type on|off: the desktop's file type of enciphered files.
int SetFileType(const Arguments& args) {
  if (!args.targets.empty() || !args.sets.empty() || args.showSettings || args.check) {
    std::fprintf(stderr, "tavro: --file-type takes no targets and no other option\n");
    return kExitUsage;
  }
  LoadTexts(false);
  const bool on = args.fileType == "on";
  if (!SetFileTypeRegistered(on, platform::ProgramPath()) || IsFileTypeRegistered() != on) {
    std::fprintf(stderr,
                 "tavro: the file type could not be %s in $XDG_DATA_HOME (an absolute folder, default "
                 "~/.local/share); files of the same names that tavro did not write are left alone\n",
                 on ? "registered" : "removed");
    return kExitTrouble;
  }
  std::printf("FileType=%s\n", on ? "on" : "off");
  return kExitClean;
}

// --settings and --set: the stored options shown, after the changes asked for.
int ShowOrSetSettings(const Arguments& args) {
  if (!args.targets.empty()) {
    std::fprintf(stderr, "tavro: --set and --settings take no targets\n");
    return kExitUsage;
  }
  Settings settings;
  LoadSettings(settings);
  const Settings loaded = settings;
  LoadTexts(false);
  for (const std::string& s : args.sets) {
    if (!ApplySet(s, &settings)) {
      std::fprintf(stderr, "tavro: cannot set '%s' (NAME=0 or NAME=1; see --help)\n", Printable(s).c_str());
      return kExitUsage;
    }
  }
  if (!args.sets.empty() && !SaveChangedSettings(settings, loaded)) {
    std::fprintf(stderr, "tavro: the settings cannot be stored; nothing was changed\n");
    return kExitTrouble;
  }
  std::fputs(SettingsText(settings, IsFileTypeRegistered()).c_str(), stdout);
  return kExitClean;
}

// The targets as absolute paths, the program file itself left out. False
// (said) when one cannot be made absolute or none is left.
bool AbsoluteTargets(Arguments* args) {
  const std::string programPath = platform::ProgramPath();
  std::vector<std::string> targets;
  for (const std::string& t : args->targets) {
    const std::string abs = Absolute(t);
    if (abs.empty()) {
      std::fprintf(stderr, "tavro: cannot make '%s' an absolute path\n", Printable(t).c_str());
      return false;
    }
    if (platform::SamePathNoCase(abs, programPath)) continue;
    targets.push_back(abs);
  }
  if (targets.empty()) {
    // Nothing named: nothing is touched (no fall-back to the program's folder).
    PrintUsage(stderr);
    return false;
  }
  args->targets = targets;
  return true;
}

// The password: -P, the first line of --password-file (whose file is then
// never a target), or asked on the terminal (twice when enciphering with
// Confirm on). False (said) when there is none to be had.
bool ObtainPassword(const Arguments& args, const Settings& settings, bool enciphers, std::string* password,
                    platform::FileIdentity* passwordFile) {
  *password = args.password;
  bool given = args.passwordGiven;
  if (!args.passwordFile.empty() && !(args.passwordFile == "-" && isatty(STDIN_FILENO))) {
    std::string why;
    if (!ReadFirstLine(args.passwordFile, password, &why, passwordFile)) {
      std::fprintf(stderr, "tavro: %s; nothing done\n", Printable(why).c_str());
      return false;
    }
    given = true;
  }
  if (given) return true;
  if (!HaveTerminal()) {
    std::fprintf(stderr, "tavro: no password given and no terminal to ask for one (use -P or --password-file)\n");
    return false;
  }
  const std::string prompt = LookupText("please_input_password");
  if (!AskHidden(prompt + " ", password)) {
    std::fprintf(stderr, "tavro: no password read; nothing done\n");
    return false;
  }
  if (!enciphers || !settings.Confirm) return true;
  std::string again;
  if (!AskHidden(prompt + " (again) ", &again)) {
    std::fprintf(stderr, "tavro: no password read; nothing done\n");
    return false;
  }
  if (again != *password) {
    PrintLogLine(LookupText("password_miss"));
    return false;
  }
  return true;
}

// The password the files were last enciphered with: a different one is
// questioned before anything is enciphered with it. While a verifier is kept,
// or the run writes sealed files, the check derives the password's key first
// (*key, which the job then uses). False (said) when the answer is not to go on.
bool GoOnWithThisPassword(Settings* settings, const std::string& password, bool writesSealed,
                          std::shared_ptr<const PasswordKey>* key) {
  if (ChecksWithVerifier(*settings, writesSealed)) {
    // A sealed run under a password the format refuses is refused by the job itself.
    if (writesSealed && sealed::CheckPassword(password) != sealed::Verdict::Ok) return true;
    PrintLogLine(LookupText("message_sealed_key_derivation"));
    auto derived = std::make_shared<PasswordKey>(DerivePasswordKey(*settings, password));
    if (derived->verdict == sealed::Verdict::NoMemory) {
      PrintLogLine("! " + LookupText("error") + " : " + LookupText("error_sealed_no_memory"));
      return false;
    }
    *key = derived;
  }
  switch (MatchPassword(*settings, password, key->get())) {
    case PasswordMatch::Same:  // kept again: a digest then becomes a verifier
    case PasswordMatch::NoneKept:
      break;
    case PasswordMatch::Differs:
      switch (AskYesNoCancel(LookupText("message_password_hash"))) {
        case Answer::Yes:
          break;
        case Answer::NoTerminal:
          std::fprintf(stderr,
                       "tavro: the password differs from the one used last time, and there is no terminal "
                       "to ask whether to go on; nothing done (-AUTOSTART skips this question)\n");
          return false;
        case Answer::No:
        case Answer::Cancel:
          std::fprintf(stderr, "tavro: nothing done\n");
          return false;
      }
      break;
  }
  KeepPassword(settings, password, key->get());
  return true;
}

// The job the arguments ask for, from its targets to the settings it changed.
int RunTargets(Arguments args) {
  if (!AbsoluteTargets(&args)) return kExitUsage;
  Settings settings;
  // A check writes nothing, not even the settings store of a first run: the
  // built-in texts and English, the default settings (a check uses none).
  LoadTexts(args.check);
  if (!args.check) LoadSettings(settings);
  // Only what this run changes is saved: another run's --set meanwhile stays.
  const Settings loaded = settings;
  if (args.autoExit) settings.AutoExit = 1;
  const bool enciphers = !args.check && args.mode != Decryption;
  std::string password;
  platform::FileIdentity passwordFile;
  if (!ObtainPassword(args, settings, enciphers, &password, &passwordFile)) return kExitUsage;
  if (const char* why = UnusablePassword(password)) {
    std::fprintf(stderr, "tavro: %s; nothing done\n", why);
    return kExitUsage;
  }
  // On this system the password's bytes are taken as the UTF-8 they should be.
  const bool writesSealed = enciphers && FormatOf(args, settings) == OutputFormat::Sealed;
  std::shared_ptr<const PasswordKey> key;
  if (enciphers && settings.HashCheck && !args.autoStart &&
      !GoOnWithThisPassword(&settings, password, writesSealed, &key)) {
    return kExitUsage;
  }
  const int status = RunJob(args, settings, password, passwordFile, key);
  if (args.check) return status;
  // The text table is not written back: nothing here changes it.
  if (!SaveChangedSettings(settings, loaded)) {
    std::fprintf(stderr, "tavro: the settings cannot be stored\n");
    return status == kExitClean ? kExitTrouble : status;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  Arguments args;
  std::string why;
  if (!ParseArguments(argc, argv, &args, &why)) return UsageError(why);
  if (args.help) {
    PrintUsage(stdout);
    return kExitClean;
  }
  if (args.version) {
    std::printf("tavro %s\n", VersionString().c_str());
    return kExitClean;
  }
  if (args.hold) std::atexit(HoldUntilEnter);
  if (!args.fileType.empty()) return SetFileType(args);
  if (!args.sets.empty() || args.showSettings) return ShowOrSetSettings(args);
  return RunTargets(args);
}
