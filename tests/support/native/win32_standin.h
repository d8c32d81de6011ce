// Controls of the Win32 stand-in.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace win32_standin {

// Is asked before each Win32 call that can fail, and before each of the module's allocations; true
// makes it fail. It is given the function's name, followed by " in worker" on a worker thread.
using FaultHook = std::function<bool(const std::string& call)>;

// Null for none. The hook must outlive every thread that may ask it.
void SetFaultHook(const FaultHook* hook);

// What has been taken and not given back.
struct Resources {
  int heapBlocks;  // The module's only.
  int handles;
  int threads;
  int registryKeys;

  bool operator==(const Resources&) const = default;
  friend void PrintTo(const Resources& held, std::ostream* out) {
    *out << held.heapBlocks << " heap blocks, " << held.handles << " handles, " << held.threads
         << " threads, " << held.registryKeys << " registry keys";
  }
};

Resources HeldResources();

}  // namespace win32_standin
