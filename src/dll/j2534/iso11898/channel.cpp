#include "channel.h"

#include <cstdio>
#include <cstring>

namespace iso11898 {
namespace {

constexpr int32_t kDefaultDriverChannel = 10;
constexpr uint32_t kDefaultBitRate = 250000;
constexpr size_t kExtensionLength = 4;

// Puts the process id and the device index before the path's extension. Gives no path if there was
// none, or if the name does not fit: a cut name could be that of somebody else's file.
Path LogFileName(const Path& path, unsigned processId, int32_t deviceIndex) {
  const size_t length = std::strlen(path.data());
  if (length == 0) {
    return {};
  }
  const size_t stemLength = length < kExtensionLength ? length : length - kExtensionLength;
  Path stem = path;
  stem[stemLength] = '\0';

  Path name{};
  const int nameLength = std::snprintf(name.data(), name.size(), "%s_%x_%03d%s", stem.data(),
                                       processId, deviceIndex, &path[stemLength]);
  return nameLength > 0 && static_cast<size_t>(nameLength) < name.size() ? name : Path{};
}

}  // namespace

CanChannel::CanChannel(int32_t deviceIndex) {
  const unsigned processId = GetCurrentProcessId();

  ReadSettings(settings_);
  settings_.logPath = LogFileName(settings_.logPath, processId, deviceIndex);
  if (settings_.loggingEnabled && settings_.logPath.front() != '\0') {
    log_.Open(settings_.logPath.data());
  }

  const auto compose = [&](EventName& name, const char* base) {
    std::snprintf(name.data(), name.size(), "%s_%x_%02d", base, processId, deviceIndex);
  };
  compose(eventNames_.write, "Write_11898");
  compose(eventNames_.stopDone, "Disconnect_11898");
  compose(eventNames_.stopRequest, "Performed_11898");
  compose(eventNames_.startResult, "StartResult_11898");
  compose(eventNames_.online, "Online_11898");
  compose(eventNames_.offline, "Offline_11898");
  compose(eventNames_.acknowledge, "Ack_11898");
  std::snprintf(eventNames_.notify.data(), eventNames_.notify.size(), "%s_%x", "VelquorJ2534Event",
                processId);

  SetDefaults();
}

// The other parameters start at 0, the rings empty and the lifecycle with no driver channel.
void CanChannel::SetDefaults() {
  ulCanChannel_ = kDefaultDriverChannel;
  parameters_[ISO11898_PARAM_BIT_RATE] = kDefaultBitRate;
  hardwareStatus_ = ISO11898_HARDWARE_ABSENT;
}

int32_t CanChannel::CanGetHardwareStatus(int32_t /*ignored*/) const {
  return hardwareStatus_;
}

void CanChannel::CanSetHardwareStatus(int32_t status) {
  log_.LogPrintf("CanSetHardwareStatus set to %d", status);
  hardwareStatus_ = status;
}

}  // namespace iso11898
