#include "settings/password_check.h"

#include "crypto/sha1.h"

PasswordMatch MatchPassword(const Settings& settings, const std::string& password) {
  if (PasswordDigest(password) == settings.HashValue) return PasswordMatch::Same;
  for (const unsigned char b : settings.HashValue) {
    if (b != 0) return PasswordMatch::Differs;
  }
  return PasswordMatch::NoneKept;
}

void KeepPassword(Settings* settings, const std::string& password) { settings->HashValue = PasswordDigest(password); }
