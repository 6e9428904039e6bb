// GetOption by name over 2,000 registered options, asked in mixed case ("OPTION123",
// "option123", "Option123"), against a std::unordered_map holding the same names already folded
// and asked with folded names (the floor: one hash look-up, no folding). Each iteration asks for
// every option once.
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_options --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                             --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/zelEngines_options.h"

using namespace vantrel;

namespace {

constexpr int32_t kOptions = 2000;

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

String OptionName(int32_t i) { return u"Option" + Utf8ToString(std::to_string(i)); }

std::vector<String> Questions() {
  std::vector<String> questions;
  for (int32_t i = 0; i < kOptions; ++i) {
    String name = OptionName(i);
    if (i % 3 == 0) name = UpperCase(name);
    if (i % 3 == 1) name = LowerCase(name);
    questions.push_back(name);
  }
  return questions;
}

void BM_GetOption_Manager(benchmark::State& state) {
  Owned<TzelOptionManager> manager = New<TzelOptionManager>();
  for (int32_t i = 0; i < kOptions; ++i)
    manager->RegisterOption(OptionClassOf<TzelCustomOption>(), u"General", OptionName(i), u"caption", u"",
                            TypedValue::From(i));
  const std::vector<String> questions = Questions();
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const String& name : questions) found += manager->GetOption(name) != manager->Def() ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  if (found != kOptions) state.SkipWithError("wrong answers");
  state.SetItemsProcessed(state.iterations() * kOptions);
}
BENCHMARK(BM_GetOption_Manager)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);

void BM_GetOption_UnorderedMapFloor(benchmark::State& state) {
  std::vector<Owned<TzelObject>> objects;
  std::unordered_map<String, TzelObject*> map;
  map.reserve(kOptions);
  for (int32_t i = 0; i < kOptions; ++i) {
    objects.push_back(New<TzelObject>());
    map[LowerCase(OptionName(i))] = objects.back().get();
  }
  std::vector<String> questions;
  for (const String& name : Questions()) questions.push_back(LowerCase(name));  // folded before the clock
  int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const String& name : questions) found += map.find(name) != map.end() ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  if (found != kOptions) state.SkipWithError("wrong answers");
  state.SetItemsProcessed(state.iterations() * kOptions);
}
BENCHMARK(BM_GetOption_UnorderedMapFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
