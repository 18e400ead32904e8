// Text between the system's code page and UTF-8 on POSIX: the same bytes.
#include "platform/code_page.h"

namespace platform {

bool SystemToUtf8(const std::string& text, std::string* utf8) {
  *utf8 = text;
  return true;
}

bool Utf8ToSystem(const std::string& utf8, std::string* text) {
  *text = utf8;
  return true;
}

}  // namespace platform
