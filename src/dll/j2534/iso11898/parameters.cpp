// Bit rate, bus timing, pass filters and loop-back.
#include <algorithm>
#include <mutex>

#include "channel.h"
#include "fendra.h"

namespace iso11898 {
namespace {

// A connection with this handle gets bus parameters only at its start. Hosts may rely on that.
constexpr int32_t kHandleWithFixedBus = 0x33;

constexpr uint32_t kWriteSyncTimeoutMs = 100;
constexpr DWORD kLoopbackPauseMs = 1;

int32_t BitrateToCode(uint32_t bitRate) {
  switch (bitRate) {
    case 50000:
      return fendra::kBitRate50K;
    case 100000:
      return fendra::kBitRate100K;
    case 125000:
      return fendra::kBitRate125K;
    case 500000:
      return fendra::kBitRate500K;
    case 1000000:
      return fendra::kBitRate1M;
    case 250000:
    default:
      return fendra::kBitRate250K;
  }
}

bool IsBusParameter(int32_t index) {
  return index == ISO11898_PARAM_BIT_RATE ||
         (index >= ISO11898_PARAM_TSEG1 && index <= ISO11898_PARAM_SAMPLES);
}

bool IsFilterEnable(int32_t index) {
  return index >= ISO11898_PARAM_FILTER_ENABLE &&
         index < ISO11898_PARAM_FILTER_ENABLE + ISO11898_FILTER_COUNT;
}

}  // namespace

int32_t CanChannel::CanIOCTL(int32_t /*ignored*/, int32_t index, uint32_t value) {
  if (index < 0 || index >= ISO11898_PARAM_COUNT) {
    return ISO11898_OUT_OF_RANGE;
  }
  const std::lock_guard guard(parameterLock_);
  parameters_[static_cast<size_t>(index)] = value;

  // If this finds no driver channel, a starting worker has yet to read the parameters. Filters and
  // loop-back still go to the driver then, which refuses ISO11898_NO_HANDLE.
  const HostCall call(lifecycle_);
  if (IsBusParameter(index)) {
    CanSetBusParameters(call.DriverHandle());
  } else if (IsFilterEnable(index)) {
    CanSetFilters(call.DriverHandle());
  } else if (index == ISO11898_PARAM_LOOPBACK) {
    return SetLoopback(call.DriverHandle(), value);
  }
  return ISO11898_OK;
}

void CanChannel::CanSetBusParameters(int32_t handle) {
  if (handle == ISO11898_NO_HANDLE || handle == kHandleWithFixedBus) {
    return;
  }
  const BusTiming timing = Timing();
  if (std::ranges::count(timing, 0U) == 0) {
    const int32_t status = ProgramBus(handle, timing);
    log_.LogPrintf("CanBusParameters set (%i)", status);
  } else {
    ProgramBus(handle, BusTiming{});
  }
}

CanChannel::BusTiming CanChannel::Timing() const {
  return {parameters_[ISO11898_PARAM_TSEG1], parameters_[ISO11898_PARAM_TSEG2],
          parameters_[ISO11898_PARAM_SJW], parameters_[ISO11898_PARAM_SAMPLES]};
}

int32_t CanChannel::ProgramBus(int32_t handle, const BusTiming& timing) const {
  const auto [tseg1, tseg2, sjw, samples] = timing;
  return fenSetBusParams(handle, BitrateToCode(parameters_[ISO11898_PARAM_BIT_RATE]), tseg1, tseg2,
                         sjw, samples, 0);
}

void CanChannel::CanSetFilters(int32_t handle) {
  constexpr std::array kDriverFilters{fendra::kStandardFilter, fendra::kExtendedFilter};

  log_.LogPrintf("Set Filters");
  for (const int32_t driverFilter : kDriverFilters) {
    fenSetAcceptanceFilter(handle, 0, 0, driverFilter);
  }
  const auto [pattern, mask] = FoldFilters();
  log_.LogPrintf("Set Filter: pattern: %x, mask: %x", pattern, mask);
  for (const int32_t driverFilter : kDriverFilters) {
    if (fenSetAcceptanceFilter(handle, pattern, mask, driverFilter) != fendra::kOk) {
      log_.LogPrintf("SetFilter error");
    }
  }
}

// The narrowest single filter that passes all that any enabled filter passes.
CanChannel::PassFilter CanChannel::FoldFilters() const {
  std::optional<PassFilter> folded;
  for (size_t number = 0; number < ISO11898_FILTER_COUNT; ++number) {
    if (const auto filter = EnabledFilter(number)) {
      const PassFilter soFar = folded.value_or(*filter);
      const uint32_t agreed = soFar.mask & filter->mask & ~(soFar.pattern ^ filter->pattern);
      folded = PassFilter{.pattern = soFar.pattern & agreed, .mask = agreed};
    }
  }
  return folded.value_or(PassFilter{});
}

std::optional<CanChannel::PassFilter> CanChannel::EnabledFilter(size_t number) const {
  if (parameters_[ISO11898_PARAM_FILTER_ENABLE + number] == 0) {
    return std::nullopt;
  }
  const uint32_t mask = parameters_[ISO11898_PARAM_FILTER_MASK + number];
  const uint32_t pattern = parameters_[ISO11898_PARAM_FILTER_PATTERN + number];
  return PassFilter{.pattern = pattern & mask, .mask = mask};
}

int32_t CanChannel::SetLoopback(int32_t handle, uint32_t value) {
  fenWriteSync(handle, kWriteSyncTimeoutMs);
  Sleep(kLoopbackPauseMs);
  const int32_t status = fenIoCtl(handle, fendra::kIoCtlTxEcho, &value, sizeof value);
  if (status != fendra::kOk) {
    log_.LogPrintf("CanIOCTL: LOOPBACK FAILED %d", status);
    return ISO11898_DRIVER_REFUSED;
  }
  return ISO11898_OK;
}

}  // namespace iso11898
