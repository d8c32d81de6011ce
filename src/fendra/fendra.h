// The part of the CAN driver library, fendra32.dll, that the module uses.
#pragma once

#include <cstdint>

namespace fendra {

// Statuses. Any other value is a failure.
constexpr int32_t kOk = 0;
constexpr int32_t kTxQueueFull = -13;

// Open flags.
constexpr uint32_t kOpenAcceptVirtual = 0x20;

// Message flags.
constexpr uint32_t kStandardId = 0x2;
constexpr uint32_t kExtendedId = 0x4;
constexpr uint32_t kErrorFrame = 0x20;
constexpr uint32_t kTxEcho = 0x40;

// Bit-rate codes.
constexpr int32_t kBitRate1M = -1;
constexpr int32_t kBitRate500K = -2;
constexpr int32_t kBitRate250K = -3;
constexpr int32_t kBitRate125K = -4;
constexpr int32_t kBitRate100K = -5;
constexpr int32_t kBitRate50K = -7;

// I/O-control codes. Each takes a 32-bit value.
constexpr uint32_t kIoCtlTimeStamps = 6;
constexpr uint32_t kIoCtlTxEcho = 7;

// A channel has one acceptance filter for each kind of identifier.
constexpr int32_t kStandardFilter = 0;
constexpr int32_t kExtendedFilter = 1;

// Notifications: the mask that asks for them all, and the one event code that we tell apart.
constexpr uint32_t kNotifyAll = 0x4F;
constexpr uint32_t kDeviceLost = 0x40;

// Runs on a thread of the library's own.
using Callback = void (*)(int32_t handle, void* context, uint32_t eventCode);

}  // namespace fendra

// A call with the handle of no open channel fails.
extern "C" {

void fenInitializeLibrary();

// Gives a handle, or a negative status. The handle of a closed channel may be given out again.
int32_t fenOpenChannel(int32_t channel, uint32_t openFlags);

// No notification follows its return.
int32_t fenClose(int32_t handle);

int32_t fenIoCtl(int32_t handle, uint32_t code, void* value, uint32_t size);
int32_t fenSetBusParams(int32_t handle, int32_t bitRateCode, uint32_t tseg1, uint32_t tseg2,
                        uint32_t sjw, uint32_t samples, uint32_t reserved);
int32_t fenSetAcceptanceFilter(int32_t handle, uint32_t code, uint32_t mask, int32_t filter);
int32_t vqSetNotifyCallback(int32_t handle, fendra::Callback callback, void* context,
                            uint32_t mask);
int32_t fenBusOn(int32_t handle);

// Fails when there is no frame. `data` has room for 8 bytes.
int32_t fenRead(int32_t handle, uint32_t* id, void* data, uint32_t* length, uint32_t* flags,
                uint32_t* timeStamp);
int32_t fenWrite(int32_t handle, uint32_t id, const void* data, uint32_t length, uint32_t flags);
int32_t fenWriteSync(int32_t handle, uint32_t timeoutMs);
uint32_t fenReadTimer(int32_t handle);
}
