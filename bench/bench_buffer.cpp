// TzelBuffer compression against zlib used directly on the same data: compress (in-memory zlib
// form, default level) and decompress (inflate appended to the buffer) MB/s. Every figure counts
// the uncompressed bytes, so the MB/s of a pair compare directly. The data is ~8 MB of UTF-16 KRN-
// like text, as the data-command bodies carry. Decompressing goes into a new buffer each time
// (growth included) and into one reused buffer (ClearData).
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_buffer --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                            --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"

using namespace vantrel;

namespace {

const TBytes& Plain() {
  static const TBytes data = [] {
    String text;
    char line[256];
    for (int i = 0; text.size() * 2 < 8 * 1000 * 1000; ++i) {
      std::snprintf(
          line, sizeof line,
          "Item%d = {ID = %d; Element = %d; Finger = %d; Date = 45%03d.%05d; Name = \"Employee %d\"; "
          "Barcode = \"%08d\"}\r\n",
          i, i, 1000 + i % 777, i % 10, i % 1000, (i * 7919) % 100000, i % 3000, i * 31 % 99999991);
      text += Latin1ToString(line);
    }
    return StringToUtf16LE(text);
  }();
  return data;
}

const TBytes& Packed() {
  static const TBytes packed = [] {
    const TBytes& plain = Plain();
    uLongf size = compressBound(plain.size());
    TBytes out(size);
    compress2(out.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
  }();
  return packed;
}

void BM_CompressBuffer(benchmark::State& state) {
  const TBytes& plain = Plain();
  Scoped<TzelBuffer> buffer;
  for (auto _ : state) {
    buffer.ClearData();
    buffer.Compress(plain.data(), int64_t(plain.size()));
    benchmark::DoNotOptimize(buffer.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_CompressZlib(benchmark::State& state) {
  const TBytes& plain = Plain();
  TBytes out(compressBound(plain.size()));
  for (auto _ : state) {
    uLongf size = out.size();
    compress2(out.data(), &size, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
}

void BM_DecompressBufferNew(benchmark::State& state) {
  const TBytes& packed = Packed();
  for (auto _ : state) {
    Scoped<TzelBuffer> buffer;
    buffer.Decompress(packed.data(), int64_t(packed.size()));
    benchmark::DoNotOptimize(buffer.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}

void BM_DecompressBufferReused(benchmark::State& state) {
  const TBytes& packed = Packed();
  Scoped<TzelBuffer> buffer;
  for (auto _ : state) {
    buffer.ClearData();
    buffer.Decompress(packed.data(), int64_t(packed.size()));
    benchmark::DoNotOptimize(buffer.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}

void BM_DecompressZlib(benchmark::State& state) {
  const TBytes& packed = Packed();
  TBytes out(Plain().size());
  for (auto _ : state) {
    uLongf size = out.size();
    uncompress(out.data(), &size, packed.data(), packed.size());
    benchmark::DoNotOptimize(size);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Plain().size()));
}

}  // namespace

BENCHMARK(BM_CompressBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressBufferNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressBufferReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
