#include "settings.h"

#include <cstdio>
#include <optional>

#include "fendra.h"
#include "win32.h"

namespace iso11898 {
namespace {

constexpr const char* kSettingsKey = R"(Software\PassThruSupport.04.04\Velquor CAN)";
constexpr const char* kVendorKeyFormat = R"(SOFTWARE\PassThruSupport\Vendor%i)";
constexpr const char* kDeviceKeyFormat = R"(SOFTWARE\PassThruSupport\Vendor%i\Devices\Device1)";
constexpr int32_t kLastVendorIndex = 8;
constexpr uint32_t kOurVendorId = 3000;

RegistryKey OpenKey(const char* name) {
  HKEY key = nullptr;
  const auto status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, name, 0, KEY_QUERY_VALUE, &key);
  return RegistryKey(status == ERROR_SUCCESS ? key : nullptr);
}

RegistryKey OpenVendorKey(const char* format, int32_t vendorIndex) {
  Path name{};
  std::snprintf(name.data(), name.size(), format, vendorIndex);
  return OpenKey(name.data());
}

// Takes a value by its bytes, whatever its type. A shorter value is padded with zeros, and a longer
// one does not read.
template <typename T>
std::optional<T> ReadValue(const RegistryKey& key, const char* name) {
  T value{};
  DWORD size = sizeof value;
  if (!key || RegQueryValueExA(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value),
                               &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

void ReadLogPath(const RegistryKey& key, Settings& settings) {
  if (const auto path = ReadValue<Path>(key, "Logfile11898")) {
    settings.logPath = *path;
    settings.logPath.back() = '\0';
  }
}

}  // namespace

void ReadSettings(Settings& settings) {
  const RegistryKey key = OpenKey(kSettingsKey);
  ReadLogPath(key, settings);
  if (const auto enable = ReadValue<uint32_t>(key, "EnableLog")) {
    settings.loggingEnabled = *enable != 0;
  }
  if (ReadValue<uint32_t>(key, "fenOPEN_ACCEPT_VIRTUAL").value_or(0) != 0) {
    settings.openFlags |= fendra::kOpenAcceptVirtual;
  }
}

int32_t FindVendorIndex() {
  for (int32_t index = 1; index <= kLastVendorIndex; ++index) {
    if (ReadValue<uint32_t>(OpenVendorKey(kVendorKeyFormat, index), "Id") == kOurVendorId) {
      return index;
    }
  }
  return 0;
}

void ReadVendorLogPath(Settings& settings) {
  if (const int32_t index = FindVendorIndex(); index != 0) {
    ReadLogPath(OpenVendorKey(kDeviceKeyFormat, index), settings);
  }
}

}  // namespace iso11898
