// The module's configuration in the registry. What is missing or does not read is left as it was.
#pragma once

#include <array>
#include <cstdint>

namespace iso11898 {

// Always NUL-terminated. Empty means no path.
using Path = std::array<char, 512>;

struct Settings {
  Path logPath{};
  bool loggingEnabled = false;
  uint32_t openFlags = 0;
};

void ReadSettings(Settings& settings);

// The number, 1 to 8, of the first pass-thru vendor key that is ours; 0 if none is.
int32_t FindVendorIndex();

// Takes the log path from our vendor's device key. Nothing in the module calls it.
void ReadVendorLogPath(Settings& settings);

}  // namespace iso11898
