// From the driver, through the pass filters and the receive ring, to the host's read.
#include <algorithm>
#include <mutex>
#include <utility>

#include "channel.h"
#include "fendra.h"

namespace iso11898 {
namespace {

void CopyToHost(const CanFrame& frame, Iso11898Message& message) {
  const auto length = static_cast<uint16_t>(frame.length);
  std::copy_n(frame.data.begin(), std::min<size_t>(length, frame.data.size()), message.data);
  message.dataLength = length;
  message.flags = 0;
  if ((frame.flags & fendra::kExtendedId) != 0) {
    message.flags |= ISO11898_FLAG_EXTENDED_ID;
  }
  if ((frame.flags & fendra::kTxEcho) != 0) {
    message.flags |= ISO11898_FLAG_ECHO;
  }
  message.canId = frame.id;
  message.timeStamp = frame.timeStamp;
}

}  // namespace

// Reads until it accepts one frame (ISO11898_OK), which is lost if the ring is full. Gives
// ISO11898_NO_FRAME if the driver, the memory or the connection runs out first.
int32_t CanChannel::PumpRx(int32_t handle) {
  // Allocated first, so that with no memory the frame stays in the driver.
  FramePtr frame = Allocate<CanFrame>(CanFrame{.driverHandle = handle});
  while (frame && ReadFromDriver(*frame) == fendra::kOk) {
    if (Accepts(*frame)) {
      rxRing_.Push(std::move(frame), [this](bool stored) {
        if (stored) {
          connection_->context.notify.Set();
        }
      });
      return ISO11898_OK;
    }
    if (lifecycle_.IsStopping()) {
      break;  // An endless run of unwanted frames must not hold up a disconnect.
    }
  }
  return ISO11898_NO_FRAME;
}

int32_t CanChannel::ReadFromDriver(CanFrame& frame) {
  const std::lock_guard guard(driverLock_);
  return fenRead(frame.driverHandle, &frame.id, frame.data.data(), &frame.length, &frame.flags,
                 &frame.timeStamp);
}

bool CanChannel::Accepts(const CanFrame& frame) const {
  if ((frame.flags & fendra::kErrorFrame) != 0) {
    return false;
  }
  if ((frame.flags & fendra::kTxEcho) != 0) {
    return true;
  }
  for (size_t number = 0; number < ISO11898_FILTER_COUNT; ++number) {
    const auto filter = EnabledFilter(number);
    if (filter && (frame.id & filter->mask) == filter->pattern) {
      return true;
    }
  }
  return false;
}

int32_t CanChannel::CanReadMsg(int32_t handle, int32_t mode, Iso11898Message* message) {
  const HostCall call(lifecycle_);
  if (call.CheckHandle(handle) != HostCall::kOwnHandle) {
    return ISO11898_INVALID_HANDLE;
  }
  if (mode == ISO11898_READ_CLOCK) {
    const std::lock_guard guard(driverLock_);
    message->timeStamp = fenReadTimer(handle);
    return ISO11898_OK;
  }
  FramePtr frame;
  const int32_t result = PopRxFrame(frame);
  if (result == ISO11898_OK) {
    CopyToHost(*frame, *message);
  }
  return result;
}

int32_t CanChannel::PopRxFrame(FramePtr& frame) {
  frame = rxRing_.Pop();
  return frame ? ISO11898_OK : ISO11898_NO_FRAME;
}

}  // namespace iso11898
