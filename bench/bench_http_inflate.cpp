// Reading a chunked, gzip-encoded body: the chunk proxy on a buffer stream feeding InflateStream,
// against the floor: zlib inflating the same gzip bytes straight from memory. Both discard the
// inflated bytes. Side by side in one run, alternating, best of the rounds; prints the ratio.
//
// Driver (not Google Benchmark). Arguments: [inflated MiB, default 64] [chunk bytes, default 8192]
// [rounds, default 5].
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "base/quStreamUtils.h"
#include "base/quStreams.h"
#include "platform/ZStreams.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

// Counts and drops what is written.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FCount += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t FCount = 0;
};

double Ours(const std::string& wire, int64_t expected) {
  const auto start = Clock::now();
  Owned<TquPointerStream> memory = New<TquPointerStream>(wire.data(), int64_t(wire.size()));
  Owned<TquWrapperStream> stream = New<TquWrapperStream>(memory.get(), u"\r\n", false);
  stream->AddProxy(New<TquChunkStreamProxy>());
  Scoped<TNullStream> sink;
  const int64_t got = InflateStream(*stream, sink, -1, int64_t(1) << 40);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (got != expected)
    std::fprintf(stderr, "ours: %lld bytes, expected %lld\n", (long long)got, (long long)expected);
  return seconds;
}

double Floor(const std::string& gz, int64_t expected) {
  const auto start = Clock::now();
  z_stream z{};
  inflateInit2(&z, 31);
  static unsigned char out[32768];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  int64_t total = 0;
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = out;
    z.avail_out = sizeof out;
    code = inflate(&z, Z_NO_FLUSH);
    total += int64_t(sizeof out - z.avail_out);
  }
  inflateEnd(&z);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (total != expected)
    std::fprintf(stderr, "floor: %lld bytes, expected %lld\n", (long long)total, (long long)expected);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 64;
  const size_t chunk = argc > 2 ? size_t(std::atoll(argv[2])) : 8192;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  // Text-like data: words from a small vocabulary, so it compresses about as a JSON or HTML body.
  std::mt19937 random(33);
  const char* words[] = {"attendance", "\"name\":", "2026-12-14", "barcode", "{",
                         "}",          ",",         "finger",     "0",       "17"};
  std::string plain;
  plain.reserve(size_t(mib) << 20);
  while (plain.size() < (size_t(mib) << 20)) plain += words[random() % 10];
  plain.resize(size_t(mib) << 20);
  const TBytes packed = ZCompressBytes(plain.data(), plain.size(), zcDefault, zwbGzip);
  const std::string gz(packed.begin(), packed.end());
  std::string wire;
  for (size_t at = 0; at < gz.size(); at += chunk) {
    const size_t n = std::min(chunk, gz.size() - at);
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    wire += size;
    wire.append(gz, at, n);
    wire += "\r\n";
  }
  wire += "0\r\n\r\n";
  double best = 1e9, bestFloor = 1e9;
  for (int i = 0; i < rounds; ++i) {
    bestFloor = std::min(bestFloor, Floor(gz, int64_t(plain.size())));
    best = std::min(best, Ours(wire, int64_t(plain.size())));
  }
  std::printf("inflated %lld MiB from %zu gzip bytes in %zu-byte chunks\n", (long long)mib, gz.size(), chunk);
  std::printf("floor (zlib from memory):         %.1f ms\n", bestFloor * 1000);
  std::printf("chunk proxy + InflateStream:      %.1f ms\n", best * 1000);
  std::printf("ratio: %.2fx (goal within 1.3x)\n", best / bestFloor);
  return 0;
}
