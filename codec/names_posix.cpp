#include "codec/names.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

NameRules HostNameRules() {
  if (platform::AnsiCodePage() == 65001) return NameRules::Posix;
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  // The C locale knows no byte above 0x7F: the names it meets are UTF-8 in practice.
  if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) return NameRules::Posix;
  return MB_CUR_MAX == 1 ? NameRules::PosixSingleByte : NameRules::PosixMultiByte;
}
NameRules OtherNameRules() { return NameRules::Windows; }
