// Measures the shipped DLL against the stand-in driver. The event protocol sets a floor to what any
// such module can do, so throughput is given as a ratio to that floor, timed in alternate rounds.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fendra.h"
#include "module.h"
#include "standin.h"
#include "win32.h"

namespace {

using iso11898::KernelHandle;
using Clock = std::chrono::steady_clock;
using Samples = std::vector<double>;

constexpr int kRounds = 21;
constexpr size_t kFramesPerRound = 4000;
constexpr int kDelaySamples = 1000;
constexpr standin::Frame kFrame{.id = 0x123, .flags = fendra::kStandardId, .length = 8};

void Require(bool condition, const char* what) {
  if (!condition) {
    throw std::runtime_error(what);
  }
}

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double Percentile(Samples samples, size_t percent) {
  std::ranges::sort(samples);
  return samples[samples.size() * percent / 100];
}

double Median(const Samples& samples) {
  return Percentile(samples, 50);
}

// Repeats `step` until it gives true.
void Until(auto step) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!step()) {
    Require(Clock::now() < deadline, "the module has stalled");
  }
}

KernelHandle NewEvent(const char* name = nullptr) {
  KernelHandle event(CreateEventA(nullptr, FALSE, FALSE, name));
  Require(event != nullptr, "cannot create an event");
  return event;
}

// The host's side of one connection, and what the driver sees of it.
class Host final : public standin::Observer {
 public:
  Host() { standin::SetObserver(this); }
  ~Host() { standin::SetObserver(nullptr); }

  void Set(int32_t parameter, uint32_t value) const {
    Require(dll_.Ioctl(0, 0, parameter, value) == ISO11898_OK, "cannot set a parameter");
  }
  void Connect() { Require(dll_.Connect(0, 0, &handle_) == ISO11898_OK, "cannot connect"); }
  void Disconnect() const { Require(dll_.Disconnect(handle_) == ISO11898_OK, "cannot disconnect"); }
  void Write() { Require(dll_.Write(handle_, &message_) == ISO11898_OK, "cannot write"); }
  bool Read() { return dll_.Read(handle_, ISO11898_READ_FRAME, &message_) == ISO11898_OK; }

  size_t ReadAll() {
    size_t count = 0;
    while (Read()) {
      ++count;
    }
    return count;
  }

  // Gives the driver frames from the bus.
  void Deliver(size_t count) const {
    for (; count > 0; --count) {
      standin::Deliver(handle_, kFrame);
    }
  }

  std::atomic<size_t> polls = 0;
  std::atomic<size_t> sent = 0;

 private:
  std::optional<int32_t> BeforeCall(const standin::Call& call) override {
    polls += call.name == "fenRead" ? 1 : 0;
    return std::nullopt;
  }
  void OnSent(int32_t /*handle*/, const standin::Frame& /*frame*/) override { ++sent; }

  const Module dll_ = LoadModule();
  int32_t handle_ = ISO11898_NO_HANDLE;
  std::array<uint8_t, ISO11898_MAX_DATA_LENGTH> data_{};
  Iso11898Message message_{kFrame.id, 0, 0, kFrame.length, data_.data()};
};

// Throughput. Each round gives its time in microseconds.

double ReceiveFloor() {
  const std::array events{NewEvent(), NewEvent(), NewEvent(), NewEvent()};
  const std::array<HANDLE, 4> waitList{events[0].get(), events[1].get(), events[2].get(),
                                       events[3].get()};
  const KernelHandle notify = NewEvent();
  const auto start = Clock::now();
  for (size_t frame = 0; frame < kFramesPerRound; ++frame) {
    WaitForMultipleObjects(waitList.size(), waitList.data(), FALSE, 0);
    SetEvent(notify.get());
  }
  return MicrosecondsSince(start);
}

// Keeps the driver's queue from running dry, and reads what has come every few milliseconds.
double ReceiveRound(Host& host) {
  size_t delivered = 0;
  size_t read = 0;
  const auto start = Clock::now();
  Until([&] {
    const size_t due = std::min(read + standin::kReceiveQueueLength, kFramesPerRound);
    host.Deliver(due - delivered);
    delivered = due;
    Sleep(2);
    read += host.ReadAll();
    return read == kFramesPerRound;
  });
  return MicrosecondsSince(start);
}

double TransmitFloor() {
  const KernelHandle write = NewEvent();
  std::atomic<bool> done = false;
  const std::jthread waiter([&] {
    while (!done) {
      WaitForSingleObject(write.get(), 1);
      ResetEvent(write.get());
    }
  });
  const auto start = Clock::now();
  for (size_t frame = 0; frame < kFramesPerRound; ++frame) {
    SetEvent(write.get());
  }
  done = true;
  return MicrosecondsSince(start);
}

double TransmitRound(Host& host) {
  const size_t goal = host.sent + kFramesPerRound;
  const auto start = Clock::now();
  for (size_t frame = 0; frame < kFramesPerRound; ++frame) {
    host.Write();
  }
  Until([&] { return host.sent == goal; });
  return MicrosecondsSince(start);
}

void CompareWithFloor(const char* title, Host& host, double (*round)(Host&), double (*floor)()) {
  Samples times, floors, ratios;
  for (int count = 0; count < kRounds; ++count) {
    host.Disconnect();  // An idle worker's polls would slow the floor down.
    floors.push_back(floor() / kFramesPerRound);
    host.Connect();
    times.push_back(round(host) / kFramesPerRound);
    ratios.push_back(times.back() / floors.back());
  }
  std::printf("%-24s%.2f times the floor (%.1f us a frame against %.1f)\n", title, Median(ratios),
              Median(times), Median(floors));
}

void MeasureSaturatedBus(Host& host) {
  constexpr size_t kFramesPerSecond = 9009;  // Of 8 bytes, which take 111 bits each.
  constexpr size_t kFrames = 5 * kFramesPerSecond;
  size_t delivered = 0;
  size_t read = 0;
  size_t backlog = 0;
  const auto start = Clock::now();
  Until([&] {
    const auto sinceStart = static_cast<size_t>(MicrosecondsSince(start) * kFramesPerSecond / 1e6);
    const size_t due = std::min(sinceStart, kFrames);
    host.Deliver(due - delivered);
    delivered = due;
    const standin::Counters driver = standin::ReadCounters();
    backlog = std::max(backlog, driver.unreadFrames);
    Sleep(1);
    read += host.ReadAll();
    return read + driver.lostFrames == kFrames;
  });
  std::printf("%-24s%zu of %zu 8-byte frames lost; at most %zu waited in the driver\n",
              "saturated 1 Mbit/s bus", kFrames - read, kFrames, backlog);
}

// Delays, each from an idle connection.

// Lets the worker go idle, for a time that varies so that samples fall all over its poll.
void Pause(int sample) {
  const auto start = Clock::now();
  Until([&] { return MicrosecondsSince(start) > 1000 + sample * 617 % 1000; });
}

void PrintDelay(const char* title, const Samples& delays) {
  std::printf("%-24smedian %.0f us, 99th percentile %.0f us\n", title, Median(delays),
              Percentile(delays, 99));
}

void MeasureWriteDelay(Host& host) {
  Samples delays;
  for (int sample = 0; sample < kDelaySamples; ++sample) {
    Pause(sample);
    const size_t before = host.sent;
    const auto start = Clock::now();
    host.Write();
    Until([&] { return host.sent > before; });
    delays.push_back(MicrosecondsSince(start));
  }
  PrintDelay("write to driver", delays);
}

// The driver's own notification sets the event before the worker has fetched the frame.
void MeasureNotifyDelay(Host& host) {
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "VelquorJ2534Event_%lx", GetCurrentProcessId());
  const KernelHandle notify = NewEvent(name.data());
  const auto await = [&] {
    Require(WaitForSingleObject(notify.get(), 5000) == WAIT_OBJECT_0, "no notification");
  };

  Samples toNotify, toRead;
  for (int sample = 0; sample < kDelaySamples; ++sample) {
    Pause(sample);
    ResetEvent(notify.get());
    const auto start = Clock::now();
    host.Deliver(1);
    await();
    toNotify.push_back(MicrosecondsSince(start));
    while (!host.Read()) {
      await();
    }
    toRead.push_back(MicrosecondsSince(start));
  }
  PrintDelay("driver to notify event", toNotify);
  PrintDelay("driver to frame read", toRead);
}

void MeasureIdle(Host& host) {
  constexpr int kReads = 100000;
  Samples rates, reads;
  for (int round = 0; round < kRounds; ++round) {
    const size_t before = host.polls;
    auto start = Clock::now();
    Sleep(100);
    rates.push_back(static_cast<double>(host.polls - before) * 1e6 / MicrosecondsSince(start));

    start = Clock::now();
    for (int read = 0; read < kReads; ++read) {
      Require(!host.Read(), "a frame from nowhere");
    }
    reads.push_back(MicrosecondsSince(start) / kReads);
  }
  std::printf("%-24s%.0f driver polls a second; an empty read takes %.2f us\n", "idle",
              Median(rates), Median(reads));
}

// Memory, as the C run-time's heap has it. The module, the driver and this program share that heap.

struct HeapUse {
  long long blocks = 0;
  long long bytes = 0;
};

HeapUse MeasureHeap(const HeapUse& since = {}) {
  const auto heap =
      reinterpret_cast<HANDLE>(_get_heap_handle());  // NOLINT(performance-no-int-to-ptr)
  HeapUse use{-since.blocks, -since.bytes};
  HeapLock(heap);
  for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
    if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
      ++use.blocks;
      use.bytes += entry.cbData;
    }
  }
  HeapUnlock(heap);
  return use;
}

void PrintHeap(const char* title, const HeapUse& use) {
  std::printf("%-24s%lld bytes in %lld heap block(s)\n", title, use.bytes, use.blocks);
}

void MeasureWaitingFrames(Host& host) {
  constexpr size_t kFrames = 1000;
  const HeapUse before = MeasureHeap();
  host.Deliver(kFrames);
  Until([] {
    Sleep(1);
    return standin::ReadCounters().unreadFrames == 0;
  });
  const size_t polls = host.polls;
  Until([&] { return host.polls > polls; });
  PrintHeap("1000 waiting frames", MeasureHeap(before));
  Require(host.ReadAll() == kFrames, "frames were lost");
}

void Run() {
  Host host;
  const HeapUse beforeChannel = MeasureHeap();
  host.Set(ISO11898_PARAM_BIT_RATE, 1000000);  // The first use of the index.
  PrintHeap("a channel", MeasureHeap(beforeChannel));
  host.Connect();
  host.Set(ISO11898_PARAM_FILTER_ENABLE, 1);
  MeasureWaitingFrames(host);

  TransmitFloor();  // The run-time keeps some memory from its first thread on.
  const HeapUse beforeTraffic = MeasureHeap();
  CompareWithFloor("receive", host, ReceiveRound, ReceiveFloor);
  CompareWithFloor("transmit", host, TransmitRound, TransmitFloor);
  MeasureSaturatedBus(host);
  MeasureWriteDelay(host);
  MeasureNotifyDelay(host);
  MeasureIdle(host);
  PrintHeap("growth over all that", MeasureHeap(beforeTraffic));
  host.Disconnect();
}

}  // namespace

int main() try {
  Run();
  return EXIT_SUCCESS;
} catch (const std::exception& error) {
  std::fprintf(stderr, "error: %s\n", error.what());
  return EXIT_FAILURE;
}
