#include <filesystem>

#include "host_test.h"

namespace {

using Connecting = HostTest;

TEST_F(Connecting, ProgramsTheDriverInOrderAndLogsEachStep) {
  const int32_t handle = Connect();
  EXPECT_THAT(driver.TakeCalls(),
              ElementsAre("fenInitializeLibrary()", "fenOpenChannel(3, 0)", "fenIoCtl(0, 6, 1, 4)",
                          "fenSetBusParams(0, -3, 0, 0, 0, 0, 0)", "vqSetNotifyCallback(0, 79)",
                          "fenBusOn(0)"));
  EXPECT_THAT(TakeLog(), ElementsAre(StartsWith("channel 3 this address: "), "Port 3 open",
                                     "ulCanChannel: 3", "Handle 0", "StartResult event received",
                                     "ulCanChannel: 3, a_enumChannelMap: 0"));

  EXPECT_EQ(dll.Disconnect(handle), 0);
  EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenClose(0)"));
  EXPECT_THAT(TakeLog(),
              ElementsAre("Send disconnect event", "Disconnect event received", "Port 3 closed",
                          "Send Performed event", "Performed event received"));
  ExpectInvalid(handle);
  ExpectInvalid(-1);  // The mark of a free slot, which this index's now is.
}

TEST_F(Connecting, ARefusedStepFailsTheConnectAndTheNextOneWorks) {
  const struct {
    const char* function;
    const char* logLine;
    const char* lastCall;
  } cases[] = {
      {"fenOpenChannel", "fenOpenChannel failed", "fenOpenChannel(3, 0)"},
      {"fenSetBusParams", "fenSetBusParams failed", "fenClose(0)"},
      {"fenBusOn", "fenBusOn failed, stat=-4", "fenClose(0)"},
  };
  for (const auto& [function, logLine, lastCall] : cases) {
    SCOPED_TRACE(function);
    TakeLog();
    driver.AnswerNext(function, -4);
    EXPECT_EQ(TryConnect(), kNotConnected);
    EXPECT_EQ(driver.TakeCalls().back(), lastCall);
    EXPECT_THAT(TakeLog(), ElementsAre(StartsWith("channel 3"), "Port 3 open", "ulCanChannel: 3",
                                       logLine, "StartResult event received",
                                       "ulCanChannel: 3, a_enumChannelMap: 65535"));
    ExpectInvalid(0);
    ExpectInvalid(0xffff);
    EXPECT_EQ(dll.Disconnect(Connect()), 0);
  }
}

TEST_F(Connecting, ASecondConnectReportsTheRunningConnectionAndLeavesItAlone) {
  const int32_t handle = Connect();
  driver.TakeCalls();
  TakeLog();

  int32_t reported = kUnwritten;
  EXPECT_EQ(dll.Connect(0, 9, &reported), 6);
  EXPECT_EQ(reported, handle);
  EXPECT_THAT(driver.TakeCalls(), IsEmpty());
  EXPECT_THAT(TakeLog(),
              ElementsAre(StartsWith("channel 9"), "Port 9 open", "StartResult event received",
                          "ulCanChannel: 9, a_enumChannelMap: 0"));

  WriteAll(handle, {1});
  EXPECT_TRUE(AwaitSent(1));
  EXPECT_EQ(dll.Disconnect(handle), 0);
  EXPECT_THAT(TakeLog(), Contains("Port 3 closed"));
}

TEST_F(Connecting, UnknownIndicesAndHandlesAreTurnedAway) {
  for (const uint32_t index : {128U, 0xffffffffU}) {
    EXPECT_EQ(TryConnect(index), (Attempt{7, kUnwritten}));
    EXPECT_EQ(dll.Ioctl(index, 0, 0, 500000), 7);
  }
  EXPECT_TRUE(std::filesystem::is_empty(".")) << "a channel was created";

  const int32_t handle = Connect();
  for (const int32_t other : {-1, handle + 1, 0xffff}) {
    ExpectInvalid(other);
  }
}

TEST_F(Connecting, NoFrameOrOfflineStateSurvivesADisconnect) {
  PassAllFrames();
  int32_t handle = Connect();
  DeliverIds(handle, {1, 2});
  driver.On("fenWrite", [] { return -13; });
  WriteAll(handle, {3, 4});  // One pending, one in the ring.
  AwaitPass();
  Request("Offline_11898");
  EXPECT_EQ(dll.Disconnect(handle), 0);
  driver.On("fenWrite", nullptr);

  handle = Connect();
  DeliverIds(handle, {5});
  WriteAll(handle, {6});
  EXPECT_THAT(ReadIds(handle), ElementsAre(5));
  EXPECT_TRUE(AwaitSent(1));
  EXPECT_THAT(driver.SentIds(), ElementsAre(6));
}

TEST_F(Connecting, AllIndicesRunAtOnceAndKeepTheirFramesApart) {
  std::vector<std::future<int32_t>> connects;
  for (uint32_t index = 0; index < 128; ++index) {
    connects.push_back(InBackground([this, index] {
      Set(10, 0x7ff, index);
      Set(20, index, index);
      Set(30, 1, index);
      return Connect(index);
    }));
  }
  std::vector<int32_t> handles;
  handles.reserve(connects.size());
  for (auto& connect : connects) {
    handles.push_back(connect.get());
  }
  for (uint32_t index = 0; index < 128; ++index) {
    WriteAll(handles[index], {(index + 1) % 128});  // To the next index.
  }
  for (uint32_t index = 0; index < 128; ++index) {
    std::optional<uint32_t> id;
    ASSERT_TRUE(Eventually([&] { return (id = ReadId(handles[index])).has_value(); }));
    EXPECT_EQ(id, index);
    EXPECT_THAT(ReadLog(LogName(index)), Contains(Format("Handle %x", handles[index])));
  }
  const HostEvent acknowledge(EventName("Ack_11898", 127));
  HostEvent(EventName("Offline_11898", 127)).Set();
  EXPECT_TRUE(Eventually([&] { return acknowledge.Take(); }));
}

using Events = HostTest;

TEST_F(Events, OfflineHoldsFramesBothWaysUntilOnline) {
  PassAllFrames();
  const int32_t handle = Connect();
  DeliverIds(handle, {1});
  TakeLog();

  Request("Offline_11898");
  const int polls = driver.CallCount("fenRead");
  standin::Deliver(handle, {.id = 2});
  WriteAll(handle, {3, 4});
  Request("Offline_11898");  // Served after the writes, and acknowledged though it changes nothing.
  EXPECT_EQ(driver.CallCount("fenRead"), polls);
  EXPECT_EQ(driver.CallCount("fenWrite"), 0);
  EXPECT_THAT(ReadIds(handle), ElementsAre(1));

  Request("Online_11898");
  AwaitPass();
  EXPECT_THAT(ReadIds(handle), ElementsAre(2));
  EXPECT_THAT(driver.SentIds(), ElementsAre(3, 4));
  EXPECT_THAT(TakeLog(), ElementsAre("Offline event received", "Offline event received",
                                     "Online event received"));
}

TEST_F(Events, AWriteIsServedBeforeOnlineAndOnlineBeforeOffline) {
  const int32_t handle = Connect();
  driver.Block("fenRead");
  ASSERT_TRUE(driver.AwaitBlocked("fenRead"));
  TakeLog();
  HostEvent(EventName("Offline_11898")).Set();
  HostEvent(EventName("Online_11898")).Set();
  const HostEvent write(EventName("Write_11898"));
  WriteAll(handle, {1});
  EXPECT_TRUE(write.Take());
  write.Set();

  driver.Release("fenRead");
  ASSERT_TRUE(AwaitLog("Offline event received"));
  EXPECT_FALSE(write.Take());
  EXPECT_THAT(TakeLog(), ElementsAre("Online event received", "Offline event received"));
}

TEST_F(Events, OnlyDeviceLossChangesTheStatusAndOnlyOtherCodesNotify) {
  const HostEvent notify(NotifyEventName());
  const int32_t handle = Connect();
  TakeLog();

  standin::Notify(handle, 0x41);
  EXPECT_TRUE(notify.Take());
  EXPECT_EQ(dll.GetHardwareStatus(handle), 0);

  standin::Notify(handle, 0x40);
  EXPECT_FALSE(notify.Take());
  EXPECT_EQ(dll.GetHardwareStatus(handle), 8);
  EXPECT_THAT(TakeLog(), ElementsAre("CanSetHardwareStatus set to 8"));

  driver.On("fenClose", [handle] {
    standin::Notify(handle, 0x1);  // The driver may notify until its channel is closed.
    return std::nullopt;
  });
  EXPECT_EQ(dll.Disconnect(handle), 0);
  EXPECT_TRUE(notify.Take());
  EXPECT_EQ(dll.GetHardwareStatus(Connect()), 0);
}

}  // namespace
