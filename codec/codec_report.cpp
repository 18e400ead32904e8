/*
 * Turns text keys into run-log lines for the optional sink. An error line marks the operation
 * failed even when no sink is set.
 */
#include "codec/codec_report.h"

#include "text/text_table.h"

void CCodecReport::Report(LogKind kind, const char* key, const char* tag, const std::string& path) {
  std::string text = LookupText(key);
  if (tag) text += tag;
  // ::Error is the global LogKind, not the member function Error.
  if (kind == ::Error) {
    outcome = Outcome::Failed;
    Error(path, text);
  } else {
    Message(path, text);
  }
}

void CCodecReport::Message(const std::string& path, const std::string& text) {
  if (sink_) sink_->LogLine(LookupText("message") + " : " + text + " : " + path, ::Message);
}

void CCodecReport::Error(const std::string& path, const std::string& text) {
  if (sink_) sink_->LogLine(LookupText("error") + " : " + text + " : " + path, ::Error);
}
