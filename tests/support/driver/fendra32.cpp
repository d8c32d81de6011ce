// A stand-in for the CAN driver library, for the tests, the example and the benchmark.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "fendra.h"
#include "standin.h"

namespace standin {
namespace {

constexpr int32_t kBadArgument = -1;
constexpr int32_t kNothingReceived = -2;
constexpr int32_t kBadHandle = -10;
constexpr int32_t kNoChannelMark = 0xffff;
constexpr uint32_t kReceived = 0x1;  // A notification.

struct Filter {
  uint32_t code = 0;
  uint32_t mask = 0;
};

struct Channel {
  bool onBus = false;
  bool echo = false;
  std::array<Filter, 2> filters{};
  std::deque<Frame> received;
  std::deque<Frame> toSend;

  fendra::Callback callback = nullptr;
  void* context = nullptr;
  std::deque<uint32_t> notifications;
  bool inCallback = false;
};

struct Driver {
  std::atomic<Observer*> observer = nullptr;
  const std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  std::mutex mutex;                     // Guards all below.
  std::map<int32_t, Channel> channels;  // The open ones, by handle.
  Counters counters;
  bool busHeld = false;
  bool notifierStarted = false;
  std::condition_variable notificationQueued;
  std::condition_variable callbackReturned;
};

// Never destroyed: the notifier, and workers that a host leaves running, use it to the very end.
Driver& driver = *new Driver;

using Lock = std::unique_lock<std::mutex>;

// Microseconds.
uint32_t Clock() {
  return static_cast<uint32_t>((std::chrono::steady_clock::now() - driver.epoch) /
                               std::chrono::microseconds(1));
}

void RunNotifier() {
  Lock lock(driver.mutex);
  for (;;) {
    const auto due = std::ranges::find_if(
        driver.channels, [](const auto& entry) { return !entry.second.notifications.empty(); });
    if (due == driver.channels.end()) {
      driver.notificationQueued.wait(lock);
      continue;
    }
    auto& [handle, channel] = *due;
    const fendra::Callback callback = channel.callback;
    void* const context = channel.context;
    const uint32_t eventCode = channel.notifications.front();
    channel.notifications.pop_front();
    channel.inCallback = true;  // Keeps fenClose from erasing the channel.
    lock.unlock();
    callback(handle, context, eventCode);
    lock.lock();
    channel.inCallback = false;
    driver.callbackReturned.notify_all();
  }
}

void QueueNotification(Channel& channel, uint32_t eventCode) {
  if (channel.callback) {
    channel.notifications.push_back(eventCode);
    driver.notificationQueued.notify_one();
  }
}

// Notifies when the queue stops being empty.
void Receive(Channel& channel, const Frame& frame) {
  if (channel.received.size() == kReceiveQueueLength) {
    ++driver.counters.lostFrames;
    return;
  }
  if (channel.received.empty() && channel.notifications.empty()) {
    QueueNotification(channel, kReceived);
  }
  channel.received.push_back(frame);
}

void Broadcast(int32_t sender, Frame frame) {
  if (Observer* observer = driver.observer) {
    observer->OnSent(sender, frame);
  }
  frame.timeStamp = Clock();
  Frame echo = frame;
  echo.flags |= fendra::kTxEcho;
  for (auto& [handle, channel] : driver.channels) {
    const Filter& filter = channel.filters[(frame.flags & fendra::kExtendedId) != 0 ? 1 : 0];
    if (handle == sender && channel.echo) {
      Receive(channel, echo);
    } else if (handle != sender && channel.onBus && ((frame.id ^ filter.code) & filter.mask) == 0) {
      Receive(channel, frame);
    }
  }
}

void Transmit(int32_t handle, Channel& channel) {
  for (; !driver.busHeld && !channel.toSend.empty(); channel.toSend.pop_front()) {
    Broadcast(handle, channel.toSend.front());
  }
}

// Runs one library function, under the lock and in view of the observer.
int32_t Serve(const Call& call, auto body) {
  Observer* const observer = driver.observer;
  std::optional<int32_t> result = observer ? observer->BeforeCall(call) : std::nullopt;
  if (!result) {
    Lock lock(driver.mutex);
    result = body(lock);
  }
  if (observer) {
    observer->AfterCall(call);
  }
  return *result;
}

Channel* FindOpen(int32_t handle) {
  const auto entry = driver.channels.find(handle);
  if (entry != driver.channels.end()) {
    return &entry->second;
  }
  if (handle != kNoChannelMark) {
    ++driver.counters.callsOnClosedHandles;
  }
  return nullptr;
}

// The same for a function whose first argument is a handle.
int32_t ServeChannel(const Call& call, auto body) {
  return Serve(call, [&](Lock&) -> int32_t {
    Channel* channel = FindOpen(static_cast<int32_t>(*call.arguments.begin()));
    return channel ? body(*channel) : kBadHandle;
  });
}

int32_t Accept(Channel& /*channel*/) {
  return fendra::kOk;
}

}  // namespace

void SetObserver(Observer* observer) {
  driver.observer = observer;
}

Counters ReadCounters() {
  const Lock lock(driver.mutex);
  Counters counters = driver.counters;
  counters.openChannels = driver.channels.size();
  for (const auto& [handle, channel] : driver.channels) {
    counters.unreadFrames += channel.received.size();
  }
  return counters;
}

void Deliver(int32_t handle, const Frame& frame) {
  const Lock lock(driver.mutex);
  Receive(driver.channels.at(handle), frame);
}

void Notify(int32_t handle, uint32_t eventCode) {
  Lock lock(driver.mutex);
  QueueNotification(driver.channels.at(handle), eventCode);
  driver.callbackReturned.wait(lock, [&] {
    const Channel& channel = driver.channels.at(handle);
    return channel.notifications.empty() && !channel.inCallback;
  });
}

void HoldBus(bool held) {
  const Lock lock(driver.mutex);
  driver.busHeld = held;
  for (auto& [handle, channel] : driver.channels) {
    Transmit(handle, channel);
  }
}

}  // namespace standin

using namespace standin;

void fenInitializeLibrary() {
  Serve({"fenInitializeLibrary", {}}, [](Lock&) { return fendra::kOk; });
}

int32_t fenOpenChannel(int32_t channel, uint32_t openFlags) {
  return Serve({"fenOpenChannel", {channel, openFlags}}, [](Lock&) {
    int32_t handle = 0;
    while (!driver.channels.try_emplace(handle).second) {
      ++handle;
    }
    return handle;
  });
}

int32_t fenClose(int32_t handle) {
  return Serve({"fenClose", {handle}}, [&](Lock& lock) {
    Channel* channel = FindOpen(handle);
    if (!channel) {
      return kBadHandle;
    }
    channel->callback = nullptr;
    channel->notifications.clear();
    driver.callbackReturned.wait(lock, [&] { return !channel->inCallback; });
    driver.channels.erase(handle);
    return fendra::kOk;
  });
}

int32_t fenIoCtl(int32_t handle, uint32_t code, void* value, uint32_t size) {
  const uint32_t setting = *static_cast<const uint32_t*>(value);
  return ServeChannel({"fenIoCtl", {handle, code, setting, size}}, [&](Channel& channel) {
    if (code == fendra::kIoCtlTxEcho) {
      channel.echo = setting != 0;
    }
    return fendra::kOk;
  });
}

int32_t fenSetBusParams(int32_t handle, int32_t bitRateCode, uint32_t tseg1, uint32_t tseg2,
                        uint32_t sjw, uint32_t samples, uint32_t reserved) {
  return ServeChannel(
      {"fenSetBusParams", {handle, bitRateCode, tseg1, tseg2, sjw, samples, reserved}}, Accept);
}

int32_t fenSetAcceptanceFilter(int32_t handle, uint32_t code, uint32_t mask, int32_t filter) {
  return ServeChannel({"fenSetAcceptanceFilter", {handle, code, mask, filter}},
                      [&](Channel& channel) {
                        channel.filters.at(static_cast<size_t>(filter)) = {code, mask};
                        return fendra::kOk;
                      });
}

int32_t vqSetNotifyCallback(int32_t handle, fendra::Callback callback, void* context,
                            uint32_t mask) {
  return ServeChannel({"vqSetNotifyCallback", {handle, mask}}, [&](Channel& channel) {
    channel.callback = callback;
    channel.context = context;
    if (!std::exchange(driver.notifierStarted, true)) {
      std::thread(RunNotifier).detach();
    }
    return fendra::kOk;
  });
}

int32_t fenBusOn(int32_t handle) {
  return ServeChannel({"fenBusOn", {handle}}, [](Channel& channel) {
    channel.onBus = true;
    return fendra::kOk;
  });
}

int32_t fenRead(int32_t handle, uint32_t* id, void* data, uint32_t* length, uint32_t* flags,
                uint32_t* timeStamp) {
  return ServeChannel({"fenRead", {handle}}, [&](Channel& channel) {
    if (channel.received.empty()) {
      return kNothingReceived;
    }
    const Frame& frame = channel.received.front();
    *id = frame.id;
    std::memcpy(data, frame.data.data(), frame.data.size());
    *length = frame.length;
    *flags = frame.flags;
    *timeStamp = frame.timeStamp;
    channel.received.pop_front();
    return fendra::kOk;
  });
}

int32_t fenWrite(int32_t handle, uint32_t id, const void* data, uint32_t length, uint32_t flags) {
  return ServeChannel({"fenWrite", {handle, id, length, flags}}, [&](Channel& channel) {
    Frame frame{.id = id, .flags = flags, .length = length};
    const int idBits = (flags & fendra::kExtendedId) != 0 ? 29 : 11;
    if (!channel.onBus || length > frame.data.size() || id >> idBits != 0) {
      return kBadArgument;
    }
    if (channel.toSend.size() == kTransmitQueueLength) {
      return fendra::kTxQueueFull;
    }
    std::memcpy(frame.data.data(), data, length);
    channel.toSend.push_back(frame);
    Transmit(handle, channel);
    return fendra::kOk;
  });
}

int32_t fenWriteSync(int32_t handle, uint32_t timeoutMs) {
  return ServeChannel({"fenWriteSync", {handle, timeoutMs}}, Accept);
}

uint32_t fenReadTimer(int32_t handle) {
  return static_cast<uint32_t>(ServeChannel(
      {"fenReadTimer", {handle}}, [](Channel&) { return static_cast<int32_t>(Clock()); }));
}
