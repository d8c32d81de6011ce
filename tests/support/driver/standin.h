// Controls of the stand-in fendra32.dll, whose channels all sit on one simulated bus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#if defined(_WIN32) && defined(fendra32_EXPORTS)
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API
#endif

namespace standin {

constexpr size_t kReceiveQueueLength = 1024;
constexpr size_t kTransmitQueueLength = 64;

struct Frame {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t length = 0;
  std::array<uint8_t, 8> data{};
  uint32_t timeStamp = 0;

  bool operator==(const Frame&) const = default;
};

// The function's name, and those of its arguments that are numbers.
struct Call {
  std::string_view name;
  std::initializer_list<int64_t> arguments;
};

// Sees what the driver does, on the thread that does it.
class Observer {
 public:
  // May block. A result given here is the call's, which then has no effect.
  virtual std::optional<int32_t> BeforeCall(const Call& /*call*/) { return std::nullopt; }
  // May block.
  virtual void AfterCall(const Call& /*call*/) {}
  // A frame has gone onto the bus. Runs under the driver's lock.
  virtual void OnSent(int32_t /*handle*/, const Frame& /*frame*/) {}

 protected:
  ~Observer() = default;
};

struct Counters {
  size_t openChannels = 0;
  size_t unreadFrames = 0;
  size_t lostFrames = 0;            // To a full receive queue.
  size_t callsOnClosedHandles = 0;  // The module's own mark for no channel, 0xffff, is not counted.
};

STANDIN_API void SetObserver(Observer* observer);
STANDIN_API Counters ReadCounters();

// Puts a frame in a channel's receive queue as it is, past the acceptance filters.
STANDIN_API void Deliver(int32_t handle, const Frame& frame);

// Sends a notification, and returns when the callback has.
STANDIN_API void Notify(int32_t handle, uint32_t eventCode);

// While the bus is held, written frames stay in the transmit queues, which fill up.
STANDIN_API void HoldBus(bool held);

}  // namespace standin
