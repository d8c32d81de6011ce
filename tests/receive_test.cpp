#include <array>
#include <tuple>

#include "host_test.h"

namespace {

class Receiving : public HostTest {
 protected:
  // A byte longer than a frame, to show an overrun.
  using Bytes = std::array<uint8_t, 9>;
  // Result, identifier, time stamp, flags, length and bytes. What was not written is all 0xe.
  using Reading = std::tuple<int32_t, uint32_t, uint32_t, uint32_t, uint16_t, Bytes>;
  static constexpr Bytes kUntouched{0xe, 0xe, 0xe, 0xe, 0xe, 0xe, 0xe, 0xe, 0xe};

  Reading Read(int32_t handle, int32_t mode) const {
    Bytes data = kUntouched;
    Iso11898Message message{0xe, 0xe, 0xe, 0xe, data.data()};
    const int32_t result = dll.Read(handle, mode, &message);
    return {result, message.canId, message.timeStamp, message.flags, message.dataLength, data};
  }
};

TEST_F(Receiving, AFrameFillsTheMessage) {
  const std::array<uint8_t, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes whole{1, 2, 3, 4, 5, 6, 7, 8, 0xe};
  const std::pair<standin::Frame, Reading> cases[] = {
      {{0x123, 0x2, 2, data, 11}, {0, 0x123, 11, 0, 2, {1, 2, 0xe, 0xe, 0xe, 0xe, 0xe, 0xe, 0xe}}},
      {{0x1abcdef0, 0x4, 8, data, 0xffffffff}, {0, 0x1abcdef0, 0xffffffff, 1, 8, whole}},
      {{1, 0x42, 0, data, 0}, {0, 1, 0, 4, 0, kUntouched}},
      {{2, 0x44, 12, data, 0}, {0, 2, 0, 5, 12, whole}},
      {{3, ~0x64U, 0x10000, data, 0}, {0, 3, 0, 0, 0, kUntouched}},
  };
  PassAllFrames();
  const int32_t handle = Connect();
  for (const auto& [frame, expected] : cases) {
    Deliver(handle, {frame});
    EXPECT_EQ(Read(handle, -5), expected);
  }
  EXPECT_EQ(Read(handle, 1), Reading(1, 0xe, 0xe, 0xe, 0xe, kUntouched));
}

TEST_F(Receiving, AClockReadWritesOnlyTheTimeStampAndTakesNoFrame) {
  PassAllFrames();
  const int32_t handle = Connect();
  DeliverIds(handle, {1});
  driver.AnswerNext("fenReadTimer", -2);
  EXPECT_EQ(Read(handle, 0), Reading(0, 0xe, 0xfffffffe, 0xe, 0xe, kUntouched));
  EXPECT_THAT(ReadIds(handle), ElementsAre(1));
}

TEST_F(Receiving, EchoesNeedNoFilterAndErrorFramesPassNone) {
  const int32_t handle = Connect();
  const std::vector<standin::Frame> frames{{1, 0x2}, {2, 0x20}, {3, 0x60}, {4, 0x42}};
  Deliver(handle, frames);
  EXPECT_THAT(ReadIds(handle), ElementsAre(4));

  PassAllFrames();
  Deliver(handle, frames);
  EXPECT_THAT(ReadIds(handle), ElementsAre(1, 4));
}

TEST_F(Receiving, AFrameArrivesIfAnyEnabledFilterPassesIt) {
  SetFilter(0, 0x7ff, 0xf000123);
  SetFilter(4, 0, 0, 0);
  SetFilter(9, 0xffffffff, 0x456, 0x100);
  const int32_t handle = Connect();
  const Ids ids{0x123, 0x124, 0x923, 0x456, 0x10456};
  DeliverIds(handle, ids);
  EXPECT_THAT(ReadIds(handle), ElementsAre(0x123, 0x923, 0x456));

  Set(20, 0x124);  // Needs no new enable.
  DeliverIds(handle, ids);
  EXPECT_THAT(ReadIds(handle), ElementsAre(0x124, 0x456));
}

TEST_F(Receiving, OnlyAStoredFrameNotifiesAndAFullRingDropsTheNewest) {
  const HostEvent notify(NotifyEventName());
  driver.AnswerNext("vqSetNotifyCallback", -3);  // Leaves the worker as the only one to notify.
  const int32_t handle = Connect();
  EXPECT_THAT(TakeLog(), Contains("vqSetNotifyCallback failed, stat=-3"));
  DeliverIds(handle, {1});
  EXPECT_FALSE(notify.Take());

  PassAllFrames();
  DeliverIds(handle, Sequence(0, 10000));
  EXPECT_TRUE(notify.Take());
  DeliverIds(handle, {99998, 99999});
  EXPECT_FALSE(notify.Take());

  EXPECT_EQ(ReadId(handle), 0U);
  DeliverIds(handle, {10000});
  EXPECT_TRUE(notify.Take());
  EXPECT_EQ(ReadIds(handle), Sequence(1, 10000));
}

}  // namespace
