#include "module.h"

#include <windows.h>

#include <stdexcept>
#include <string>

Module LoadModule() {
  const HMODULE dll = LoadLibraryA("vqj2534c.dll");
  const auto bind = [dll]<typename Function>(Function*& function, const std::string& name) {
    const FARPROC address = dll ? GetProcAddress(dll, name.c_str()) : nullptr;
    if (!address) {
      throw std::runtime_error("cannot load " + name + " from vqj2534c.dll");
    }
    function = reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
  };
  Module exports{};
  bind(exports.Connect, "ISO11898_Connect");
  bind(exports.Disconnect, "ISO11898_Disconnect");
  bind(exports.GetHardwareStatus, "ISO11898_GetHardwareStatus");
  bind(exports.Ioctl, "ISO11898_Ioctl");
  bind(exports.Read, "ISO11898_Read");
  bind(exports.Write, "ISO11898_Write");
  return exports;
}
