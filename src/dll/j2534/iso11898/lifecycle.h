// The life of a channel's connection: who may use the driver channel, and when it may be closed.
//
//   idle --BeginStart--> starting --Publish--> running --BeginStop--> stopping --End--> idle
//                            '----------- failure or time-out ------------^
//
// From BeginStart to End the channel belongs to one worker, which alone opens and closes things.
// A host thread that tires of waiting for it just leaves; the worker finishes when it can.
#pragma once

#include <cstdint>
#include <optional>

#include "iso11898.h"
#include "win32.h"

namespace iso11898 {

// What a connect reports.
struct Outcome {
  int32_t result = ISO11898_FAILED;
  int32_t driverHandle = ISO11898_NO_HANDLE;
};

// A connect's or a disconnect's wait for the worker, on the waiting thread's stack. The event only
// wakes that thread. It proves nothing: it is named, so anyone may have left it signalled.
struct Handshake {
  Event event;
  std::optional<Outcome> answer;  // Guarded by the lifecycle's lock.
};

class Lifecycle {
 public:
  // For the host's connects and disconnects.

  // Claims the channel for a new worker. If it is not idle, answers at once and gives false.
  bool BeginStart(Handshake& startResult);
  // Turns further host calls away from the running connection. Its worker does not notice yet.
  void WithdrawDriverHandle();
  // Asks the running connection's worker to stop.
  void BeginStop(Handshake& stopDone, const Event& stopRequest);
  // Waits up to 10 s for the answer. If none comes, the connection is given up.
  std::optional<Outcome> Await(Handshake& handshake);

  // For the worker.

  // Lets parameter writes reach the driver channel. Does nothing if the connect has given up.
  void ShareDriverHandle(int32_t driverHandle);
  // Lets all host calls in, and answers the connect. Gives false if it has given up.
  bool Publish();
  bool IsStopping();
  // Turns further host calls away, and waits until those under way have finished.
  void DrainHostCalls();
  // Frees the channel for the next connect, and answers whoever waits. A connect that gets no
  // thread calls this in the worker's place.
  void End();

 private:
  friend class HostCall;
  enum class State { kIdle, kStarting, kRunning, kStopping };

  // These need lock_.
  void Retire();
  void AnswerWaiter(Outcome outcome);

  Lock lock_;  // Guards all below. Never held across a driver call, so a hung driver can't hold it.
  State state_ = State::kIdle;
  int32_t driverHandle_ = ISO11898_NO_HANDLE;  // Set only while starting or running.
  Handshake* waiter_ = nullptr;
  int hostCalls_ = 0;
  CONDITION_VARIABLE hostCallsDrained_ = CONDITION_VARIABLE_INIT;
};

// A host call under way. What was open when it began stays open until it ends. That matters most
// for the driver channel: the driver hands a closed handle to the next open, possibly for another
// bus.
class HostCall {
 public:
  static constexpr int32_t kOwnHandle = 0;
  static constexpr int32_t kForeignHandle = 10;

  explicit HostCall(Lifecycle& lifecycle);
  ~HostCall();
  HostCall(const HostCall&) = delete;
  HostCall& operator=(const HostCall&) = delete;

  // ISO11898_NO_HANDLE unless a connection is starting or running.
  int32_t DriverHandle() const { return driverHandle_; }

  // Whether `handle` is that of a running connection.
  int32_t CheckHandle(int32_t handle) const {
    return running_ && handle == driverHandle_ ? kOwnHandle : kForeignHandle;
  }

 private:
  Lifecycle& lifecycle_;
  int32_t driverHandle_ = ISO11898_NO_HANDLE;
  bool running_ = false;
};

}  // namespace iso11898
