// Format, FloatToStr and StrToFloat against the C library doing the same work (snprintf, strtod)
// on the same inputs. The C library works on 8-bit text; ours on UTF-16 with the platform's rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Format.h"

namespace {

using vantrel::String;

// The values mix short fractions, repeating fractions, very small and very large magnitudes and
// negatives. Each benchmark cycles through them by index modulo the size.
const std::vector<double>& Doubles() {
  static const std::vector<double> values = {0.1,      45000.5,     1.5e-7,     123456789012345678.0,
                                             -2.5,     1.0 / 3,     3.14159265, 1706702400.0,
                                             0.000125, -98765.4321, 1e100,      42.0};
  return values;
}

// Values both sides write in fixed form with "%.2f" (below 10^15).
const std::vector<double>& FixedDoubles() {
  static const std::vector<double> values = {0.1,     45000.5,    1.5e-7,       -2.5,
                                             1.0 / 3, 3.14159265, 1706702400.0, -98765.4321};
  return values;
}

// The same numbers as texts, as each side writes them.
const std::vector<String>& DoubleTexts() {
  // Built once, on first use, from FloatToStr's own output, so StrToFloat is timed on texts it is
  // expected to read back.
  static const std::vector<String> texts = [] {
    std::vector<String> out;
    for (double v : Doubles()) out.push_back(vantrel::FloatToStr(v));
    return out;
  }();
  return texts;
}

const std::vector<std::string>& DoubleTextsC() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    // strtod gets the same texts as UTF-8, so both parsers see identical digits.
    for (const String& s : DoubleTexts()) out.push_back(vantrel::StringToUtf8(s));
    return out;
  }();
  return texts;
}

void BM_Format_Vantrel(benchmark::State& state) {
  int32_t i = 0;
  for (auto _ : state) {
    // `i % 60` changes the minutes field each pass, so the output varies across iterations.
    String s = vantrel::Format(u"%-16s: %3d min  : %3d sec  : %3d msec", {u"load", i % 60, 1, 234});
    benchmark::DoNotOptimize(s);
    ++i;
  }
}
BENCHMARK(BM_Format_Vantrel);

void BM_Format_snprintf(benchmark::State& state) {
  int i = 0;
  char buf[128];
  for (auto _ : state) {
    // snprintf returns the length it wrote. The 128-byte buffer holds this output, so `n` is the
    // real length of buf's text.
    int n = std::snprintf(buf, sizeof buf, "%-16s: %3d min  : %3d sec  : %3d msec", "load", i % 60, 1, 234);
    // Copying into a std::string gives the C side an owned result too, matching the String the
    // other side returns.
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
    ++i;
  }
}
BENCHMARK(BM_Format_snprintf);

void BM_FormatFloat2_Vantrel(benchmark::State& state) {
  size_t i = 0;
  const auto& values = FixedDoubles();
  for (auto _ : state) {
    String s = vantrel::Format(u"%.2f KB", {values[i++ % values.size()]});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatFloat2_Vantrel);

void BM_FormatFloat2_snprintf(benchmark::State& state) {
  size_t i = 0;
  const auto& values = FixedDoubles();
  char buf[512];
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%.2f KB", values[i++ % values.size()]);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatFloat2_snprintf);

void BM_FloatToStr_Vantrel(benchmark::State& state) {
  size_t i = 0;
  const auto& values = Doubles();
  for (auto _ : state) {
    String s = vantrel::FloatToStr(values[i++ % values.size()]);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FloatToStr_Vantrel);

void BM_FloatToStr_snprintf(benchmark::State& state) {
  size_t i = 0;
  const auto& values = Doubles();
  char buf[64];
  for (auto _ : state) {
    // "%.15g" writes up to 15 significant digits, switching to exponent form for very large or
    // small magnitudes such as 1e100.
    int n = std::snprintf(buf, sizeof buf, "%.15g", values[i++ % values.size()]);
    std::string s(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FloatToStr_snprintf);

void BM_StrToFloat_Vantrel(benchmark::State& state) {
  size_t i = 0;
  const auto& texts = DoubleTexts();
  for (auto _ : state) {
    double v = vantrel::StrToFloat(texts[i++ % texts.size()]);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_StrToFloat_Vantrel);

void BM_StrToFloat_strtod(benchmark::State& state) {
  size_t i = 0;
  const auto& texts = DoubleTextsC();
  for (auto _ : state) {
    double v = std::strtod(texts[i++ % texts.size()].c_str(), nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_StrToFloat_strtod);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every BENCHMARK registered above.
BENCHMARK_MAIN();
