#include "codec/source_file.h"

CSourceFile::Tried CSourceFile::Try(const std::string& path, const platform::FileIdentity& listed, bool clearReadOnly) {
  path_ = path;
  platform::FileInfo look;
  if (!look_.OpenForAttributes(path, &look)) return Tried::NotThere;
  // A name that leads elsewhere than when the folder was listed (a folder on
  // the way swapped for a link, the file replaced): not the file chosen.
  if (listed.Known() && listed != look.identity) return Tried::NotListed;
  initial_ = look.attributes;
  if (initial_ & platform::kAttrReadOnly) {
    if (!clearReadOnly) return Tried::ReadOnly;
    if (!look_.SetAttributes(initial_ & ~platform::kAttrReadOnly)) return Tried::StaysReadOnly;
    cleared_ = true;
  }
  bool heldElsewhere = false;
  if (!file_.OpenExisting(path, &opened_, &heldElsewhere)) {
    return heldElsewhere ? Tried::HeldElsewhere : Tried::CannotOpen;
  }
  if (opened_.identity != look.identity) {
    // Swapped between the two opens: the cleared attribute goes back to the file it was taken from.
    file_.Close();
    return Tried::Swapped;
  }
  look_.Close();
  return Tried::Held;
}

bool CSourceFile::Open(const std::string& path, const platform::FileIdentity& listed, bool writeReadOnly,
                       CCodecReport& report) {
  switch (Try(path, listed, writeReadOnly)) {
    case Tried::Held:
      return true;
    case Tried::NotListed:
    case Tried::Swapped:
      report.Report(Error, "error_file_replaced", nullptr, path);
      return false;
    case Tried::ReadOnly:
      report.outcome = CCodecReport::Outcome::LeftAlone;
      report.Report(Message, "message_file_attributes_failed", nullptr, path);
      return false;
    case Tried::StaysReadOnly:
      report.Report(Message, "message_file_attributes_failed", nullptr, path);
      return false;
    case Tried::NotThere:
    case Tried::HeldElsewhere:
    case Tried::CannotOpen:
      break;
  }
  report.Report(Message, "message_file_open_failed", nullptr, path);
  return false;
}

bool CSourceFile::Changed() {
  platform::FileInfo now;
  return !file_.Status(&now) || now.size != opened_.size || now.writeStamp != opened_.writeStamp;
}

platform::RenameResult CSourceFile::RenameTo(const std::string& to, bool durable) {
  const platform::RenameResult result = file_.RenameTo(path_, to, durable);
  if (result == platform::RenameResult::Done || result == platform::RenameResult::NotSynced) path_ = to;
  return result;
}

void CSourceFile::RestoreAttributes() {
  if (!cleared_) return;
  cleared_ = false;
  if (file_.IsOpen()) {
    (void)file_.SetAttributes(initial_);  // best effort on a way out: the bytes are as they were
  } else if (look_.IsOpen()) {
    (void)look_.SetAttributes(initial_);
  }
}
