// 16 MB through a pseudo-terminal pair: written through TquCommStream on the slave side and read
// raw on the master side, then written raw on the master side and read through TquCommStream
// (overlapped mode, 64 KiB calls), beside the same transfers with plain write/read/poll on the
// slave's descriptor (the floor). MB/s count the 16 MB of one direction. Goal: within 1.2x.
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_comm --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "engine/quCommStreams.h"

using namespace vantrel;

namespace {

constexpr size_t kTotal = 16 * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

// A pty pair in raw mode, the master non-blocking.
struct TPtyPair {
  int Master = -1;
  int Slave = -1;
  char Name[128] = {};
  TPtyPair() {
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&Master, &Slave, Name, &raw, nullptr) != 0) return;
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~TPtyPair() {
    ::close(Master);
    ::close(Slave);
  }
};

void RawWriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, std::min(kChunk, size - done));
    if (put > 0) {
      done += size_t(put);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
  }
}

void RawReadAll(int fd, uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, std::min(kChunk, size - done));
    if (got > 0) {
      done += size_t(got);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);
  }
}

std::vector<uint8_t>& Payload() {
  static auto* data = new std::vector<uint8_t>(kTotal);  // lives for the run
  for (size_t i = 0; i < kTotal; ++i) (*data)[i] = uint8_t(i * 131 + 7);
  return *data;
}

void BM_CommStream(benchmark::State& state) {
  const std::vector<uint8_t>& payload = Payload();
  std::vector<uint8_t> sink(kTotal);
  TPtyPair pair;
  Owned<TquCommStream> stream =
      New<TquCommStream>(true, Utf8ToString(pair.Name), 115200, dbEight, prNone, sbOneStopBit, hsNone);
  stream->SetUseOverlapped(true);
  stream->SetTimeout(5000);
  stream->Connect();
  const bool write = state.range(0) == 0;
  for (auto _ : state) {
    if (write) {
      std::thread reader([&] { RawReadAll(pair.Master, sink.data(), kTotal); });
      for (size_t done = 0; done < kTotal; done += kChunk) stream->WriteBuffer(payload.data() + done, kChunk);
      reader.join();
    } else {
      std::thread writer([&] { RawWriteAll(pair.Master, payload.data(), kTotal); });
      for (size_t done = 0; done < kTotal;)
        done += size_t(stream->Read(sink.data() + done, int64_t(std::min(kChunk, kTotal - done))));
      writer.join();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void BM_RawFloor(benchmark::State& state) {
  const std::vector<uint8_t>& payload = Payload();
  std::vector<uint8_t> sink(kTotal);
  TPtyPair pair;
  ::fcntl(pair.Slave, F_SETFL, ::fcntl(pair.Slave, F_GETFL) | O_NONBLOCK);
  const bool write = state.range(0) == 0;
  for (auto _ : state) {
    if (write) {
      std::thread reader([&] { RawReadAll(pair.Master, sink.data(), kTotal); });
      RawWriteAll(pair.Slave, payload.data(), kTotal);
      reader.join();
    } else {
      std::thread writer([&] { RawWriteAll(pair.Master, payload.data(), kTotal); });
      RawReadAll(pair.Slave, sink.data(), kTotal);
      writer.join();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

double CommMin(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// Argument 0: written through the slave side; 1: read on the slave side.
BENCHMARK(BM_CommStream)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CommMin);
BENCHMARK(BM_RawFloor)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", CommMin);
BENCHMARK_MAIN();
