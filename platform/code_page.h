// Text between the system's code page and UTF-8, for what travels between
// systems (sealed files' passwords and stored names). Windows programs speak
// their ANSI code page; on POSIX names and passwords are taken as the UTF-8
// bytes they should be (whether they are is the caller's to judge).
#pragma once

#include <string>

namespace platform {

// text, in the system's code page, as UTF-8. False when it holds bytes the
// code page does not map (*utf8 is then empty).
[[nodiscard]] bool SystemToUtf8(const std::string& text, std::string* utf8);

// utf8 in the system's code page, exactly: false when a character has no
// exact form there (never a '?' or a look-alike in its place), or utf8 is
// not valid UTF-8 where the system checks it (*text is then empty).
[[nodiscard]] bool Utf8ToSystem(const std::string& utf8, std::string* text);

}  // namespace platform
