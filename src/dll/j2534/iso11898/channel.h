#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "connection.h"
#include "frame_ring.h"
#include "iso11898.h"
#include "lifecycle.h"
#include "log.h"
#include "settings.h"
#include "win32.h"

namespace iso11898 {

// One device index. It serves that index's connections one after the other, and keeps the
// parameters, the settings and the log between them. iso11898.h gives the operations' results.
class CanChannel {
 public:
  explicit CanChannel(int32_t deviceIndex);
  // Closes the log. The module never destroys a channel, so no thread can outlive one.
  ~CanChannel() = default;

  int32_t CanConnect(int32_t ulCanChannel, int32_t* driverHandle);
  // At most one call for each connection.
  int32_t CanDisconnect(int32_t handle);
  int32_t CanReadMsg(int32_t handle, int32_t mode, Iso11898Message* message);
  int32_t CanWriteMsg(int32_t handle, const Iso11898Message* message);
  int32_t CanIOCTL(int32_t ignored, int32_t index, uint32_t value);
  int32_t CanGetHardwareStatus(int32_t ignored) const;
  void CanSetHardwareStatus(int32_t status);

 private:
  using EventName = std::array<char, 64>;
  struct EventNames {
    EventName write, stopDone, stopRequest, startResult, online, offline, acknowledge, notify;
  };
  using BusTiming = std::array<uint32_t, 4>;
  struct PassFilter {
    uint32_t pattern = 0;  // Has no bit outside the mask.
    uint32_t mask = 0;
  };

  // channel.cpp
  void SetDefaults();

  // worker.cpp
  Outcome StartWorker(int32_t ulCanChannel);
  static DWORD WINAPI ThreadEntry(void* channel);
  void PortThread();
  void LogPortOpen(int32_t ulCanChannel);
  bool Start();
  bool OpenDriverChannel();
  bool ConfigureDriverChannel();
  bool RegisterCallback();
  bool GoBusOn();
  bool CreateLoopEvents();
  bool Poll();
  void Acknowledge(const Event& request);
  bool MoveFrames();
  void Finish(bool online);

  // transmit.cpp
  int32_t PushTxFrame(const CanFrame& frame);
  int32_t FlushTxQueue();
  int32_t WriteToDriver(const CanFrame& frame);

  // receive.cpp
  int32_t PumpRx(int32_t handle);
  int32_t ReadFromDriver(CanFrame& frame);
  bool Accepts(const CanFrame& frame) const;
  int32_t PopRxFrame(FramePtr& frame);

  // parameters.cpp. All but EnabledFilter need parameterLock_.
  std::optional<PassFilter> EnabledFilter(size_t number) const;
  PassFilter FoldFilters() const;
  BusTiming Timing() const;
  int32_t ProgramBus(int32_t handle, const BusTiming& timing) const;
  void CanSetBusParameters(int32_t handle);
  void CanSetFilters(int32_t handle);
  int32_t SetLoopback(int32_t handle, uint32_t value);

  // Fixed at creation.
  Settings settings_;
  EventNames eventNames_{};

  // Written under parameterLock_. The worker reads the filters without it, a word at a time.
  std::array<std::atomic<uint32_t>, ISO11898_PARAM_COUNT> parameters_;
  std::atomic<int32_t> hardwareStatus_;
  FrameRing rxRing_;
  FrameRing txRing_;
  Lifecycle lifecycle_;
  Log log_;

  // The worker's. Others reach connection_ only while it cannot close: a write in its HostCall, a
  // disconnect until it has asked for the stop, and the callback until the driver channel closes.
  int32_t ulCanChannel_ = 0;  // Set by the connect before the worker starts.
  std::optional<Connection> connection_;
  FramePtr pendingTxFrame_;  // Turned away by the driver's full queue; older than all in txRing_.

  Lock parameterLock_;  // Makes storing a parameter and programming the driver one step.
  Lock driverLock_;     // Around fenRead, fenWrite and fenReadTimer.
};

}  // namespace iso11898
