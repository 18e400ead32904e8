// Events and threads on Windows: manual-reset Win32 events, WaitForMultipleObjects
// and a thread made by CreateThread.
#include "platform/sync.h"

#include <windows.h>

#include <memory>

namespace platform {

// Holds the Win32 event handle, which stays null when CreateEventA fails.
struct Event::Impl {
  HANDLE handle = nullptr;
};

Event::Event() : impl_(new Impl) {
  // Manual-reset, not signalled, unnamed, default security.
  impl_->handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

Event::~Event() {
  if (impl_->handle) CloseHandle(impl_->handle);
  delete impl_;
}

// With a null handle from a failed creation, Set and Reset do nothing and IsSet answers false.
void Event::Set() {
  if (impl_->handle) SetEvent(impl_->handle);
}

void Event::Reset() {
  if (impl_->handle) ResetEvent(impl_->handle);
}

// A zero time-out only polls: a manual-reset event stays signalled after a wait, so asking does
// not consume it.
bool Event::IsSet() const { return impl_->handle && WaitForSingleObject(impl_->handle, 0) == WAIT_OBJECT_0; }

int WaitAny(Event& first, Event& second, int timeoutMs) {
  // An event without a handle makes the wait fail at once.
  if (!first.impl_->handle || !second.impl_->handle) return kWaitFailed;
  HANDLE handles[2] = {first.impl_->handle, second.impl_->handle};
  // The same event passed twice is waited on once, since the handle array may not hold duplicates;
  // the result can then only be 0.
  DWORD n = handles[0] == handles[1] ? 1 : 2;
  // With both signalled, the wait reports the lower index, which is how first wins a tie; a
  // negative timeoutMs becomes INFINITE.
  DWORD r = WaitForMultipleObjects(n, handles, FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  if (r == WAIT_OBJECT_0) return 0;
  if (r == WAIT_OBJECT_0 + 1) return 1;
  if (r == WAIT_TIMEOUT) return kWaitTimeout;
  return kWaitFailed;
}

struct Thread::Impl {
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI ThreadEntry(LPVOID param) {
  // The thread owns the heap copy of the body made by Start and frees it when the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(param));
  (*body)();
  return 0;
}

}  // namespace

Thread::Thread() : impl_(new Impl) {}

Thread::~Thread() {
  Join();
  delete impl_;
}

bool Thread::Start(std::function<void()> body) {
  // A thread started and not yet joined refuses a second start; after Join the handle is null and
  // Start works again.
  if (impl_->handle) return false;
  auto* heapBody = new std::function<void()>(std::move(body));
  // Default security (a SECURITY_ATTRIBUTES of its own length, no descriptor,
  // not inheritable), default stack size, not suspended.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, FALSE};
  impl_->handle = CreateThread(&sa, 0, ThreadEntry, heapBody, 0, nullptr);
  if (!impl_->handle) {
    // The thread was not created, so the body never ran and its copy is freed here.
    delete heapBody;
    return false;
  }
  return true;
}

bool Thread::Joinable() const { return impl_->handle != nullptr; }

// Waits for the thread to end, then closes and clears the handle; without a handle it returns at
// once, so the destructor may call it after an explicit Join.
void Thread::Join() {
  if (!impl_->handle) return;
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

}  // namespace platform
