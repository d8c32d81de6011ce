// Owners of Win32 resources. Each releases what it holds when it goes out of scope.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace iso11898 {

template <auto release>
struct Releaser {
  void operator()(auto* resource) const { release(resource); }
};

// Owns a resource that is named by a `Pointer` and given back with `release`.
template <typename Pointer, auto release>
using Owner = std::unique_ptr<std::remove_pointer_t<Pointer>, Releaser<release>>;

using KernelHandle = Owner<HANDLE, CloseHandle>;
using RegistryKey = Owner<HKEY, RegCloseKey>;

// A named auto-reset event.
class Event {
 public:
  // Creates the event, not signalled, or opens the one of that name in whatever state it is.
  bool Create(const char* name) {
    handle_.reset(CreateEventA(nullptr, FALSE, FALSE, name));
    return Exists();
  }

  bool Exists() const { return handle_ != nullptr; }
  HANDLE Handle() const { return handle_.get(); }
  void Set() const { SetEvent(Handle()); }
  void Reset() const { ResetEvent(Handle()); }

 private:
  KernelHandle handle_;
};

// A critical section, for use with std::lock_guard.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&section_); }
  ~Lock() { DeleteCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

  // Gives up the lock, which the caller holds, until `condition` is woken.
  void SleepOn(CONDITION_VARIABLE& condition) {
    SleepConditionVariableCS(&condition, &section_, INFINITE);
  }

 private:
  CRITICAL_SECTION section_{};
};

// A lock that needs no start-up code, for use with std::lock_guard.
class StaticLock {
 public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

}  // namespace iso11898
