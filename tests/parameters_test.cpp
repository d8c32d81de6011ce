#include <climits>

#include "fendra.h"
#include "host_test.h"

namespace {

class Parameters : public HostTest {
 protected:
  int32_t ConnectQuietly() {
    const int32_t handle = Connect();
    driver.TakeCalls();
    TakeLog();
    return handle;
  }
};

TEST_F(Parameters, EachBitRateHasItsCodeAndAnyOtherRunsAt250000) {
  ConnectQuietly();
  const std::pair<uint32_t, int> codes[] = {{50000, -7},  {100000, -5}, {125000, -4},
                                            {250000, -3}, {500000, -2}, {1000000, -1},
                                            {0, -3},      {500001, -3}};
  for (const auto& [bitRate, code] : codes) {
    Set(0, bitRate);
    EXPECT_THAT(driver.TakeCalls(),
                ElementsAre(Format("fenSetBusParams(0, %d, 0, 0, 0, 0, 0)", code)));
  }
}

TEST_F(Parameters, TimingGoesToARunningBusOnlyAsACompleteSet) {
  ConnectQuietly();
  for (const int32_t parameter : {4, 5, 6}) {
    Set(parameter, 10 + static_cast<uint32_t>(parameter));
    EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenSetBusParams(0, -3, 0, 0, 0, 0, 0)"));
  }
  driver.AnswerNext("fenSetBusParams", -1);
  Set(7, 17);
  EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenSetBusParams(0, -3, 14, 15, 16, 17, 0)"));
  EXPECT_THAT(TakeLog(), ElementsAre("CanBusParameters set (-1)"));
}

TEST_F(Parameters, EveryConnectSendsTheStoredBusParametersButNoFilterOrLoopback) {
  Set(0, 500000);
  Set(5, 9);
  EXPECT_THAT(driver.TakeCalls(), IsEmpty());
  SetFilter(0, 0x7ff, 0x123);
  EXPECT_EQ(dll.Ioctl(0, 0, 58, 1), 9);
  EXPECT_THAT(TakeLog(),
              ElementsAre("Set Filters", "Set Filter: pattern: 123, mask: 7ff", "SetFilter error",
                          "SetFilter error", "CanIOCTL: LOOPBACK FAILED -10"));

  for (int round = 0; round < 2; ++round) {
    driver.TakeCalls();
    EXPECT_EQ(dll.Disconnect(Connect()), 0);
    const Lines calls = driver.TakeCalls();
    EXPECT_THAT(calls, Contains("fenSetBusParams(0, -2, 0, 9, 0, 0, 0)"));
    EXPECT_THAT(calls, Not(Contains(StartsWith("fenSetAcceptanceFilter"))));
    EXPECT_THAT(calls, Not(Contains(StartsWith("fenIoCtl(0, 7"))));
  }
}

TEST_F(Parameters, TheEnabledFiltersFoldIntoOneForTheDriver) {
  ConnectQuietly();
  const struct {
    int32_t number;
    uint32_t mask, pattern, enable;
    uint32_t foldedCode, foldedMask;
  } steps[] = {
      {9, 0x7ff, 0xf101, 1, 0x101, 0x7ff}, {0, 0x7ff, 0x100, 2, 0x100, 0x7fe},
      {5, 0x70f, 0x308, 1, 0x100, 0x506},  {5, 0, 0, 0, 0x100, 0x7fe},
      {9, 0x800, 0x800, 1, 0, 0},          {0, 0, 0, 0, 0x800, 0x800},
      {9, 0x800, 0x800, 0, 0, 0},
  };
  for (const auto& [number, mask, pattern, enable, code, foldedMask] : steps) {
    SetFilter(number, mask, pattern, enable);
    EXPECT_THAT(
        driver.TakeCalls(),
        ElementsAre("fenSetAcceptanceFilter(0, 0, 0, 0)", "fenSetAcceptanceFilter(0, 0, 0, 1)",
                    Format("fenSetAcceptanceFilter(0, %u, %u, 0)", code, foldedMask),
                    Format("fenSetAcceptanceFilter(0, %u, %u, 1)", code, foldedMask)));
    EXPECT_THAT(TakeLog(), ElementsAre("Set Filters", Format("Set Filter: pattern: %x, mask: %x",
                                                             code, foldedMask)));
  }
}

TEST_F(Parameters, LoopbackEchoesWhatIsSent) {
  const int32_t handle = ConnectQuietly();
  Set(58, 5);
  EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenWriteSync(0, 100)", "fenIoCtl(0, 7, 5, 4)"));
  EXPECT_THAT(TakeLog(), IsEmpty());
  WriteAll(handle, {0x321});
  EXPECT_TRUE(Eventually([&] { return ReadId(handle) == 0x321U; }));
}

TEST_F(Parameters, OtherIndicesDoNothingAndThoseOutOfRangeAreRefused) {
  ConnectQuietly();
  for (const int32_t parameter : {1, 3, 8, 10, 29, 40, 57}) {
    Set(parameter, 1);
  }
  for (const int32_t parameter : {INT_MIN, -1, 59, INT_MAX}) {
    EXPECT_EQ(dll.Ioctl(0, 0, parameter, 1), 7);
  }
  EXPECT_THAT(driver.TakeCalls(), IsEmpty());
}

TEST_F(Parameters, Handle0x33GetsFiltersButNoBusParameters) {
  for (int32_t other = 0; other < 0x33; ++other) {
    fenOpenChannel(other, 0);
  }
  EXPECT_EQ(ConnectQuietly(), 0x33);
  Set(0, 500000);
  EXPECT_THAT(driver.TakeCalls(), IsEmpty());
  PassAllFrames();
  EXPECT_THAT(driver.TakeCalls(), Contains("fenSetAcceptanceFilter(51, 0, 0, 1)"));
  for (int32_t other = 0; other < 0x33; ++other) {
    fenClose(other);
  }
}

}  // namespace
