#include "platform.h"

#include <stdexcept>

namespace {

void Check(LSTATUS status) {
  if (status != ERROR_SUCCESS) {
    throw std::runtime_error("registry error " + std::to_string(status));
  }
}

HKEY CreateKey(HKEY root, const std::string& name) {
  HKEY key = nullptr;
  Check(RegCreateKeyExA(root, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr));
  return key;
}

const HKEY privateMachineKey = [] {
  const HKEY key =
      CreateKey(HKEY_CURRENT_USER, "vqj2534c-test-" + std::to_string(GetCurrentProcessId()));
  Check(RegDeleteTreeA(key, nullptr));  // Process ids are used again.
  Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, key));
  return key;
}();

}  // namespace

void SetRegistryValue(const std::string& key, const std::string& name, DWORD type,
                      const std::string& bytes) {
  const HKEY opened = CreateKey(privateMachineKey, key);
  Check(RegSetValueExA(opened, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size())));
  RegCloseKey(opened);
}

void SkipTime(DWORD /*milliseconds*/) {}
