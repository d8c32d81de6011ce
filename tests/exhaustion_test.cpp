// Win32 calls and allocations that fail. Only the Win32 stand-in can make them.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "fendra.h"
#include "host_test.h"
#include "win32_standin.h"

namespace {

using win32_standin::HeldResources;
using win32_standin::Resources;

class Exhaustion : public HostTest {
 protected:
  static constexpr int kEvery = 0;
  using CallCounts = std::map<std::string, int>;

  Exhaustion() { win32_standin::SetFaultHook(&hook_); }
  ~Exhaustion() override { win32_standin::SetFaultHook(nullptr); }

  // From now on the `nth` call of that name fails, or every one.
  void Fail(const std::string& call, int nth = kEvery) {
    const std::lock_guard guard(mutex_);
    failing_ = call;
    nth_ = nth;
    counts_.clear();
  }
  void FailNothing() { Fail(""); }

  // The calls since the last Fail.
  CallCounts Counts() {
    const std::lock_guard guard(mutex_);
    return counts_;
  }

  bool Fails(const std::string& call) {
    const std::lock_guard guard(mutex_);
    const int count = ++counts_[call];
    return call == failing_ && (nth_ == kEvery || nth_ == count);
  }

 private:
  const win32_standin::FaultHook hook_ = [this](const std::string& call) { return Fails(call); };
  std::mutex mutex_;
  std::string failing_;
  int nth_ = kEvery;
  CallCounts counts_;
};

TEST_F(Exhaustion, AnIndexThatCannotBeSetUpFailsAndIsTriedAgain) {
  for (const char* call : {"GetModuleHandleExA", "malloc"}) {
    Fail(call);
    EXPECT_EQ(TryConnect(), (Attempt{6, kUnwritten}));
    EXPECT_EQ(dll.Ioctl(0, 0, 0, 500000), 6);
    EXPECT_EQ(HeldResources(), Resources{});
  }
  FailNothing();
  Connect();
}

TEST_F(Exhaustion, AWriteWithNoMemoryQueuesNothing) {
  const int32_t handle = Connect();
  Fail("malloc", 1);
  EXPECT_EQ(Write(handle, 1), 10);
  WriteAll(handle, {2});
  ASSERT_TRUE(AwaitSent(1));
  EXPECT_THAT(driver.SentIds(), ElementsAre(2));
}

TEST_F(Exhaustion, AFrameStaysInTheDriverUntilThereIsMemoryForIt) {
  const auto awaitFailedPumps = [this] {
    Fail("malloc in worker");
    return Eventually([&] { return Counts()["malloc in worker"] >= 2; });
  };
  PassAllFrames();
  const int32_t handle = Connect();
  ASSERT_TRUE(awaitFailedPumps());
  standin::Deliver(handle, {.id = 1});
  ASSERT_TRUE(awaitFailedPumps());
  EXPECT_EQ(standin::ReadCounters().unreadFrames, 1U);

  FailNothing();
  AwaitPass();
  EXPECT_THAT(ReadIds(handle), ElementsAre(1));
}

TEST_F(Exhaustion, AWorkerWhoseWaitsAllFailStillSendsAndStops) {
  Fail("WaitForMultipleObjects in worker");
  const int32_t handle = Connect();
  WriteAll(handle, {1});
  EXPECT_TRUE(AwaitSent(1));
  EXPECT_EQ(dll.Disconnect(handle), 0);
}

TEST_F(Exhaustion, AParameterWriteFindsNoChannelWhileADisconnectCreatesItsEvent) {
  const int32_t handle = Connect();
  std::optional<int32_t> loopback;
  const win32_standin::FaultHook interrupt = [&](const std::string& call) {
    if (call == "CreateEventA") {
      loopback = dll.Ioctl(0, 0, 58, 1);
    }
    return false;
  };
  win32_standin::SetFaultHook(&interrupt);
  EXPECT_EQ(dll.Disconnect(handle), 0);
  win32_standin::SetFaultHook(nullptr);
  EXPECT_EQ(loopback, 9);
}

class Sweep : public Exhaustion {
 protected:
  // Polls and frames repeat the same calls any number of times.
  static constexpr int kEnoughOfARepeatedCall = 6;

  Sweep() {
    for (const char* function :
         {"fenOpenChannel", "fenIoCtl", "fenSetBusParams", "vqSetNotifyCallback", "fenBusOn",
          "fenSetAcceptanceFilter", "fenWriteSync", "fenReadTimer", "fenRead", "fenWrite"}) {
      driver.On(function,
                [this, function] { return Fails(function) ? std::optional(-1) : std::nullopt; });
    }
    // Closes all the same, or the leak would be the driver's.
    driver.On("fenClose",
              [this] { return Fails("fenClose") ? std::optional(fenClose(0) - 1) : std::nullopt; });
  }

  // Uses all that a connection offers, and leaves frames in both rings and one pending. Gives
  // whether the connect succeeded, having checked that the result was true.
  bool RunCycle(uint32_t index) {
    const auto [result, handle] = TryConnect(index);
    EXPECT_EQ(standin::ReadCounters().openChannels, result == 0 ? 1U : 0U);
    if (result != 0) {
      EXPECT_EQ(result, 6);
      EXPECT_THAT(handle, testing::AnyOf(0xffff, kUnwritten));
      return false;
    }
    Set(0, 500000, index);
    PassAllFrames(index);
    EXPECT_THAT(dll.Ioctl(index, 0, 58, 1), testing::AnyOf(0, 9));
    Iso11898Message clock{};
    EXPECT_EQ(dll.Read(handle, 0, &clock), 0);
    DeliverIds(handle, Sequence(1, kEnoughOfARepeatedCall));
    EXPECT_EQ(ReadId(handle), 1U);

    standin::HoldBus(true);
    for (const uint32_t id : Sequence(0, standin::kTransmitQueueLength + 4)) {
      EXPECT_THAT(Write(handle, id), testing::AnyOf(0, 10));
    }
    EXPECT_EQ(dll.Disconnect(handle), 0);
    standin::HoldBus(false);
    return true;
  }

  static bool FailsTheConnect(const std::string& call, int nth) {
    const std::set<std::string> firstIsNeeded{"malloc",         "CreateEventA",    "CreateThread",
                                              "fenOpenChannel", "fenSetBusParams", "fenBusOn"};
    return call == "CreateEventA in worker" || (nth == 1 && firstIsNeeded.contains(call));
  }

  static void ExpectNothingHeldBut(uint32_t channels) {
    EXPECT_TRUE(Eventually([] { return HeldResources().threads == 0; }));
    EXPECT_EQ(HeldResources(), (Resources{static_cast<int>(channels), 0, 0, 0}));
    EXPECT_EQ(standin::ReadCounters().openChannels, 0U);
  }
};

TEST_F(Sweep, EachCallOfACycleFailsInTurnAndNothingLeaks) {
  ASSERT_TRUE(RunCycle(0));
  CallCounts calls = Counts();
  calls.erase("GetModuleHandleExA");  // Made once in a process.
  // A quick worker answers before the host has to wait, but it may be the other way next time.
  calls["WaitForSingleObject"] = 2;

  uint32_t index = 0;
  for (const auto& [call, count] : calls) {
    for (int nth = 1; nth <= std::min(count, kEnoughOfARepeatedCall) && !HasFailure(); ++nth) {
      SCOPED_TRACE(Format("call %d of %s", nth, call.c_str()));
      ++index;  // A new one, so that the cycle creates the channel too.
      Fail(call, nth);
      const bool connected = RunCycle(index);
      EXPECT_TRUE(Counts()[call] >= nth || call == "WaitForSingleObject") << "never made";
      EXPECT_EQ(connected, !FailsTheConnect(call, nth));

      FailNothing();
      EXPECT_TRUE(RunCycle(index));
      ExpectNothingHeldBut(index + 1);
    }
  }
}

}  // namespace
