// A hung driver, racing calls and events that misbehave.
#include <atomic>

#include "host_test.h"

namespace {

// For a call that must be held up: time in which it would get through if it were not.
constexpr std::chrono::milliseconds kChanceToOvertake(200);

// The result of a call that has to wait for a time-out, which is hurried where the platform can.
template <typename T>
T Hurried(std::future<T> call) {
  while (call.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    SkipTime(250);
  }
  return call.get();
}

class Faults : public HostTest {
 protected:
  auto ConnectInBackground() {
    return InBackground([this] { return TryConnect(); });
  }

  auto DisconnectInBackground(int32_t handle) {
    return InBackground([this, handle] { return dll.Disconnect(handle); });
  }

  // Returns once the disconnect has asked the worker to stop. The worker must be blocked.
  auto BeginDisconnect(int32_t handle) {
    const HostEvent stopRequest(EventName("Performed_11898"));
    auto disconnect = DisconnectInBackground(handle);
    EXPECT_TRUE(Eventually([&] { return stopRequest.Take(); }));
    stopRequest.Set();
    return disconnect;
  }

  // The result of a call that must wait out its 10 s, because the driver is blocked at `point`.
  auto TimingOut(const std::string& point, auto call) {
    const ULONGLONG start = GetTickCount64();
    auto running = InBackground(call);
    EXPECT_TRUE(driver.AwaitBlocked(point));
    const auto result = Hurried(std::move(running));
    EXPECT_GE(GetTickCount64() - start, 10000U);
    return result;
  }

  // Gives the handle.
  int32_t ConnectOnceTheLateWorkerHasEnded() {
    Attempt attempt{};
    EXPECT_TRUE(Eventually([&] { return (attempt = TryConnect()) != kNotConnected; }));
    EXPECT_EQ(attempt.result, 0);
    EXPECT_EQ(standin::ReadCounters().openChannels, 1U);
    return attempt.handle;
  }
};

class HungStart : public Faults, public testing::WithParamInterface<std::string> {};

TEST_P(HungStart, FailsTheConnectAndTheLateWorkerOnlyCloses) {
  EXPECT_EQ(dll.Disconnect(Connect()), 0);  // A result that must not be given again.
  const HostEvent startResult(EventName("StartResult_11898"));
  startResult.Set();
  TakeLog();

  const std::string point = GetParam() + " returns";
  driver.Block(point);
  EXPECT_EQ(TimingOut(point, [&] { return TryConnect(); }), kNotConnected);
  EXPECT_THAT(TakeLog(), Not(Contains("StartResult event received")));
  driver.TakeCalls();
  EXPECT_EQ(TryConnect(), kNotConnected);

  driver.Release(point);
  ASSERT_TRUE(Eventually([] { return standin::ReadCounters().openChannels == 0; }));
  EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenClose(0)"));
  EXPECT_FALSE(startResult.Take());
  ExpectInvalid(0);
  ConnectOnceTheLateWorkerHasEnded();
}

INSTANTIATE_TEST_SUITE_P(In, HungStart,
                         testing::Values("fenOpenChannel", "fenIoCtl", "fenSetBusParams",
                                         "fenBusOn"));

TEST_F(Faults, AHungWorkerFailsTheDisconnectAndLeavesNothingToTheNextConnection) {
  PassAllFrames();
  const int32_t handle = Connect();
  DeliverIds(handle, {1});
  driver.On("fenWrite", [] { return -13; });
  driver.Block("fenWrite");
  WriteAll(handle, {2, 3});
  ASSERT_TRUE(driver.AwaitBlocked("fenWrite"));
  const HostEvent stopDone(EventName("Disconnect_11898"));
  stopDone.Set();

  EXPECT_EQ(TimingOut("fenWrite", [&] { return dll.Disconnect(handle); }), 6);
  EXPECT_FALSE(stopDone.Take()) << "the disconnect did not wait on the event of this name";
  EXPECT_THAT(TakeLog(), Not(Contains("Performed event received")));
  ExpectInvalid(handle);
  EXPECT_EQ(TryConnect(), kNotConnected);

  driver.Release("fenWrite");
  const int32_t next = ConnectOnceTheLateWorkerHasEnded();
  driver.On("fenWrite", nullptr);
  AwaitPass();
  EXPECT_THAT(ReadIds(next), IsEmpty());
  EXPECT_THAT(driver.Sent(), IsEmpty());
}

// A clock read holds up the worker's loop as well; a parameter write, only its closing.
class HungHostCall : public HungStart {};

TEST_P(HungHostCall, FailsTheDisconnectAndKeepsTheDriverChannelOpen) {
  const int32_t handle = Connect();
  driver.Block(GetParam());
  auto call = InBackground([&] {
    Iso11898Message message{};
    return GetParam() == "fenReadTimer" ? dll.Read(handle, 0, &message) : dll.Ioctl(0, 0, 58, 1);
  });
  EXPECT_TRUE(driver.AwaitBlocked(GetParam()));

  EXPECT_EQ(TimingOut(GetParam(), [&] { return dll.Disconnect(handle); }), 6);
  ExpectInvalid(handle);
  EXPECT_EQ(driver.CallCount("fenClose"), 0);

  driver.Release(GetParam());
  EXPECT_EQ(call.get(), 0);
  ConnectOnceTheLateWorkerHasEnded();
}

INSTANTIATE_TEST_SUITE_P(In, HungHostCall, testing::Values("fenReadTimer", "fenWriteSync"));

TEST_F(Faults, CallsAreTurnedAwayOnceADisconnectHasBegun) {
  const int32_t handle = Connect();
  driver.Block("fenRead");
  ASSERT_TRUE(driver.AwaitBlocked("fenRead"));
  auto disconnect = BeginDisconnect(handle);
  driver.TakeCalls();

  ExpectInvalid(handle);
  Set(0, 500000);
  EXPECT_EQ(dll.Ioctl(0, 0, 58, 1), 9);
  EXPECT_THAT(driver.TakeCalls(),
              ElementsAre("fenWriteSync(65535, 100)", "fenIoCtl(65535, 7, 1, 4)"));
  driver.Release("fenRead");
  EXPECT_EQ(disconnect.get(), 0);
}

TEST_F(Faults, EveryFrameAcceptedBeforeADisconnectIsOfferedEvenAfterRefusals) {
  const int32_t handle = Connect();
  driver.Block("fenRead");
  ASSERT_TRUE(driver.AwaitBlocked("fenRead"));
  driver.On("fenWrite", [] { return -1; });
  WriteAll(handle, Sequence(0, 20));

  auto disconnect = BeginDisconnect(handle);
  driver.Release("fenRead");
  EXPECT_EQ(disconnect.get(), 0);
  EXPECT_EQ(driver.CallCount("fenWrite"), 20);
}

TEST_F(Faults, AnOfflineDisconnectSendsNothing) {
  const int32_t handle = Connect();
  Request("Offline_11898");
  WriteAll(handle, {1});
  EXPECT_EQ(dll.Disconnect(handle), 0);
  EXPECT_EQ(driver.CallCount("fenWrite"), 0);
}

TEST_F(Faults, AnUnservedRequestEndsWithItsConnectionButOneMadeAfterwardsIsServed) {
  const HostEvent online(EventName("Online_11898"));
  const HostEvent offline(EventName("Offline_11898"));
  const int32_t handle = Connect();
  driver.Block("fenRead");
  ASSERT_TRUE(driver.AwaitBlocked("fenRead"));
  online.Set();
  offline.Set();
  auto disconnect = BeginDisconnect(handle);
  driver.Release("fenRead");
  EXPECT_EQ(disconnect.get(), 0);
  EXPECT_FALSE(online.Take());
  EXPECT_FALSE(offline.Take());

  offline.Set();
  driver.AnswerNext("fenBusOn", -1);  // A failed connect does not use the request up.
  EXPECT_EQ(TryConnect(), kNotConnected);
  Connect();
  EXPECT_TRUE(AwaitLog("Offline event received"));
}

TEST_F(Faults, AClockReadWaitsForTheWorkersReadOrWrite) {
  const int32_t handle = Connect();
  for (const char* function : {"fenRead", "fenWrite"}) {
    SCOPED_TRACE(function);
    driver.Block(function);
    WriteAll(handle, {1});
    ASSERT_TRUE(driver.AwaitBlocked(function));
    Iso11898Message message{};
    auto clock = InBackground([&] { return dll.Read(handle, 0, &message); });
    EXPECT_EQ(clock.wait_for(kChanceToOvertake), std::future_status::timeout);
    driver.Release(function);
    EXPECT_EQ(clock.get(), 0);
  }
}

TEST_F(Faults, AnEndlessRunOfErrorFramesDoesNotHoldUpADisconnect) {
  const int32_t handle = Connect();
  driver.On("fenRead", [handle] {
    standin::Deliver(handle, {.flags = 0x20});
    return std::nullopt;
  });
  AwaitPass();
  EXPECT_EQ(dll.Disconnect(handle), 0);
}

TEST_F(Faults, AFailedStartWaitsForAParameterWriteBeforeItCloses) {
  driver.Block("fenBusOn");
  driver.AnswerNext("fenBusOn", -1);
  auto connect = ConnectInBackground();
  EXPECT_TRUE(driver.AwaitBlocked("fenBusOn"));
  driver.Block("fenWriteSync");
  auto loopback = InBackground([this] { return dll.Ioctl(0, 0, 58, 1); });
  EXPECT_TRUE(driver.AwaitBlocked("fenWriteSync"));

  driver.Release("fenBusOn");
  EXPECT_EQ(Hurried(std::move(connect)), kNotConnected);
  EXPECT_EQ(driver.CallCount("fenClose"), 0);
  driver.Release("fenWriteSync");
  EXPECT_EQ(loopback.get(), 0);
  ConnectOnceTheLateWorkerHasEnded();
}

TEST_F(Faults, AHandleGivenToAnotherIndexDuringADisconnectReachesThatIndex) {
  const int32_t handle = Connect(0);
  driver.Block("fenClose returns");
  auto disconnect = DisconnectInBackground(handle);
  EXPECT_TRUE(driver.AwaitBlocked("fenClose returns"));

  EXPECT_EQ(Connect(1), handle);
  WriteAll(handle, {1});
  driver.Release("fenClose returns");
  EXPECT_EQ(disconnect.get(), 0);
  WriteAll(handle, {2});
  EXPECT_TRUE(AwaitSent(2));
}

TEST_F(Faults, ABitRateWrittenDuringAStartIsTheOneThatStays) {
  // The worker has read the old bit rate. A write that overtook it now would be overwritten.
  std::future<void> write;
  std::atomic<bool> first = true;
  Lines applied;
  driver.On("fenSetBusParams", [&] {
    const bool isWorker = first.exchange(false);
    if (isWorker) {
      write = InBackground([this] { Set(0, 500000); });
      write.wait_for(kChanceToOvertake);
    }
    applied.emplace_back(isWorker ? "old" : "new");
    return std::nullopt;
  });
  Connect();
  write.get();
  EXPECT_THAT(applied, ElementsAre("old", "new"));
  EXPECT_THAT(driver.TakeCalls(), Contains("fenSetBusParams(0, -2, 0, 0, 0, 0, 0)"));
}

TEST_F(Faults, ALossReportedRightAfterRegistrationIsKept) {
  driver.Block("vqSetNotifyCallback returns");
  auto connect = ConnectInBackground();
  EXPECT_TRUE(driver.AwaitBlocked("vqSetNotifyCallback returns"));
  standin::Notify(0, 0x40);
  driver.Release("vqSetNotifyCallback returns");
  EXPECT_EQ(dll.GetHardwareStatus(connect.get().handle), 8);
}

TEST_F(Faults, AStopRequestThatNoDisconnectMadeStopsNothing) {
  const HostEvent stopRequest(EventName("Performed_11898"));
  stopRequest.Set();
  const int32_t handle = Connect();
  Request("Online_11898");  // Served after the stop request.
  WriteAll(handle, {1});
  EXPECT_TRUE(AwaitSent(1));
}

// A mutex that holds an event's name makes its creation fail.
TEST_F(Faults, AnEventThatCannotBeCreatedFailsTheConnect) {
  for (const std::string& name :
       {EventName("StartResult_11898"), NotifyEventName(), EventName("Write_11898"),
        EventName("Performed_11898"), EventName("Online_11898"), EventName("Offline_11898"),
        EventName("Ack_11898")}) {
    SCOPED_TRACE(name);
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr) << "the last connection left its event open";
    EXPECT_EQ(TryConnect(), kNotConnected);
    EXPECT_EQ(standin::ReadCounters().openChannels, 0U);
    CloseHandle(mutex);
    EXPECT_EQ(dll.Disconnect(Connect()), 0);
  }
}

TEST_F(Faults, ADisconnectWithoutItsEventStillTellsWhetherTheWorkerStopped) {
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, EventName("Disconnect_11898").c_str());
  EXPECT_EQ(dll.Disconnect(Connect()), 0);
  EXPECT_EQ(standin::ReadCounters().openChannels, 0U);

  const int32_t handle = Connect();
  driver.Block("fenClose");
  EXPECT_EQ(TimingOut("fenClose", [&] { return dll.Disconnect(handle); }), 6);
  driver.Release("fenClose");
  ConnectOnceTheLateWorkerHasEnded();
  CloseHandle(mutex);
}

}  // namespace
