// Whole sealed files in memory, for tests, vectors, fuzzing and tools: the
// writer's and the reader's steps of codec/sealed_format.h in their order,
// over one buffer. The file codec takes the same steps chunk by chunk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "codec/sealed_format.h"
#include "codec/sealed_keys.h"

namespace sealed {

// Writes name and plain as a sealed file under the keys' password, with M for
// (salt, params) from keys and the given file nonce. Refuses, in this order:
// EmptyPassword / PasswordNotUtf8, Unsupported (params beyond the limits),
// UnsafeName, NoMemory. *out is empty unless Ok.
Verdict EncodeFile(CMasterKeys& keys, const Params& params, const Salt& salt, const FileNonce& nonce,
                   std::string_view name, const std::vector<unsigned char>& plain, std::vector<unsigned char>* out);

// Reads a sealed file, making every check of the reader in its order: the
// header (NotSealed, Unsupported), the key (the password verdicts, NoMemory),
// the header MAC (WrongPassword), each chunk (Truncated, Altered,
// ExtraBytes), the name record (BadNameRecord, UnsafeName). *name and *plain
// are empty unless Ok; *header is set once the header has been judged.
Verdict DecodeFile(CMasterKeys& keys, const std::vector<unsigned char>& file, std::string* name,
                   std::vector<unsigned char>* plain, Header* header = nullptr);

}  // namespace sealed
