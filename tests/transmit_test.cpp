#include <array>

#include "host_test.h"

namespace {

using Transmitting = HostTest;
using standin::Frame;

TEST_F(Transmitting, AMessageReachesTheDriverAsACopy) {
  const int32_t handle = Connect();
  Request("Offline_11898");
  std::array<uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
  const Iso11898Message messages[] = {
      {0x123, 99, 0xfffffffe, 3, data.data()},
      {0x1abcdef0, 0, 1, 8, data.data()},
      {0x7ff, 0, 0, 0, nullptr},
  };
  for (const Iso11898Message& message : messages) {
    EXPECT_EQ(dll.Write(handle, &message), 0);
  }
  data.fill(0xee);

  Request("Online_11898");
  ASSERT_TRUE(AwaitSent(3));
  EXPECT_THAT(driver.Sent(),
              ElementsAre(Frame{0x123, 2, 3, {1, 2, 3}},
                          Frame{0x1abcdef0, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8}}, Frame{0x7ff, 2, 0}));
}

TEST_F(Transmitting, AnOverlongMessageIsRefusedNotCut) {
  const int32_t handle = Connect();
  std::array<uint8_t, 9> data{};
  for (const uint16_t length : std::array<uint16_t, 3>{9, 0x100, 0xffff}) {
    const Iso11898Message message{1, 0, 0, length, data.data()};
    EXPECT_EQ(dll.Write(handle, &message), 7);
  }
  AwaitPass();
  EXPECT_EQ(driver.CallCount("fenWrite"), 0);
}

TEST_F(Transmitting, FullDriverQueueKeepsFrameOrder) {
  const int32_t handle = Connect();
  standin::HoldBus(true);
  const Ids ids = Sequence(0x1a3 - standin::kTransmitQueueLength, 200);
  WriteAll(handle, ids);
  ASSERT_TRUE(AwaitLog("TX_QUEUE_FULL, pending Tx message with id: 1a3"));

  standin::HoldBus(false);
  ASSERT_TRUE(AwaitSent(ids.size()));
  EXPECT_EQ(driver.SentIds(), ids);
}

TEST_F(Transmitting, ARefusedFrameIsDiscardedSilentlyAndTheRestFollow) {
  const int32_t handle = Connect();
  driver.TakeCalls();
  TakeLog();
  const Iso11898Message tooWideForAStandardId{0x800, 0, 0, 0, nullptr};
  EXPECT_EQ(dll.Write(handle, &tooWideForAStandardId), 0);
  WriteAll(handle, {1});

  ASSERT_TRUE(AwaitSent(1));
  EXPECT_THAT(driver.TakeCalls(), ElementsAre("fenWrite(0, 2048, 0, 2)", "fenWrite(0, 1, 0, 2)"));
  EXPECT_THAT(TakeLog(), IsEmpty());
}

TEST_F(Transmitting, AFullRingRefusesWritesAndLosesNothingAcrossItsEnd) {
  const int32_t handle = Connect();
  WriteAll(handle, Sequence(0, 5));
  ASSERT_TRUE(AwaitSent(5));
  Request("Offline_11898");
  TakeLog();

  WriteAll(handle, Sequence(5, 10000));
  EXPECT_EQ(Write(handle, 99999), 10);
  EXPECT_THAT(TakeLog(), ElementsAre("Buffer full"));

  Request("Online_11898");
  ASSERT_TRUE(AwaitSent(10005));
  WriteAll(handle, {10005});
  ASSERT_TRUE(AwaitSent(10006));
  EXPECT_EQ(driver.SentIds(), Sequence(0, 10006));
}

}  // namespace
