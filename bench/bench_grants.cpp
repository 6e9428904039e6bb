// IsAllow over 10,000 grants, asked with names in mixed case ("Seed123.PRINT", "seed123.Print"),
// against a std::unordered_map that holds the same names already folded and is asked with folded
// names (the floor: one hash look-up, no folding, no gate). Each iteration asks every seed once
// (10,000 questions of IsAllow(seed, privilege): the privilege-alone gate look-up, then the seed
// grant's), so the list does two look-ups and one folding per question (the gate's key is the tail
// of the seed grant's) and the floor two look-ups.
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_grants --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                            --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/zelMidware.h"

using namespace vantrel;

namespace {

constexpr int32_t kGrants = 10000;

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

String SeedName(int32_t i) { return u"Seed" + Utf8ToString(std::to_string(i)); }

// Mixed case in the questions: every other name upper-case.
std::vector<std::pair<String, String>> Questions() {
  std::vector<std::pair<String, String>> questions;
  for (int32_t i = 0; i < kGrants; ++i) {
    String seed = SeedName(i);
    if (i % 2 == 0) seed = UpperCase(seed);
    questions.emplace_back(seed, i % 3 == 0 ? u"PRINT" : u"print");
  }
  return questions;
}

void BM_IsAllow_Grants(benchmark::State& state) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Print", gsAllow);
  for (int32_t i = 0; i < kGrants - 1; ++i) grants->SetSecurity(SeedName(i) + u".Print", gsAllow);
  const auto questions = Questions();
  int64_t allowed = 0;
  for (auto _ : state) {
    allowed = 0;
    for (const auto& [seed, privilege] : questions) allowed += grants->IsAllow(seed, privilege) ? 1 : 0;
    benchmark::DoNotOptimize(allowed);
  }
  if (allowed != kGrants - 1) state.SkipWithError("wrong answers");
  state.SetItemsProcessed(state.iterations() * kGrants);
}
BENCHMARK(BM_IsAllow_Grants)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);

void BM_IsAllow_UnorderedMapFloor(benchmark::State& state) {
  std::unordered_map<String, TGrantSecurity> map;
  map.reserve(kGrants);
  map[u"print"] = gsAllow;
  for (int32_t i = 0; i < kGrants - 1; ++i) map[LowerCase(SeedName(i)) + u".print"] = gsAllow;
  // The floor's questions are folded before the clock runs.
  std::vector<std::pair<String, String>> questions;
  for (const auto& [seed, privilege] : Questions()) {
    questions.emplace_back(LowerCase(privilege), LowerCase(seed) + u"." + LowerCase(privilege));
  }
  int64_t allowed = 0;
  for (auto _ : state) {
    allowed = 0;
    for (const auto& [gate, grant] : questions) {
      const auto g = map.find(gate);
      if (g != map.end() && g->second != gsAllow) continue;
      const auto it = map.find(grant);
      allowed += it != map.end() && it->second == gsAllow ? 1 : 0;
    }
    benchmark::DoNotOptimize(allowed);
  }
  if (allowed != kGrants - 1) state.SkipWithError("wrong answers");
  state.SetItemsProcessed(state.iterations() * kGrants);
}
BENCHMARK(BM_IsAllow_UnorderedMapFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
