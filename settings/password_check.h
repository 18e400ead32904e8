// The password a job would encipher under, against the one enciphered with
// last time: while HashCheck is on, the settings keep a digest of it
// (HashValue), and a different password is questioned before anything is
// enciphered with it. Both programs ask the question their own way.
#pragma once

#include <string>

#include "settings/settings.h"

enum class PasswordMatch {
  Same,      // the digest kept is this password's
  Differs,   // another password's digest is kept: ask before going on
  NoneKept,  // no digest kept yet
};
PasswordMatch MatchPassword(const Settings& settings, const std::string& password);
// Keeps this password's digest (a first job, or the answer was to go on with it).
void KeepPassword(Settings* settings, const std::string& password);
