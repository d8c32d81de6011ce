// Connect and disconnect, and the worker thread that lives between them.
#include <array>
#include <mutex>

#include "channel.h"
#include "fendra.h"

namespace iso11898 {
namespace {

constexpr DWORD kPauseAfterConnectMs = 50;
constexpr DWORD kIdlePollMs = 1;

// Runs on the driver's thread.
void NotifyCallback(int32_t /*handle*/, void* context, uint32_t eventCode) {
  const auto& [notify, channel] = *static_cast<const CallbackContext*>(context);
  if (eventCode == fendra::kDeviceLost) {
    channel->CanSetHardwareStatus(ISO11898_HARDWARE_ABSENT);
  } else {
    notify.Set();
  }
}

}  // namespace

// The host's side.

int32_t CanChannel::CanConnect(int32_t ulCanChannel, int32_t* driverHandle) {
  log_.LogPrintf("channel %d this address: %x", ulCanChannel,
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  const Outcome outcome = StartWorker(ulCanChannel);
  log_.LogPrintf("ulCanChannel: %d, a_enumChannelMap: %d", ulCanChannel, outcome.driverHandle);
  *driverHandle = outcome.driverHandle;
  Sleep(kPauseAfterConnectMs);
  return outcome.result;
}

Outcome CanChannel::StartWorker(int32_t ulCanChannel) {
  Handshake startResult;
  if (!startResult.event.Create(eventNames_.startResult.data())) {
    return {};
  }
  if (lifecycle_.BeginStart(startResult)) {
    ulCanChannel_ = ulCanChannel;
    // Nobody waits on the thread: it needs the loader lock to exit, and a host may hold that.
    const KernelHandle thread(CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr));
    if (!thread) {
      lifecycle_.End();
      startResult.event.Reset();
      return {};
    }
    SetThreadPriority(thread.get(), THREAD_PRIORITY_ABOVE_NORMAL);
  } else {
    LogPortOpen(ulCanChannel);  // A refused start reads like any other in the log.
  }

  const std::optional<Outcome> answer = lifecycle_.Await(startResult);
  if (!answer) {
    return {};
  }
  log_.LogPrintf("StartResult event received");
  return *answer;
}

int32_t CanChannel::CanDisconnect(int32_t handle) {
  if (HostCall(lifecycle_).CheckHandle(handle) != HostCall::kOwnHandle) {
    return ISO11898_INVALID_HANDLE;
  }
  lifecycle_.WithdrawDriverHandle();
  Handshake stopDone;
  stopDone.event.Create(eventNames_.stopDone.data());  // Await polls if this fails.
  log_.LogPrintf("Send disconnect event");
  lifecycle_.BeginStop(stopDone, connection_->stopRequest);
  if (!lifecycle_.Await(stopDone)) {
    return ISO11898_FAILED;
  }
  log_.LogPrintf("Performed event received");
  return ISO11898_OK;
}

// The worker's side.

DWORD WINAPI CanChannel::ThreadEntry(void* channel) {
  static_cast<CanChannel*>(channel)->PortThread();
  return 0;
}

void CanChannel::PortThread() {
  LogPortOpen(ulCanChannel_);
  if (Start()) {
    const bool online = Poll();
    Finish(online);
    log_.LogPrintf("Port %i closed", ulCanChannel_);
    log_.LogPrintf("Send Performed event");
  } else {
    Finish(false);
  }
  lifecycle_.End();
}

void CanChannel::LogPortOpen(int32_t ulCanChannel) {
  log_.LogPrintf("Port %i open", ulCanChannel);
}

// The driver can hang in any step. Once the host has been told that the connect failed, the worker
// keeps off its bus.
bool CanChannel::Start() {
  connection_.emplace();
  for (const auto step :
       {&CanChannel::OpenDriverChannel, &CanChannel::ConfigureDriverChannel,
        &CanChannel::RegisterCallback, &CanChannel::GoBusOn, &CanChannel::CreateLoopEvents}) {
    if (lifecycle_.IsStopping() || !(this->*step)()) {
      return false;
    }
  }
  return lifecycle_.Publish();
}

bool CanChannel::OpenDriverChannel() {
  fenInitializeLibrary();
  log_.LogPrintf("ulCanChannel: %d", ulCanChannel_);
  if (!connection_->driver.Open(ulCanChannel_, settings_.openFlags)) {
    log_.LogPrintf("fenOpenChannel failed");
    return false;
  }
  lifecycle_.ShareDriverHandle(connection_->driver.Handle());
  return true;
}

bool CanChannel::ConfigureDriverChannel() {
  const int32_t handle = connection_->driver.Handle();
  uint32_t timeStampSetting = 1;
  fenIoCtl(handle, fendra::kIoCtlTimeStamps, &timeStampSetting, sizeof timeStampSetting);

  const std::lock_guard guard(parameterLock_);
  if (lifecycle_.IsStopping()) {
    return false;  // The call above, or a parameter write that held the lock, hung.
  }
  if (ProgramBus(handle, Timing()) != fendra::kOk) {
    log_.LogPrintf("fenSetBusParams failed");
    return false;
  }
  return true;
}

bool CanChannel::RegisterCallback() {
  CallbackContext& context = connection_->context;
  context.channel = this;
  if (!context.notify.Create(eventNames_.notify.data())) {
    return false;
  }
  // First, so that it cannot overwrite a loss that the driver reports straight away.
  hardwareStatus_ = ISO11898_HARDWARE_PRESENT;
  const int32_t status = vqSetNotifyCallback(connection_->driver.Handle(), NotifyCallback, &context,
                                             fendra::kNotifyAll);
  if (status != fendra::kOk) {
    log_.LogPrintf("vqSetNotifyCallback failed, stat=%d", status);  // Polling does without it.
  }
  return true;
}

bool CanChannel::GoBusOn() {
  const int32_t handle = connection_->driver.Handle();
  if (const int32_t status = fenBusOn(handle); status != fendra::kOk) {
    log_.LogPrintf("fenBusOn failed, stat=%d", status);
    return false;
  }
  log_.LogPrintf("Handle %x", handle);
  return true;
}

bool CanChannel::CreateLoopEvents() {
  return connection_->write.Create(eventNames_.write.data()) &&
         connection_->stopRequest.Create(eventNames_.stopRequest.data()) &&
         connection_->online.Create(eventNames_.online.data()) &&
         connection_->offline.Create(eventNames_.offline.data()) &&
         connection_->acknowledge.Create(eventNames_.acknowledge.data());
}

// Serves one event and moves frames, again and again until the disconnect. Gives true if the
// connection was online then.
bool CanChannel::Poll() {
  const Connection& events = *connection_;
  enum : DWORD { kWrite = WAIT_OBJECT_0, kStopRequest, kOnline, kOffline, kEventCount };
  const std::array<HANDLE, kEventCount> waitList{events.write.Handle(), events.stopRequest.Handle(),
                                                 events.online.Handle(), events.offline.Handle()};
  bool online = true;
  bool busy = false;
  for (;;) {
    switch (WaitForMultipleObjects(kEventCount, waitList.data(), FALSE, busy ? 0 : kIdlePollMs)) {
      case kWrite:
        if (online) {
          FlushTxQueue();
        }
        events.write.Reset();
        break;
      case kOnline:
        log_.LogPrintf("Online event received");
        Acknowledge(events.online);
        online = true;
        break;
      case kOffline:
        log_.LogPrintf("Offline event received");
        Acknowledge(events.offline);
        online = false;
        break;
      case kStopRequest:
      default:
        // The lifecycle decides: a stray signal stops nothing, and failing waits hide no stop.
        if (lifecycle_.IsStopping()) {
          log_.LogPrintf("Disconnect event received");
          events.stopRequest.Reset();
          // A host may keep these open, and what it asked of this connection is not for the next.
          events.online.Reset();
          events.offline.Reset();
          return online;
        }
    }
    busy = online && MoveFrames();
  }
}

void CanChannel::Acknowledge(const Event& request) {
  request.Reset();
  connection_->acknowledge.Set();
}

// Gives true if more work may be waiting.
bool CanChannel::MoveFrames() {
  const int32_t pumped = PumpRx(connection_->driver.Handle());
  const int32_t flushed = FlushTxQueue();
  return pumped != ISO11898_NO_FRAME || flushed != ISO11898_NO_FRAME;
}

void CanChannel::Finish(bool online) {
  lifecycle_.DrainHostCalls();
  // Every write that was accepted is in the ring by now. One refusal must not cost the rest.
  while (online && FlushTxQueue() == ISO11898_DRIVER_REFUSED) {
  }
  rxRing_.Clear();
  txRing_.Clear();
  pendingTxFrame_.reset();
  connection_.reset();
}

}  // namespace iso11898
