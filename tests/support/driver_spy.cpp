#include "driver_spy.h"

#include <utility>

namespace {

std::string Describe(const standin::Call& call) {
  std::string arguments;
  for (const int64_t argument : call.arguments) {
    arguments += (arguments.empty() ? "" : ", ") + std::to_string(argument);
  }
  return std::string(call.name) + "(" + arguments + ")";
}

}  // namespace

Lines DriverSpy::TakeCalls() {
  const std::lock_guard guard(mutex_);
  return std::exchange(calls_, {});
}

int DriverSpy::CallCount(const std::string& function) {
  const std::lock_guard guard(mutex_);
  return callCounts_[function];
}

std::vector<standin::Frame> DriverSpy::Sent() {
  const std::lock_guard guard(mutex_);
  return sent_;
}

std::vector<uint32_t> DriverSpy::SentIds() {
  std::vector<uint32_t> ids;
  for (const standin::Frame& frame : Sent()) {
    ids.push_back(frame.id);
  }
  return ids;
}

void DriverSpy::On(const std::string& function, Hook hook) {
  const std::lock_guard guard(mutex_);
  hooks_[function] = std::move(hook);
}

void DriverSpy::AnswerNext(const std::string& function, int32_t result) {
  const std::lock_guard guard(mutex_);
  nextAnswers_[function] = result;
}

void DriverSpy::Block(const std::string& point) {
  const std::lock_guard guard(mutex_);
  blocks_.insert(point);
}

bool DriverSpy::AwaitBlocked(const std::string& point) {
  return Eventually([&] {
    const std::lock_guard guard(mutex_);
    return blockedCalls_[point] > 0;
  });
}

void DriverSpy::Release(const std::string& point) {
  const std::lock_guard guard(mutex_);
  blocks_.erase(point);
  released_.notify_all();
}

void DriverSpy::Pass(const std::string& point) {
  std::unique_lock lock(mutex_);
  ++blockedCalls_[point];
  released_.wait(lock, [&] { return !blocks_.contains(point); });
  --blockedCalls_[point];
}

std::optional<int32_t> DriverSpy::BeforeCall(const standin::Call& call) {
  const std::string function(call.name);
  Pass(function);

  std::unique_lock lock(mutex_);
  ++callCounts_[function];
  if (function != "fenRead") {
    calls_.push_back(Describe(call));
  }
  if (const auto answer = nextAnswers_.extract(function)) {
    return answer.mapped();
  }
  const Hook hook = hooks_[function];
  lock.unlock();
  return hook ? hook() : std::nullopt;
}

void DriverSpy::AfterCall(const standin::Call& call) {
  Pass(std::string(call.name) + " returns");
}

void DriverSpy::OnSent(int32_t /*handle*/, const standin::Frame& frame) {
  const std::lock_guard guard(mutex_);
  sent_.push_back(frame);
}
