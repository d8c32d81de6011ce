#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <thread>

#include "host_test.h"

namespace {

class Stress : public HostTest {
 protected:
  // Repeats `step` on a thread of its own until Stop.
  void Keep(const std::function<void()>& step) {
    threads_.emplace_back([step](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        step();
        std::this_thread::yield();
      }
    });
  }
  void Stop() { threads_.clear(); }

 private:
  std::vector<std::jthread> threads_;
};

TEST_F(Stress, CallsRaceTwoIndicesThatTradeOneHandle) {
  using testing::AnyOf;
  SetRegistryNumber(kSettingsKey, "EnableLog", 0);  // The log's lock would hide races.
  std::atomic<int> accepted = 0;
  for (uint32_t index = 0; index < 2; ++index) {
    Keep([&] {
      const int32_t result = Write(0, 1);
      EXPECT_THAT(result, AnyOf(0, 2, 10));
      accepted += result == 0 ? 1 : 0;
    });
    Keep([this, index] {
      std::array<uint8_t, 8> data{};
      Iso11898Message message{0, 0, 0, 0, data.data()};
      EXPECT_THAT(dll.Read(0, static_cast<int32_t>(index), &message), AnyOf(0, 1, 2));
      EXPECT_THAT(dll.GetHardwareStatus(0), AnyOf(0, 2));
    });
    for (const int32_t parameter : {30, 58}) {
      Keep([this, index, parameter] {
        Set(0, 500000, index);
        EXPECT_THAT(dll.Ioctl(index, 0, parameter, 1), AnyOf(0, 9));
        Sleep(1);  // Lets the worker at the parameters: Win32's locks are not fair.
      });
    }
  }

  for (uint32_t round = 0; round < 30; ++round) {
    EXPECT_EQ(Connect(round % 2), 0);
    const int before = accepted;
    EXPECT_TRUE(Eventually([&] { return accepted > before + 50; }));
    EXPECT_EQ(dll.Disconnect(0), 0);
    driver.TakeCalls();
  }
  Stop();
  EXPECT_EQ(driver.CallCount("fenWrite"), accepted);
}

TEST_F(Stress, EveryAcceptedFrameArrivesOnceAndInItsWritersOrder) {
  constexpr uint32_t kWriters = 4;
  constexpr uint32_t kFramesEach = 4000;
  constexpr uint32_t kTotal = kWriters * kFramesEach;
  PassAllFrames(1);
  const int32_t sender = Connect(0);
  const int32_t receiver = Connect(1);

  // Writers hold back so that the frames under way always fit the driver's receive queue.
  std::atomic<uint32_t> written = 0;
  std::atomic<uint32_t> read = 0;
  std::array<uint32_t, kWriters> counts{};
  for (uint32_t writer = 0; writer < kWriters; ++writer) {
    Keep([&, writer] {
      uint32_t& count = counts[writer];
      if (count < kFramesEach && written < read + standin::kReceiveQueueLength / 2) {
        EXPECT_EQ(Write(sender, writer * kFramesEach + count++), 0);
        ++written;
      }
    });
  }
  std::array<Ids, 2> readers;
  for (Ids& ids : readers) {
    Keep([&] {
      if (const auto id = ReadId(receiver)) {
        ids.push_back(*id);
        ++read;
      }
    });
  }
  for (uint32_t goal = 1000; goal <= kTotal && !HasFailure(); goal += 1000) {
    EXPECT_TRUE(Eventually([&] { return read >= goal; }));
  }
  Stop();

  for (const Ids& ids : {driver.SentIds(), readers[0], readers[1]}) {
    std::map<uint32_t, Ids> byWriter;
    for (const uint32_t id : ids) {
      byWriter[id / kFramesEach].push_back(id);
    }
    for (const auto& [writer, own] : byWriter) {
      EXPECT_TRUE(std::ranges::is_sorted(own)) << "writer " << writer;
    }
  }
  Ids all = ReadIds(receiver);
  for (const Ids& ids : readers) {
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::ranges::sort(all);
  EXPECT_EQ(all, Sequence(0, kTotal));
}

}  // namespace
