// The fixture of all tests that play the host. Tests write the interface's numbers out, so that a
// change to one of the module's constants fails them.
#pragma once

#include <windows.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "driver_spy.h"
#include "helpers.h"
#include "module.h"
#include "platform.h"

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Ids = std::vector<uint32_t>;

// The name of one of a device index's events.
std::string EventName(const char* base, uint32_t index = 0);
std::string NotifyEventName();

// A named event, held open as a host would.
class HostEvent {
 public:
  explicit HostEvent(const std::string& name);
  ~HostEvent();
  HostEvent(const HostEvent&) = delete;
  HostEvent& operator=(const HostEvent&) = delete;

  void Set() const;
  // Whether it was set. Either way it is not afterwards.
  bool Take() const;

 private:
  HANDLE handle_;
};

// `count` consecutive identifiers.
Ids Sequence(uint32_t first, size_t count);

// Runs a call on a host thread of its own.
auto InBackground(auto call) {
  return std::async(std::launch::async, call);
}

// The module keeps its channels until the process ends, so each test needs a process of its own.
// It starts with logging on, and ends by checking that no driver channel was left open or misused.
class HostTest : public testing::Test {
 protected:
  struct Attempt {
    int32_t result;
    int32_t handle;
    bool operator==(const Attempt&) const = default;
    friend void PrintTo(const Attempt& attempt, std::ostream* out) {
      *out << "result " << attempt.result << ", handle " << attempt.handle;
    }
  };
  static constexpr int32_t kUnwritten = -77;
  static constexpr Attempt kNotConnected{6, 0xffff};

  void SetUp() override;
  void TearDown() override;

  // Index i uses the driver's channel i + 3.
  Attempt TryConnect(uint32_t index = 0) const;
  // Must succeed. Gives the handle.
  int32_t Connect(uint32_t index = 0) const;
  // Must succeed.
  void Set(int32_t parameter, uint32_t value, uint32_t index = 0) const;
  void SetFilter(int32_t number, uint32_t mask, uint32_t pattern, uint32_t enable = 1) const;
  void PassAllFrames(uint32_t index = 0) const { Set(30, 1, index); }
  // Sets "Online_11898" or "Offline_11898", and waits for the acknowledgement.
  static void Request(const char* event);

  // Writes a frame with no data. Identifiers above 11 bits go as extended ones.
  int32_t Write(int32_t handle, uint32_t id) const;
  // Each write must succeed.
  void WriteAll(int32_t handle, const Ids& ids) const;
  [[nodiscard]] bool AwaitSent(size_t count);
  // Gives the driver frames, and waits until the worker has dealt with them.
  void Deliver(int32_t handle, const std::vector<standin::Frame>& frames);
  void DeliverIds(int32_t handle, const Ids& ids);
  std::optional<uint32_t> ReadId(int32_t handle) const;
  // Reads until no frame is left.
  Ids ReadIds(int32_t handle) const;
  // Waits for at least one whole pass of an online worker's loop.
  void AwaitPass();
  void ExpectInvalid(int32_t handle) const;

  static std::string LogName(uint32_t index = 0);
  // Index 0's log lines since the last time.
  Lines TakeLog();
  [[nodiscard]] static bool AwaitLog(const std::string& line);

  DriverSpy driver;
  Module dll = LoadModule();

 private:
  size_t logLinesTaken_ = 0;
};
