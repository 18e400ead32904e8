// The Linux program's arguments: what they ask for, how they are read, the
// stored options --set can change, and the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/job_request.h"
#include "settings/settings.h"

namespace cli {

struct Arguments {
  int mode = Cryption;
  bool passwordGiven = false;
  std::string password;
  std::string passwordFile;  // --password-file: "-" is standard input
  bool autoStart = false;
  bool autoExit = false;
  bool help = false;
  bool version = false;
  bool showSettings = false;
  bool verbose = false;
  bool hold = false;
  bool check = false;
  std::string fileType;  // "on" or "off" from --file-type
  std::string format;    // "classic" or "sealed" from --format: this run's, whatever Sealed says
  std::vector<std::string> sets;
  std::vector<std::string> targets;
};

// Reads argv. False for a usage error, with *why the line that says it
// (printable: a word that may hold a password is never repeated).
bool ParseArguments(int argc, const char* const* argv, Arguments* arguments, std::string* why);

// Applies one NAME=VALUE of --set (VALUE 0/1, off/on, no/yes; NAME in any
// letter case). False when it is no such assignment.
bool ApplySet(const std::string& assignment, Settings* settings);
// The stored options as --settings prints them, one NAME=VALUE line each
// (HashValue and PasswordVerifier: stored or none).
std::string SettingsText(const Settings& settings, bool fileTypeOn);

void PrintUsage(FILE* out);

}  // namespace cli
