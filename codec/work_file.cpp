/*
 * Makes, places and removes the codec's work files. Create tries random work names in a folder
 * until one is new. Place renames the file and, on success, clears its work path so that Discard
 * leaves it alone. Settle keeps the identity and closes. RemoveOutput deletes a placed output only
 * while its path still leads to that identity.
 */
#include "codec/work_file.h"

#include "codec/random.h"
#include "platform/file_system.h"
#include "platform/path.h"

bool IsWorkFileName(const std::string& name) {
  static const char kPrefix[] = "~tavro-";
  static const char kSuffix[] = ".tmp";
  // 7 prefix characters, 8 uppercase hex digits and 4 suffix characters: "~tavro-0A1B2C3D.tmp" is
  // 19 long.
  if (name.size() != 7 + 8 + 4) return false;
  if (name.compare(0, 7, kPrefix) != 0 || name.compare(15, 4, kSuffix) != 0) return false;
  for (size_t i = 7; i < 15; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool CWorkFile::Create(const std::string& folder, platform::File* beside) {
  static const char kHex[] = "0123456789ABCDEF";
  // Each attempt draws 8 random nibbles, and at most 64 clashing names are tried.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = "~tavro-";
    for (int i = 0; i < 8; ++i) name += kHex[NextRandom() & 15];
    name += ".tmp";
    const std::string candidate = platform::JoinPath(folder, name);
    if (file.CreateNew(candidate, beside)) {
      path_ = candidate;
      return true;
    }
    if (!platform::LookupPath(candidate, nullptr)) return false;  // not a name clash
  }
  return false;
}

platform::RenameResult CWorkFile::Place(const std::string& to) {
  const platform::RenameResult result = file.RenameTo(path_, to);
  if (Placed(result)) path_.clear();
  return result;
}

platform::FileIdentity CWorkFile::Settle() {
  platform::FileInfo info;
  // A failed status yields an unknown identity, so RemoveOutput will then do nothing.
  const platform::FileIdentity identity = file.Status(&info) ? info.identity : platform::FileIdentity();
  file.Close();
  return identity;
}

void CWorkFile::Discard() {
  if (file.IsOpen() && !path_.empty()) {
    (void)file.SetAttributes(platform::kAttrNormal);  // a read-only file cannot be deleted on Windows; Remove says
    file.Remove(path_);                               // only while the work name still leads to this file
  }
  file.Close();
  path_.clear();
}

void RemoveOutput(const std::string& path, const platform::FileIdentity& identity) {
  platform::File look;
  platform::FileInfo info;
  if (!identity.Known() || !look.OpenForAttributes(path, &info) || info.identity != identity) return;
  (void)look.SetAttributes(platform::kAttrNormal);  // it may carry its source's read-only attribute; Remove says
  platform::File held;
  // The identity is checked again on the handle that removes, so a file swapped in after the first
  // look is left.
  if (held.OpenExisting(path, &info) && info.identity == identity) held.Remove(path);
}
