// The module's face to the host: each export finds a channel and calls one of its operations.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "channel.h"
#include "heap.h"
#include "iso11898.h"
#include "win32.h"

namespace iso11898 {
namespace {

constexpr int32_t kFreeSlot = -1;

// Guards both tables. Never held while a channel operation runs.
constinit StaticLock tableLock;

// By device index. A channel, once there, stays until the process ends.
constinit std::array<CanChannel*, ISO11898_DEVICE_COUNT> ChannelTable{};

// By device index: the driver handle of the running connection.
constinit auto HandleTable = [] {
  std::array<int32_t, ISO11898_DEVICE_COUNT> table{};
  table.fill(kFreeSlot);
  return table;
}();

// Keeps FreeLibrary from unloading the channels, and the code under their threads. It can take the
// loader lock, so the caller must hold no lock of ours.
bool PinModule() {
  static constinit std::atomic<bool> pinned = false;
  HMODULE self = nullptr;
  if (!pinned &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<const char*>(&pinned), &self)) {
    pinned = true;
  }
  return pinned;
}

// Runs `operation` on the channel of a device index, which is created at its first use.
int32_t WithDevice(uint32_t deviceIndex, auto operation) {
  if (deviceIndex >= ChannelTable.size()) {
    return ISO11898_OUT_OF_RANGE;
  }
  if (!PinModule()) {
    return ISO11898_FAILED;
  }
  CanChannel* channel = nullptr;
  {
    const std::lock_guard guard(tableLock);
    if (ChannelTable[deviceIndex] == nullptr) {
      ChannelTable[deviceIndex] = Allocate<CanChannel>(static_cast<int32_t>(deviceIndex)).release();
    }
    channel = ChannelTable[deviceIndex];
  }
  return channel ? operation(*channel) : ISO11898_FAILED;
}

enum class Slot { kKeep, kFree };

// The channel whose running connection has the handle, or null.
CanChannel* FindChannel(int32_t handle, Slot then = Slot::kKeep) {
  const std::lock_guard guard(tableLock);
  const auto slot = std::ranges::find(HandleTable, handle);
  if (handle == kFreeSlot || slot == HandleTable.end()) {
    return nullptr;
  }
  if (then == Slot::kFree) {
    *slot = kFreeSlot;
  }
  return ChannelTable[static_cast<size_t>(slot - HandleTable.begin())];
}

}  // namespace
}  // namespace iso11898

using namespace iso11898;

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, void* /*reserved*/) {
  return TRUE;
}

int32_t ISO11898_Connect(uint32_t deviceIndex, int32_t driverChannel, int32_t* handle) {
  return WithDevice(deviceIndex, [&](CanChannel& channel) {
    // Not the host's variable: what goes into the table decides which bus a frame is sent to.
    int32_t reported = ISO11898_NO_HANDLE;
    const int32_t result = channel.CanConnect(driverChannel, &reported);
    if (result == ISO11898_OK) {
      const std::lock_guard guard(tableLock);
      HandleTable[deviceIndex] = reported;
    }
    *handle = reported;
    return result;
  });
}

int32_t ISO11898_Disconnect(int32_t handle) {
  // The slot goes first: once the driver has closed the handle, it may give it to another index.
  CanChannel* channel = FindChannel(handle, Slot::kFree);
  return channel ? channel->CanDisconnect(handle) : ISO11898_INVALID_HANDLE;
}

int32_t ISO11898_GetHardwareStatus(int32_t handle) {
  const CanChannel* channel = FindChannel(handle);
  return channel ? channel->CanGetHardwareStatus(handle) : ISO11898_INVALID_HANDLE;
}

int32_t ISO11898_Ioctl(uint32_t deviceIndex, int32_t ignored, int32_t parameter, uint32_t value) {
  return WithDevice(deviceIndex, [&](CanChannel& channel) {
    return channel.CanIOCTL(ignored, parameter, value);
  });
}

int32_t ISO11898_Read(int32_t handle, int32_t mode, Iso11898Message* message) {
  CanChannel* channel = FindChannel(handle);
  return channel ? channel->CanReadMsg(handle, mode, message) : ISO11898_INVALID_HANDLE;
}

int32_t ISO11898_Write(int32_t handle, const Iso11898Message* message) {
  CanChannel* channel = FindChannel(handle);
  return channel ? channel->CanWriteMsg(handle, message) : ISO11898_INVALID_HANDLE;
}
