#pragma once

#include <cstdint>

#include "fendra.h"
#include "win32.h"

namespace iso11898 {

class CanChannel;

// Owns an open channel of the driver.
class DriverChannel {
 public:
  DriverChannel() = default;
  ~DriverChannel() {
    if (IsOpen()) {
      fenClose(handle_);
    }
  }
  DriverChannel(const DriverChannel&) = delete;
  DriverChannel& operator=(const DriverChannel&) = delete;

  bool Open(int32_t number, uint32_t openFlags) {
    handle_ = fenOpenChannel(number, openFlags);
    return IsOpen();
  }

  int32_t Handle() const { return handle_; }

 private:
  bool IsOpen() const { return handle_ >= 0; }

  int32_t handle_ = -1;
};

// What the driver hands back with each notification.
struct CallbackContext {
  Event notify;
  CanChannel* channel = nullptr;
};

// All that a worker opens. The members close from last to first, so the context outlives the driver
// channel, which can notify until it is closed.
struct Connection {
  CallbackContext context;
  DriverChannel driver;
  Event acknowledge;
  Event offline;
  Event online;
  Event stopRequest;
  Event write;
};

}  // namespace iso11898
