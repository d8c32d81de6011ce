#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

#include "heap.h"
#include "iso11898.h"
#include "win32.h"

namespace iso11898 {

struct CanFrame {
  int32_t driverHandle = 0;
  uint32_t id = 0;
  uint32_t length = 0;  // The data length code. In a received frame it can be above 8.
  std::array<uint8_t, ISO11898_MAX_DATA_LENGTH> data{};
  uint32_t flags = 0;  // The driver's message flags, not the host's.
  uint32_t timeStamp = 0;
};

using FramePtr = HeapPtr<CanFrame>;

// A queue of frames between threads. A null slot is free, so the slot at an index tells full from
// empty and every slot can be used.
class FrameRing {
 public:
  // Stores the frame, or frees it if the ring is full, and gives true if it was stored. `report` is
  // told the same before any other thread can see the ring again.
  bool Push(FramePtr frame, auto report) {
    const std::lock_guard guard(lock_);
    const bool stored = slots_[writeIndex_] == nullptr;
    if (stored) {
      slots_[Advance(writeIndex_)] = std::move(frame);
    }
    report(stored);
    return stored;
  }

  // Takes the oldest frame; null if there is none.
  FramePtr Pop() {
    const std::lock_guard guard(lock_);
    return slots_[readIndex_] ? std::move(slots_[Advance(readIndex_)]) : nullptr;
  }

  void Clear() {
    const std::lock_guard guard(lock_);
    for (FramePtr& slot : slots_) {
      slot.reset();
    }
    writeIndex_ = 0;
    readIndex_ = 0;
  }

 private:
  // Steps the index on, and gives the slot that it was at.
  static uint32_t Advance(uint32_t& index) {
    return std::exchange(index, (index + 1) % ISO11898_QUEUE_LENGTH);
  }

  std::array<FramePtr, ISO11898_QUEUE_LENGTH> slots_;
  uint32_t writeIndex_ = 0;
  uint32_t readIndex_ = 0;
  Lock lock_;
};

}  // namespace iso11898
