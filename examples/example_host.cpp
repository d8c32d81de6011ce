// A small host. It connects two device indices to driver channels that share a bus, sends three
// frames from one, and prints those that pass the other's filter.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "iso11898.h"

namespace {

constexpr uint32_t kSender = 0;
constexpr uint32_t kReceiver = 1;
constexpr uint32_t kBitRate = 500000;
constexpr DWORD kTimeoutMs = 5000;

void CheckWin32(bool succeeded, const std::string& what) {
  if (!succeeded) {
    throw std::runtime_error(what + " failed");
  }
}

void Check(int32_t result, const std::string& what) {
  if (result != ISO11898_OK) {
    throw std::runtime_error(what + " gave " + std::to_string(result));
  }
}

// The module's exports.
struct Can {
  decltype(&ISO11898_Connect) Connect;
  decltype(&ISO11898_Disconnect) Disconnect;
  decltype(&ISO11898_GetHardwareStatus) GetHardwareStatus;
  decltype(&ISO11898_Ioctl) Ioctl;
  decltype(&ISO11898_Read) Read;
  decltype(&ISO11898_Write) Write;
};

template <typename Function>
void Import(HMODULE dll, const std::string& name, Function*& function) {
  const FARPROC address = GetProcAddress(dll, name.c_str());
  CheckWin32(address != nullptr, "finding " + name);
  function = reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
}

// The folder of the program or DLL that holds this code, with its last backslash.
std::string OwnFolder() {
  HMODULE self = nullptr;
  CheckWin32(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<const char*>(&OwnFolder), &self) != FALSE,
             "finding the host's module");
  std::string path(MAX_PATH, '\0');
  const DWORD length = GetModuleFileNameA(self, path.data(), MAX_PATH);
  CheckWin32(length > 0 && length < MAX_PATH, "finding the host's folder");
  return path.substr(0, path.rfind('\\') + 1);
}

// Windows does not search the folder of a host that is a DLL: the full path finds the module there,
// and the flag its fendra32.dll. Once used, the module stays loaded until the process ends.
Can Load() {
  const std::string path = OwnFolder() + "vqj2534c.dll";
  const HMODULE dll = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  CheckWin32(dll != nullptr, "loading vqj2534c.dll or its fendra32.dll");
  Can can{};
  Import(dll, "ISO11898_Connect", can.Connect);
  Import(dll, "ISO11898_Disconnect", can.Disconnect);
  Import(dll, "ISO11898_GetHardwareStatus", can.GetHardwareStatus);
  Import(dll, "ISO11898_Ioctl", can.Ioctl);
  Import(dll, "ISO11898_Read", can.Read);
  Import(dll, "ISO11898_Write", can.Write);
  return can;
}

int32_t Connect(const Can& can, uint32_t deviceIndex, int32_t driverChannel) {
  int32_t handle = ISO11898_NO_HANDLE;
  Check(can.Ioctl(deviceIndex, 0, ISO11898_PARAM_BIT_RATE, kBitRate), "setting the bit rate");
  Check(can.Connect(deviceIndex, driverChannel, &handle), "connecting");
  Check(can.GetHardwareStatus(handle), "asking for the hardware status");
  std::printf("index %u is on channel %d at %u bit/s\n", deviceIndex, driverChannel, kBitRate);
  return handle;
}

// After the connect, and the enable last: that is the write that programs the driver.
void SetPassFilter(const Can& can, uint32_t deviceIndex, uint32_t mask, uint32_t pattern) {
  Check(can.Ioctl(deviceIndex, 0, ISO11898_PARAM_FILTER_MASK, mask), "setting the mask");
  Check(can.Ioctl(deviceIndex, 0, ISO11898_PARAM_FILTER_PATTERN, pattern), "setting the pattern");
  Check(can.Ioctl(deviceIndex, 0, ISO11898_PARAM_FILTER_ENABLE, 1), "enabling the filter");
  std::printf("index %u passes pattern %03x under mask %03x\n", deviceIndex, pattern, mask);
}

void Send(const Can& can, int32_t handle, uint32_t id, std::vector<uint8_t> data) {
  const Iso11898Message message{id, 0, 0, static_cast<uint16_t>(data.size()), data.data()};
  Check(can.Write(handle, &message), "writing");
  std::printf("sent      id %03x\n", id);
}

// Prints the next frame, and gives its identifier. The event is only a hint: one signal can stand
// for many frames or for none, so always read first and wait second.
uint32_t Receive(const Can& can, int32_t handle, HANDLE notify) {
  std::array<uint8_t, ISO11898_MAX_DATA_LENGTH> data{};
  Iso11898Message message{0, 0, 0, 0, data.data()};
  int32_t result = ISO11898_NO_FRAME;
  while ((result = can.Read(handle, ISO11898_READ_FRAME, &message)) == ISO11898_NO_FRAME) {
    CheckWin32(WaitForSingleObject(notify, kTimeoutMs) == WAIT_OBJECT_0, "waiting for a frame");
  }
  Check(result, "reading");

  std::printf("received  id %03x  time %u  length %u ", message.canId, message.timeStamp,
              message.dataLength);
  for (size_t index = 0; index < message.dataLength && index < data.size(); ++index) {
    std::printf(" %02x", data[index]);
  }
  std::printf("\n");
  return message.canId;
}

HANDLE OpenNotifyEvent() {
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "VelquorJ2534Event_%lx", GetCurrentProcessId());
  const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, name.data());
  CheckWin32(event != nullptr, "opening the notify event");
  return event;
}

void Run() {
  const Can can = Load();
  const HANDLE notify = OpenNotifyEvent();
  const int32_t sender = Connect(can, kSender, 0);
  const int32_t receiver = Connect(can, kReceiver, 1);
  SetPassFilter(can, kReceiver, 0x7f0, 0x7e0);

  Send(can, sender, 0x7e0, {0x02, 0x01, 0x0c});
  Send(can, sender, 0x123, {0xff});  // Filtered out.
  Send(can, sender, 0x7e8, {0x04, 0x41, 0x0c, 0x1a, 0xf8});
  for (const uint32_t expected : {0x7e0U, 0x7e8U}) {
    if (Receive(can, receiver, notify) != expected) {
      throw std::runtime_error("an unexpected frame arrived");
    }
  }

  Check(can.Disconnect(sender), "disconnecting the sender");
  Check(can.Disconnect(receiver), "disconnecting the receiver");
  CheckWin32(CloseHandle(notify) != FALSE, "closing the notify event");
  std::printf("disconnected\n");
}

}  // namespace

int main() try {
  Run();
  return EXIT_SUCCESS;
} catch (const std::exception& error) {
  std::fprintf(stderr, "error: %s\n", error.what());
  return EXIT_FAILURE;
}
