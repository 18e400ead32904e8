// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates (U+D800 to
// U+DFFF), nothing above U+10FFFF. Used for the sealed format's passwords and
// stored names, which travel between systems as UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

// Reads the code point at text[*at] and moves *at past it. False (and *at
// unchanged) when the bytes there are not a valid UTF-8 sequence.
bool Next(std::string_view text, size_t* at, char32_t* codePoint);

// True when every byte of text belongs to a valid UTF-8 sequence.
bool IsValid(std::string_view text);

}  // namespace utf8
