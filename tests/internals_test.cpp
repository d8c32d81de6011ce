// What no export reaches, or only in a window too narrow to aim at.
#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "channel.h"
#include "helpers.h"
#include "lifecycle.h"
#include "log.h"
#include "platform.h"
#include "settings.h"

namespace iso11898 {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Logging : public testing::Test {
 protected:
  void SetUp() override {
    EnterScratchFolder();
    log.Open("test.log");
  }
  static Lines Written() { return ReadLog("test.log"); }

  Log log;
};

TEST_F(Logging, AHexDumpAlignsItsColumnsAndEndsWithAnEmptyLine) {
  const std::array<uint8_t, 7> bytes{0x1f, 0x20, 0x7f, 0x80, 0x41, 0x0a, 0xff};
  log.LogHexDump("RX", bytes.data(), 7, 4);
  log.LogHexDump("TX", bytes.data(), 2, 2);
  log.LogHexDump("none", nullptr, 0, 8);
  log.LogPrintf("%d", 26);
  EXPECT_THAT(Written(), ElementsAre("RX 1f 20 7f 80 . \x7f.", "RX 41 0a ff    A..", "",
                                     "TX 1f 20 . ", "", "", "26"));
}

TEST_F(Logging, AHexDumpWithImpossibleSizesWritesNothing) {
  log.LogHexDump("RX", "abc", -1, 8);
  log.LogHexDump("RX", "abc", 3, 0);
  log.LogHexDump("RX", "abc", 3, -1);
  Log().LogHexDump("no file", "abc", 3, 8);
  EXPECT_THAT(Written(), IsEmpty());
}

TEST_F(Logging, ALongMessageIsCut) {
  log.LogPrintf("%s", std::string(600, 'x').c_str());
  EXPECT_THAT(Written(), ElementsAre(std::string(511, 'x')));
}

TEST_F(Logging, LinesAndDumpsOfDifferentThreadsNeverMix) {
  std::atomic<size_t> printed = 0;
  std::jthread printer([&](const std::stop_token& stop) {
    for (; !stop.stop_requested(); ++printed) {
      log.LogPrintf("line");
    }
  });
  for (int i = 0; i < 100; ++i) {
    // Each dump begins while the printer is under way.
    const size_t before = printed;
    ASSERT_TRUE(Eventually([&] { return printed > before; }));
    log.LogHexDump("dump", "ab", 2, 1);
  }
  printer.request_stop();
  printer.join();

  const Lines lines = Written();
  ASSERT_EQ(lines.size(), printed + 300);
  for (auto line = lines.begin(); line != lines.end();) {
    if (*line == "line") {
      ++line;
      continue;
    }
    ASSERT_THAT(Lines(line, line + 3), ElementsAre("dump 61 a", "dump 62 b", ""));
    line += 3;
  }
}

class Starting : public testing::Test {
 protected:
  static constexpr int32_t kHandle = 5;

  void SetUp() override {
    ASSERT_TRUE(lifecycle.BeginStart(startResult));
    lifecycle.ShareDriverHandle(kHandle);
  }

  Handshake startResult;
  Lifecycle lifecycle;
};

TEST_F(Starting, OnlyThePublishedHandlePassesTheCheck) {
  EXPECT_EQ(HostCall(lifecycle).CheckHandle(kHandle), 10);
  ASSERT_TRUE(lifecycle.Publish());
  EXPECT_EQ(HostCall(lifecycle).CheckHandle(kHandle), 0);
  EXPECT_EQ(HostCall(lifecycle).CheckHandle(kHandle + 1), 10);
}

TEST_F(Starting, TheLastHostCallWakesAWorkerWhoseStartFailed) {
  std::optional<HostCall> call(lifecycle);
  std::thread worker([&] { lifecycle.DrainHostCalls(); });
  ASSERT_TRUE(Eventually([&] { return lifecycle.IsStopping(); }));
  call.reset();
  worker.join();
}

TEST_F(Starting, AStartThatWasGivenUpLetsNoHostCallIn) {
  lifecycle.DrainHostCalls();  // Gives it up as the connect's time-out does, without the 10 s.
  lifecycle.ShareDriverHandle(kHandle);
  EXPECT_EQ(HostCall(lifecycle).DriverHandle(), 0xffff);
  EXPECT_FALSE(lifecycle.Publish());
  EXPECT_FALSE(startResult.answer.has_value());
}

TEST(VendorKeys, TheFirstOfEightWithOurIdGivesTheLogPath) {
  const auto vendor = [](int index) {
    return Format(R"(SOFTWARE\PassThruSupport\Vendor%d)", index);
  };
  const auto device = [&](int index) { return vendor(index) + R"(\Devices\Device1)"; };
  Settings settings{.logPath = {"before"}};
  const auto readPath = [&] {
    ReadVendorLogPath(settings);
    return std::string(settings.logPath.data());
  };

  SetRegistryNumber(vendor(2), "Id", 3001);
  SetRegistryText(vendor(3), "Id", "3000");
  SetRegistryNumber(vendor(9), "Id", 3000);
  SetRegistryText(device(0), "Logfile11898", "no vendor");
  EXPECT_EQ(FindVendorIndex(), 0);
  EXPECT_EQ(readPath(), "before");

  SetRegistryNumber(vendor(8), "Id", 3000);
  EXPECT_EQ(FindVendorIndex(), 8);
  EXPECT_EQ(readPath(), "before");

  SetRegistryValue(vendor(1), "Id", REG_BINARY, "\xb8\x0b");
  SetRegistryValue(device(1), "Logfile11898", REG_BINARY, std::string(512, 'a'));
  EXPECT_EQ(FindVendorIndex(), 1);
  EXPECT_EQ(readPath(), std::string(511, 'a'));

  SetRegistryValue(device(1), "Logfile11898", REG_BINARY, std::string(513, 'b'));
  EXPECT_EQ(readPath(), std::string(511, 'a'));
}

TEST(NewChannel, ReportsNoHardwareAndClosesItsLogWhenDestroyed) {
  EnterScratchFolder();
  SetRegistryText(kSettingsKey, "Logfile11898", "bus.log");
  SetRegistryNumber(kSettingsKey, "EnableLog", 1);
  EXPECT_EQ(Allocate<CanChannel>(5)->CanGetHardwareStatus(0), 8);
  // Windows does not delete a file that is open.
  EXPECT_TRUE(std::filesystem::remove(Format("bus_%x_005.log", ProcessId())));
}

}  // namespace
}  // namespace iso11898
