// What tests do one way under Wine (wine/) and another under the sanitizers (native/).
#pragma once

#include <windows.h>

#include <string>

// Writes to a HKEY_LOCAL_MACHINE that is private to this process, and empty at its start.
void SetRegistryValue(const std::string& key, const std::string& name, DWORD type,
                      const std::string& bytes);

// Natively, makes the time jump for GetTickCount64 and for waits. Under Wine it does nothing.
void SkipTime(DWORD milliseconds);
