// Just the Win32 that the module and its tests use, so that they build natively with sanitizers.
#pragma once

#include <cstdint>
#include <mutex>

#define WINAPI
#define SRWLOCK_INIT \
  {}
#define CONDITION_VARIABLE_INIT \
  {}

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using ULONGLONG = uint64_t;
using LSTATUS = int32_t;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HKEY = struct OpenKey*;
using SRWLOCK = std::mutex;

// Not recursive: stricter than Windows, and all that the module needs.
struct CRITICAL_SECTION {
  std::mutex* mutex;
};

struct CONDITION_VARIABLE {
  pthread_cond_t condition = PTHREAD_COND_INITIALIZER;
};

struct SYSTEMTIME {
  WORD wHour, wMinute, wSecond, wMilliseconds;
};

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr DWORD INFINITE = ~0U;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = ~0U;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr DWORD KEY_QUERY_VALUE = 1;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr OpenKey* HKEY_LOCAL_MACHINE = nullptr;

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL signalled, const char* name);
HANDLE CreateMutexA(void* security, BOOL owned, const char* name);
HANDLE CreateThread(void* security, size_t stackSize, DWORD (*routine)(void*), void* argument,
                    DWORD flags, DWORD* id);
BOOL SetThreadPriority(HANDLE thread, int priority);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE event, DWORD timeoutMs);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* events, BOOL all, DWORD timeoutMs);

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
BOOL SleepConditionVariableCS(CONDITION_VARIABLE* variable, CRITICAL_SECTION* section,
                              DWORD timeoutMs);
void WakeConditionVariable(CONDITION_VARIABLE* variable);

void Sleep(DWORD milliseconds);
ULONGLONG GetTickCount64();
void GetLocalTime(SYSTEMTIME* time);
DWORD GetCurrentProcessId();
BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module);

LSTATUS RegOpenKeyExA(HKEY root, const char* name, DWORD options, DWORD access, HKEY* key);
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegCloseKey(HKEY key);
