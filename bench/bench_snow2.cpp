// The image-text chain (SNOW 2.0, then hex, read in 512-byte blocks, as EncryptStreamToHex runs
// it) over 16 MB, beside the same chain with OpenSSL's ChaCha20 (EVP) in place of SNOW 2.0; and
// each cipher alone over the same 16 MB in one buffer. MB/s count the input bytes, so the figures
// of a pair compare directly. Goal: the SNOW chain within 2x of the ChaCha20 chain.
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_snow2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "base/hexcipher.h"
#include "base/snow2cipher.h"
#include "framework/zelClasses_texts.h"

using namespace vantrel;

namespace {

constexpr size_t kImageSize = 16 * 1024 * 1024;

const TBytes& Image() {
  static const TBytes data = [] {
    TBytes bytes(kImageSize);
    uint32_t x = 12345;
    for (auto& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
  }();
  return data;
}

// A ChaCha20 reading filter shaped like the SNOW 2.0 stream (zero key and IV: speed only).
class TChaChaStream : public TCipherStream {
 public:
  TChaChaStream(TStream* stream) : TCipherStream(stream, cyEncrypt, cimRead) {
    const uint8_t key[32] = {}, iv[16] = {};
    EVP_EncryptInit_ex(FContext, EVP_chacha20(), nullptr, key, iv);
  }
  ~TChaChaStream() override { EVP_CIPHER_CTX_free(FContext); }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = TCipherStream::Read(buffer, count);
    int out = 0;
    if (n > 0)
      EVP_EncryptUpdate(FContext, static_cast<uint8_t*>(buffer), &out, static_cast<uint8_t*>(buffer), int(n));
    return n;
  }

 private:
  EVP_CIPHER_CTX* FContext = EVP_CIPHER_CTX_new();
};

// The chain with the ChaCha20 filter, ending in text as EncryptStreamToHex does.
String ChaChaChainToHex(TStream& source) {
  auto cipher = New<TChaChaStream>(&source);
  auto hex = New<THexCipherStream>(cipher.get(), cyEncrypt, cimRead);
  String text;
  text.reserve(size_t(source.Size() - source.Position()) * 2);
  uint8_t block[512];
  for (;;) {
    const auto n = static_cast<size_t>(hex->Read(block, sizeof block));
    text.append(block, block + n);
    if (n < sizeof block) return text;
  }
}

void BM_ChainSnow2Hex(benchmark::State& state) {
  for (auto _ : state) {
    Scoped<TBytesStream> source(Image());
    benchmark::DoNotOptimize(EncryptStreamToHex(source));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

void BM_ChainChaCha20Hex(benchmark::State& state) {
  for (auto _ : state) {
    Scoped<TBytesStream> source(Image());
    benchmark::DoNotOptimize(ChaChaChainToHex(source));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

void BM_Snow2Alone(benchmark::State& state) {
  TBytes buffer = Image();
  TSnowKeyBuf key{};
  auto cipher = New<TSnow2Cipher>();
  cipher->Setup(key, key128, 0, 0, 0, 0);
  for (auto _ : state) {
    int32_t out = 0;
    cipher->Crypt(buffer.data(), int32_t(buffer.size()), buffer.data(), out);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

void BM_ChaCha20Alone(benchmark::State& state) {
  TBytes buffer = Image();
  const uint8_t key[32] = {}, iv[16] = {};
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(context, EVP_chacha20(), nullptr, key, iv);
  for (auto _ : state) {
    int out = 0;
    EVP_EncryptUpdate(context, buffer.data(), &out, buffer.data(), int(buffer.size()));
    benchmark::DoNotOptimize(buffer.data());
  }
  EVP_CIPHER_CTX_free(context);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

}  // namespace

BENCHMARK(BM_ChainSnow2Hex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainChaCha20Hex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snow2Alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChaCha20Alone)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
