// Conversions on the hot paths of reports and look-ups:
// - Variant to integer of a text that converts and of one that does not (the throwing form caught,
//   and the non-throwing form where there is one);
// - the guarded field read (TquField::AsInteger) of a good and of a bad value: a bad value gives 0;
// - the linguistic lower case of a name (AnsiLowerCase) in ASCII and with non-ASCII letters,
//   against ICU's u_strToLower called directly;
// - UTF-8 to String and back for ASCII and mixed texts, against ICU's u_strFromUTF8/u_strToUTF8.
//
// On a shared machine compare the fastest runs:
//   build/bench/bench_conversion --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <memory>
#include <string>

#include "base/quFields.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

using namespace vantrel;

namespace {

// The text parses cleanly to 12345, so this measures the successful conversion with no exception
// on the path.
void BM_Variant_AsInteger_Good(benchmark::State& state) {
  const Variant v(u"12345");
  for (auto _ : state) benchmark::DoNotOptimize(v.AsInteger());
}
BENCHMARK(BM_Variant_AsInteger_Good);

// The same failing text as the non-throwing case below, so the gap between the two is roughly the
// cost of throwing and catching EVariantTypeCastError on every iteration.
void BM_Variant_AsInteger_BadCaught(benchmark::State& state) {
  const Variant v(u"maybe");
  for (auto _ : state) {
    int32_t r = 0;
    try {
      r = v.AsInteger();
    } catch (const EVariantTypeCastError&) {
      r = 0;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Variant_AsInteger_BadCaught);

void BM_Variant_TryAsInteger_Bad(benchmark::State& state) {
  const Variant v(u"maybe");
  for (auto _ : state) {
    int32_t r = 0;
    // Both the returned flag and the out-parameter go through DoNotOptimize, so neither result of
    // the call can be dropped.
    benchmark::DoNotOptimize(v.TryAsInteger(r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Variant_TryAsInteger_Bad);

// Compare with BM_Variant_AsInteger_Good to see what the field's guard adds over the bare Variant
// conversion of the same text.
void BM_Field_AsInteger_Good(benchmark::State& state) {
  auto f = New<TquField>();
  f->SetValue(Variant(u"12345"));
  for (auto _ : state) benchmark::DoNotOptimize(f->AsInteger());
}
BENCHMARK(BM_Field_AsInteger_Good);

void BM_Field_AsInteger_Bad(benchmark::State& state) {
  auto f = New<TquField>();
  f->SetValue(Variant(u"maybe"));
  for (auto _ : state) benchmark::DoNotOptimize(f->AsInteger());
}
BENCHMARK(BM_Field_AsInteger_Bad);

// The double form of the guarded read, fed a text that is not a number.
void BM_Field_AsDouble_Bad(benchmark::State& state) {
  auto f = New<TquField>();
  f->SetValue(Variant(u"n/a"));
  for (auto _ : state) benchmark::DoNotOptimize(f->AsDouble());
}
BENCHMARK(BM_Field_AsDouble_Bad);

// Both names are built once at namespace scope, so the iterations time only the lowering and not
// the construction of the input.
const String kAsciiName = u"EmployeeDepartmentName";
const String kWideName = u"\u0645\u0648\u0638\u0641 \u00c9tage";

void BM_AnsiLowerCase_Ascii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AnsiLowerCase(kAsciiName));
}
BENCHMARK(BM_AnsiLowerCase_Ascii);

void BM_AnsiLowerCase_NonAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(AnsiLowerCase(kWideName));
}
BENCHMARK(BM_AnsiLowerCase_NonAscii);

void BM_AnsiLowerCase_Floor_ICU(benchmark::State& state) {
  for (auto _ : state) {
    // A new buffer is made on each iteration, with 8 spare units, so the floor also pays for one
    // allocation, as AnsiLowerCase does when it returns a new String; the resize then trims it to
    // the length n that ICU reports.
    String out(kAsciiName.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(kAsciiName.data()),
                                   static_cast<int32_t>(kAsciiName.size()), "en", &status);
    out.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AnsiLowerCase_Floor_ICU);

// 200 'a' characters plus the 37-character tail make 237 bytes, all ASCII.
std::string AsciiText() { return std::string(200, 'a') + "0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ"; }
// 20 copies of a 17-byte piece that mixes ASCII with non-ASCII bytes make 340 bytes.
std::string MixedText() {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "Name \xD9\x85\xD9\x88\xD8\xB8\xD9\x81 \xC3\xA9 ";
  return s;
}

void Utf8ToStringBench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToString(text));
  // Both directions count the UTF-8 size of the text, so a conversion and its ICU floor on the
  // same text report directly comparable bytes per second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void Utf8ToStringFloor(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // Each UTF-8 byte yields at most one UTF-16 unit, so text.size() units always hold the result;
    // ill-formed input is replaced by U+FFFD instead of failing.
    String out(text.size(), u'\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void StringToUtf8Bench(benchmark::State& state, const std::string& text) {
  // The String input is converted once, outside the timed loop.
  const String s = Utf8ToString(text);
  for (auto _ : state) benchmark::DoNotOptimize(StringToUtf8(s));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
void StringToUtf8Floor(benchmark::State& state, const std::string& text) {
  const String s = Utf8ToString(text);
  for (auto _ : state) {
    // Three bytes per UTF-16 unit is an upper bound: a unit on its own needs at most 3 bytes, and
    // a surrogate pair (2 units) needs 4.
    std::string out(s.size() * 3, '\0');
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n,
                       reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), 0xFFFD,
                       nullptr, &status);
    out.resize(static_cast<size_t>(n));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Each text is built once when the benchmark is registered and is passed to the function as the
// captured argument.
BENCHMARK_CAPTURE(Utf8ToStringBench, Ascii, AsciiText());
BENCHMARK_CAPTURE(Utf8ToStringFloor, Ascii_ICU, AsciiText());
BENCHMARK_CAPTURE(Utf8ToStringBench, Mixed, MixedText());
BENCHMARK_CAPTURE(Utf8ToStringFloor, Mixed_ICU, MixedText());
BENCHMARK_CAPTURE(StringToUtf8Bench, Ascii, AsciiText());
BENCHMARK_CAPTURE(StringToUtf8Floor, Ascii_ICU, AsciiText());
BENCHMARK_CAPTURE(StringToUtf8Bench, Mixed, MixedText());
BENCHMARK_CAPTURE(StringToUtf8Floor, Mixed_ICU, MixedText());

}  // namespace

BENCHMARK_MAIN();
