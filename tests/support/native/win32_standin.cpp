// A handle is a heap block of its own, so the sanitizers see any use of a closed one. Waits poll
// and counters are relaxed: a lock here would order the module's threads, and so hide its races.
#include "win32_standin.h"

#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "platform.h"

using namespace std::chrono_literals;

struct OpenKey {
  const std::map<std::string, std::string>& values;
};

namespace {

constexpr LSTATUS kRegistryError = 2;

class Counter {
 public:
  void Add(int amount) { value_.fetch_add(amount, std::memory_order_relaxed); }
  int Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> value_ = 0;
};

enum class Kind { kEvent, kMutex, kThread };

struct Object {
  explicit Object(Kind ofKind) : kind(ofKind) {}
  const Kind kind;
  std::atomic<bool> signalled = false;
};

using Handle = std::shared_ptr<Object>;

Counter heapBlocks, handles, threads, registryKeys, skippedMs;
std::atomic<const win32_standin::FaultHook*> faultHook = nullptr;
thread_local bool isWorker = false;

std::mutex namesMutex;
std::map<std::string, std::weak_ptr<Object>> names;

// By key and value name. Tests write it only while nothing reads it.
std::map<std::string, std::map<std::string, std::string>> registry;

bool Fails(const char* function) {
  const auto* hook = faultHook.load();
  return hook && (*hook)(std::string(function) + (isWorker ? " in worker" : ""));
}

HANDLE NewHandle(const Handle& object) {
  handles.Add(1);
  return new Handle(object);
}

Object& Resolve(HANDLE handle, Kind kind) {
  Object& object = **static_cast<Handle*>(handle);
  assert(object.kind == kind);
  return object;
}

HANDLE CreateNamed(Kind kind, const char* name) {
  const std::lock_guard guard(namesMutex);
  Handle object = names[name].lock();
  if (!object) {
    names[name] = object = std::make_shared<Object>(kind);
  }
  return object->kind == kind ? NewHandle(object) : nullptr;
}

std::chrono::steady_clock::duration Now() {
  return std::chrono::steady_clock::now().time_since_epoch() + skippedMs.Value() * 1ms;
}

DWORD WaitForAny(DWORD count, const HANDLE* events, DWORD timeoutMs) {
  const auto deadline = Now() + timeoutMs * 1ms;
  for (;; std::this_thread::sleep_for(1ms)) {
    for (DWORD index = 0; index < count; ++index) {
      if (Resolve(events[index], Kind::kEvent)
              .signalled.exchange(false, std::memory_order_acquire)) {
        return WAIT_OBJECT_0 + index;
      }
    }
    if (Now() >= deadline) {
      return WAIT_TIMEOUT;
    }
  }
}

}  // namespace

void win32_standin::SetFaultHook(const FaultHook* hook) {
  faultHook = hook;
}

win32_standin::Resources win32_standin::HeldResources() {
  return {heapBlocks.Value(), handles.Value(), threads.Value(), registryKeys.Value()};
}

void SetRegistryValue(const std::string& key, const std::string& name, DWORD /*type*/,
                      const std::string& bytes) {
  registry[key][name] = bytes;
}

void SkipTime(DWORD milliseconds) {
  skippedMs.Add(static_cast<int>(milliseconds));
}

// The linker sends the module's calls of malloc and free here.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" void* __wrap_malloc(size_t size) {
  if (Fails("malloc")) {
    return nullptr;
  }
  heapBlocks.Add(1);
  return std::malloc(size);
}

extern "C" void __wrap_free(void* block) {
  heapBlocks.Add(-1);
  std::free(block);
}
// NOLINTEND(bugprone-reserved-identifier)

HANDLE CreateEventA(void* /*security*/, BOOL manualReset, BOOL signalled, const char* name) {
  assert(!manualReset && !signalled);
  return Fails(__func__) ? nullptr : CreateNamed(Kind::kEvent, name);
}

HANDLE CreateMutexA(void* /*security*/, BOOL /*owned*/, const char* name) {
  return CreateNamed(Kind::kMutex, name);
}

HANDLE CreateThread(void* /*security*/, size_t /*stackSize*/, DWORD (*routine)(void*),
                    void* argument, DWORD /*flags*/, DWORD* /*id*/) {
  if (Fails(__func__)) {
    return nullptr;
  }
  threads.Add(1);
  std::thread([routine, argument] {
    isWorker = true;
    routine(argument);
    threads.Add(-1);
  }).detach();
  return NewHandle(std::make_shared<Object>(Kind::kThread));
}

BOOL SetThreadPriority(HANDLE thread, int /*priority*/) {
  Resolve(thread, Kind::kThread);
  return !Fails(__func__);
}

BOOL SetEvent(HANDLE event) {
  Resolve(event, Kind::kEvent).signalled.store(true, std::memory_order_release);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  Resolve(event, Kind::kEvent).signalled.store(false, std::memory_order_relaxed);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  delete static_cast<Handle*>(handle);
  handles.Add(-1);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE event, DWORD timeoutMs) {
  return Fails(__func__) ? WAIT_FAILED : WaitForAny(1, &event, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL all, DWORD timeoutMs) {
  assert(!all);
  return Fails(__func__) ? WAIT_FAILED : WaitForAny(count, events, timeoutMs);
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  section->mutex = new std::mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  delete section->mutex;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  section->mutex->lock();
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  section->mutex->unlock();
}

void AcquireSRWLockExclusive(SRWLOCK* lock) {
  lock->lock();
}

void ReleaseSRWLockExclusive(SRWLOCK* lock) {
  lock->unlock();
}

BOOL SleepConditionVariableCS(CONDITION_VARIABLE* variable, CRITICAL_SECTION* section,
                              DWORD timeoutMs) {
  assert(timeoutMs == INFINITE);
  return pthread_cond_wait(&variable->condition, section->mutex->native_handle()) == 0;
}

void WakeConditionVariable(CONDITION_VARIABLE* variable) {
  pthread_cond_signal(&variable->condition);
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(milliseconds * 1ms);
}

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(Now() / 1ms);
}

// A fixed time, which needs every leading zero.
void GetLocalTime(SYSTEMTIME* time) {
  *time = {9, 5, 3, 7};
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(getpid());
}

BOOL GetModuleHandleExA(DWORD /*flags*/, const char* /*address*/, HMODULE* /*module*/) {
  return !Fails(__func__);
}

LSTATUS RegOpenKeyExA(HKEY /*root*/, const char* name, DWORD /*options*/, DWORD /*access*/,
                      HKEY* key) {
  if (Fails(__func__) || !registry.contains(name)) {
    return kRegistryError;
  }
  registryKeys.Add(1);
  *key = new OpenKey{registry.at(name)};
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* /*reserved*/, DWORD* /*type*/,
                         BYTE* data, DWORD* size) {
  const auto value = key->values.find(name);
  if (Fails(__func__) || value == key->values.end() || value->second.size() > *size) {
    return kRegistryError;
  }
  std::ranges::copy(value->second, data);
  *size = static_cast<DWORD>(value->second.size());
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  delete key;
  registryKeys.Add(-1);
  return ERROR_SUCCESS;
}
