#include "lifecycle.h"

#include <mutex>
#include <utility>

namespace iso11898 {
namespace {

constexpr DWORD kHandshakeTimeoutMs = 10000;
constexpr DWORD kHandshakePollMs = 1;

void Answer(Handshake& handshake, Outcome outcome) {
  handshake.answer = outcome;
  if (handshake.event.Exists()) {
    handshake.event.Set();
  }
}

// Returns when the event is set or the time is up; with no event to wait on, after a moment.
void Doze(const Event& event, DWORD timeoutMs) {
  if (!event.Exists() || WaitForSingleObject(event.Handle(), timeoutMs) == WAIT_FAILED) {
    Sleep(kHandshakePollMs);
  }
}

}  // namespace

bool Lifecycle::BeginStart(Handshake& startResult) {
  const std::lock_guard guard(lock_);
  if (state_ != State::kIdle) {
    Answer(startResult,
           {ISO11898_FAILED, state_ == State::kRunning ? driverHandle_ : ISO11898_NO_HANDLE});
    return false;
  }
  state_ = State::kStarting;
  waiter_ = &startResult;
  return true;
}

void Lifecycle::WithdrawDriverHandle() {
  const std::lock_guard guard(lock_);
  driverHandle_ = ISO11898_NO_HANDLE;
}

void Lifecycle::BeginStop(Handshake& stopDone, const Event& stopRequest) {
  const std::lock_guard guard(lock_);
  Retire();
  waiter_ = &stopDone;
  stopRequest.Set();  // Under the lock, so that the worker cannot have closed it yet.
}

std::optional<Outcome> Lifecycle::Await(Handshake& handshake) {
  const ULONGLONG start = GetTickCount64();
  for (ULONGLONG elapsed = 0;; elapsed = GetTickCount64() - start) {
    {
      const std::lock_guard guard(lock_);
      if (handshake.answer) {
        break;
      }
      if (elapsed >= kHandshakeTimeoutMs) {
        waiter_ = nullptr;
        Retire();
        return std::nullopt;
      }
    }
    Doze(handshake.event, static_cast<DWORD>(kHandshakeTimeoutMs - elapsed));
  }
  if (handshake.event.Exists()) {
    handshake.event.Reset();
  }
  return handshake.answer;
}

void Lifecycle::ShareDriverHandle(int32_t driverHandle) {
  const std::lock_guard guard(lock_);
  if (state_ == State::kStarting) {
    driverHandle_ = driverHandle;
  }
}

bool Lifecycle::Publish() {
  const std::lock_guard guard(lock_);
  if (state_ != State::kStarting) {
    return false;
  }
  state_ = State::kRunning;
  AnswerWaiter({ISO11898_OK, driverHandle_});
  return true;
}

bool Lifecycle::IsStopping() {
  const std::lock_guard guard(lock_);
  return state_ == State::kStopping;
}

void Lifecycle::DrainHostCalls() {
  const std::lock_guard guard(lock_);
  Retire();
  while (hostCalls_ > 0) {
    lock_.SleepOn(hostCallsDrained_);
  }
}

void Lifecycle::End() {
  const std::lock_guard guard(lock_);
  state_ = State::kIdle;
  AnswerWaiter({});
}

void Lifecycle::Retire() {
  state_ = State::kStopping;
  driverHandle_ = ISO11898_NO_HANDLE;
}

void Lifecycle::AnswerWaiter(Outcome outcome) {
  if (Handshake* waiter = std::exchange(waiter_, nullptr)) {
    Answer(*waiter, outcome);
  }
}

// A call that finds nothing open is not counted, so that no stream of them can put off a stop.
HostCall::HostCall(Lifecycle& lifecycle) : lifecycle_(lifecycle) {
  const std::lock_guard guard(lifecycle_.lock_);
  driverHandle_ = lifecycle_.driverHandle_;
  running_ = lifecycle_.state_ == Lifecycle::State::kRunning;
  if (driverHandle_ != ISO11898_NO_HANDLE) {
    ++lifecycle_.hostCalls_;
  }
}

HostCall::~HostCall() {
  if (driverHandle_ == ISO11898_NO_HANDLE) {
    return;
  }
  const std::lock_guard guard(lifecycle_.lock_);
  if (--lifecycle_.hostCalls_ == 0 && lifecycle_.state_ == Lifecycle::State::kStopping) {
    WakeConditionVariable(&lifecycle_.hostCallsDrained_);
  }
}

}  // namespace iso11898
