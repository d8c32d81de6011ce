#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"
#include "standin.h"

// Records the stand-in driver's calls, and makes them fail or block.
class DriverSpy final : public standin::Observer {
 public:
  // Runs before each call of a function, and may give its result.
  using Hook = std::function<std::optional<int32_t>()>;

  DriverSpy() { standin::SetObserver(this); }
  ~DriverSpy() { standin::SetObserver(nullptr); }

  // The calls since the last time, like "fenClose(0)", but for the polls with fenRead.
  Lines TakeCalls();
  int CallCount(const std::string& function);

  // The frames that have gone onto the bus.
  std::vector<standin::Frame> Sent();
  std::vector<uint32_t> SentIds();

  void On(const std::string& function, Hook hook);
  // The next call has no effect, and gives this result.
  void AnswerNext(const std::string& function, int32_t result);

  // Blocks calls at a point: a function's name for its entry, or that and " returns" for its exit.
  void Block(const std::string& point);
  [[nodiscard]] bool AwaitBlocked(const std::string& point);
  void Release(const std::string& point);

 private:
  std::optional<int32_t> BeforeCall(const standin::Call& call) override;
  void AfterCall(const standin::Call& call) override;
  void OnSent(int32_t handle, const standin::Frame& frame) override;
  void Pass(const std::string& point);

  std::mutex mutex_;
  std::condition_variable released_;
  Lines calls_;
  std::map<std::string, int> callCounts_;
  std::vector<standin::Frame> sent_;
  std::map<std::string, Hook> hooks_;
  std::map<std::string, int32_t> nextAnswers_;
  std::set<std::string> blocks_;
  std::map<std::string, int> blockedCalls_;
};
