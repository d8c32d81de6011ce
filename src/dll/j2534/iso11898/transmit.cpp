// From the host's write, through the transmit ring, to the driver.
#include <algorithm>
#include <mutex>
#include <utility>

#include "channel.h"
#include "fendra.h"

namespace iso11898 {

int32_t CanChannel::CanWriteMsg(int32_t handle, const Iso11898Message* message) {
  const HostCall call(lifecycle_);
  if (call.CheckHandle(handle) != HostCall::kOwnHandle) {
    return ISO11898_INVALID_HANDLE;
  }
  const bool extended = (message->flags & ISO11898_FLAG_EXTENDED_ID) != 0;
  CanFrame frame{.driverHandle = handle,
                 .id = message->canId,
                 .length = message->dataLength,
                 .flags = extended ? fendra::kExtendedId : fendra::kStandardId};
  if (frame.length > frame.data.size()) {
    return ISO11898_OUT_OF_RANGE;
  }
  std::copy_n(message->data, frame.length, frame.data.begin());

  const int32_t result = PushTxFrame(frame);
  connection_->write.Set();
  return result;
}

int32_t CanChannel::PushTxFrame(const CanFrame& frame) {
  const auto logIfFull = [this](bool stored) {
    if (!stored) {
      log_.LogPrintf("Buffer full");
    }
  };
  FramePtr copy = Allocate<CanFrame>(frame);
  return copy && txRing_.Push(std::move(copy), logIfFull) ? ISO11898_OK : ISO11898_QUEUE_FULL;
}

// Hands frames to the driver until no more can go (ISO11898_NO_FRAME) or it refuses one, which is
// discarded (ISO11898_DRIVER_REFUSED).
int32_t CanChannel::FlushTxQueue() {
  while (FramePtr frame = pendingTxFrame_ ? std::move(pendingTxFrame_) : txRing_.Pop()) {
    const int32_t status = WriteToDriver(*frame);
    if (status == fendra::kTxQueueFull) {
      log_.LogPrintf("TX_QUEUE_FULL, pending Tx message with id: %x", frame->id);
      pendingTxFrame_ = std::move(frame);
      break;
    }
    if (status != fendra::kOk) {
      return ISO11898_DRIVER_REFUSED;
    }
  }
  return ISO11898_NO_FRAME;
}

int32_t CanChannel::WriteToDriver(const CanFrame& frame) {
  const std::lock_guard guard(driverLock_);
  return fenWrite(frame.driverHandle, frame.id, frame.data.data(), frame.length, frame.flags);
}

}  // namespace iso11898
