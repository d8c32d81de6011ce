#include "host_test.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

std::string EventName(const char* base, uint32_t index) {
  return Format("%s_%x_%02u", base, ProcessId(), index);
}

std::string NotifyEventName() {
  return Format("VelquorJ2534Event_%x", ProcessId());
}

HostEvent::HostEvent(const std::string& name)
    : handle_(CreateEventA(nullptr, FALSE, FALSE, name.c_str())) {}

HostEvent::~HostEvent() {
  CloseHandle(handle_);
}

void HostEvent::Set() const {
  EXPECT_TRUE(SetEvent(handle_));
}

bool HostEvent::Take() const {
  return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

Ids Sequence(uint32_t first, size_t count) {
  Ids ids(count);
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

void HostTest::SetUp() {
  static bool processUsed = false;
  ASSERT_FALSE(std::exchange(processUsed, true)) << "Run one test at a time, as ctest does.";
  EnterScratchFolder();
  SetRegistryText(kSettingsKey, "Logfile11898", "bus.log");
  SetRegistryNumber(kSettingsKey, "EnableLog", 1);
}

void HostTest::TearDown() {
  for (int32_t handle = 0; handle < 128; ++handle) {
    EXPECT_THAT(dll.Disconnect(handle), testing::AnyOf(0, 2));
  }
  EXPECT_EQ(standin::ReadCounters().openChannels, 0U);
  EXPECT_EQ(standin::ReadCounters().callsOnClosedHandles, 0U);
}

HostTest::Attempt HostTest::TryConnect(uint32_t index) const {
  int32_t handle = kUnwritten;
  const int32_t result = dll.Connect(index, static_cast<int32_t>(index + 3), &handle);
  return {result, handle};
}

int32_t HostTest::Connect(uint32_t index) const {
  const Attempt attempt = TryConnect(index);
  EXPECT_EQ(attempt.result, 0) << "connecting index " << index;
  return attempt.handle;
}

void HostTest::Set(int32_t parameter, uint32_t value, uint32_t index) const {
  EXPECT_EQ(dll.Ioctl(index, -1, parameter, value), 0) << "setting parameter " << parameter;
}

void HostTest::SetFilter(int32_t number, uint32_t mask, uint32_t pattern, uint32_t enable) const {
  Set(10 + number, mask);
  Set(20 + number, pattern);
  Set(30 + number, enable);
}

void HostTest::Request(const char* event) {
  const HostEvent acknowledge(EventName("Ack_11898"));
  HostEvent(EventName(event)).Set();
  EXPECT_TRUE(Eventually([&] { return acknowledge.Take(); })) << event;
}

int32_t HostTest::Write(int32_t handle, uint32_t id) const {
  const Iso11898Message message{id, 0, id > 0x7ff ? 1U : 0U, 0, nullptr};
  return dll.Write(handle, &message);
}

void HostTest::WriteAll(int32_t handle, const Ids& ids) const {
  for (const uint32_t id : ids) {
    ASSERT_EQ(Write(handle, id), 0) << "writing " << id;
  }
}

bool HostTest::AwaitSent(size_t count) {
  return Eventually([&] { return driver.Sent().size() >= count; });
}

void HostTest::Deliver(int32_t handle, const std::vector<standin::Frame>& frames) {
  const auto unread = [] { return standin::ReadCounters().unreadFrames; };
  for (const standin::Frame& frame : frames) {
    ASSERT_TRUE(Eventually([&] { return unread() < standin::kReceiveQueueLength; }));
    standin::Deliver(handle, frame);
  }
  ASSERT_TRUE(Eventually([&] { return unread() == 0; }));
  AwaitPass();
}

void HostTest::DeliverIds(int32_t handle, const Ids& ids) {
  std::vector<standin::Frame> frames;
  for (const uint32_t id : ids) {
    frames.push_back({.id = id});
  }
  Deliver(handle, frames);
}

std::optional<uint32_t> HostTest::ReadId(int32_t handle) const {
  std::array<uint8_t, 8> data{};
  Iso11898Message message{0, 0, 0, 0, data.data()};
  return dll.Read(handle, 1, &message) == 0 ? std::optional(message.canId) : std::nullopt;
}

Ids HostTest::ReadIds(int32_t handle) const {
  Ids ids;
  while (const auto id = ReadId(handle)) {
    ids.push_back(*id);
  }
  return ids;
}

void HostTest::AwaitPass() {
  const int polls = driver.CallCount("fenRead");
  ASSERT_TRUE(Eventually([&] { return driver.CallCount("fenRead") >= polls + 2; }));
}

void HostTest::ExpectInvalid(int32_t handle) const {
  SCOPED_TRACE(Format("handle %d", handle));
  Iso11898Message message{};
  EXPECT_EQ(dll.Read(handle, 0, &message), 2);
  EXPECT_EQ(dll.Read(handle, 1, &message), 2);
  EXPECT_EQ(dll.Write(handle, &message), 2);
  EXPECT_EQ(dll.GetHardwareStatus(handle), 2);
  EXPECT_EQ(dll.Disconnect(handle), 2);
}

std::string HostTest::LogName(uint32_t index) {
  return Format("bus_%x_%03u.log", ProcessId(), index);
}

Lines HostTest::TakeLog() {
  const Lines lines = ReadLog(LogName());
  const size_t taken = std::exchange(logLinesTaken_, lines.size());
  return {lines.begin() + static_cast<ptrdiff_t>(taken), lines.end()};
}

bool HostTest::AwaitLog(const std::string& line) {
  return Eventually([&] { return std::ranges::count(ReadLog(LogName()), line) > 0; });
}
