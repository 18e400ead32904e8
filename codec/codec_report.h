// What a file operation of the codec tells the world: its run-log lines
// (through an ILogSink), the fixed points an observer sees, the bytes it has
// handled (for the progress display, readable from any thread), and how it
// ended. The codec's parts (the work file, the wipe, the formats) all report
// through one of these.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "codec/log_sink.h"

namespace platform {
class File;
}

// Seen from outside at fixed points of a file operation; for tests and
// diagnostics. The codec holds no handle on `path` unless it passes it as
// `held` (then the file can be read through it; the codec seeks before it
// uses the handle again). `held` is null where there is nothing to read.
class ICodecObserver {
 public:
  enum Event {
    BodyChunkDone,   // a body chunk was written (path = source; held = null)
    OutputPlaced,    // the output is complete, flushed, under its final name (path = output);
                     // held = the source, still whole
    PlainRenamed,    // enciphering with a pass on: the plain file got its digit name (path = new name; held = it)
    ZeroPassDone,    // the zero pass is written and flushed (path = digit name; held = it)
    RandomPassDone,  // the random pass is written and flushed (path = digit name; held = it)
  };
  virtual ~ICodecObserver() = default;
  virtual void OnCodecEvent(Event event, const std::string& path, platform::File* held) = 0;
};

class CCodecReport {
 public:
  // How a file operation ended: done, left alone by a rule the user chose
  // (read-only while write read-only is off), failed, or stopped.
  enum class Outcome { Done, LeftAlone, Failed, Stopped };

  void SetSink(ILogSink* sink) { sink_ = sink; }
  void SetObserver(ICodecObserver* observer) { observer_ = observer; }

  // A file operation begins: no bytes yet, and failed until it says otherwise.
  void Begin() {
    processed_.store(0, std::memory_order_relaxed);
    outcome = Outcome::Failed;
  }

  // The text of key (and tag) as a line of its kind about path; an error
  // line makes the operation a failed one.
  void Report(LogKind kind, const char* key, const char* tag, const std::string& path);
  // "message" / "error" text, " : ", text, " : ", path, to the sink.
  void Message(const std::string& path, const std::string& text);
  void Error(const std::string& path, const std::string& text);

  void Notify(ICodecObserver::Event event, const std::string& path, platform::File* held) {
    if (observer_) observer_->OnCodecEvent(event, path, held);
  }

  void Add(uint64_t bytes) { processed_.fetch_add(bytes, std::memory_order_relaxed); }
  // Sequentially consistent: a reader that looks at other counters around it sees them in order.
  uint64_t Processed() const { return processed_.load(); }
  void ResetProcessed() { processed_.store(0, std::memory_order_relaxed); }

  Outcome outcome = Outcome::Done;

 private:
  ILogSink* sink_ = nullptr;
  ICodecObserver* observer_ = nullptr;
  std::atomic<uint64_t> processed_{0};
};
