// The class registry on a class with 60 published properties (integers, texts, doubles and
// Booleans in turn): FindProperty of the first and the 60th property (as declared and in another
// letter case), ClassInfo() of an object, look-up by class name, and a walk reading every property
// as a Variant: through GetPropValue (the object's class checked for every property) and through a
// TPropertyWalk (checked once). Floors: a hash map look-up of the name, typeid of the object, and
// reading the 60 fields straight into Variants. The registry is frozen first, as in a program.
//
// On a shared machine compare the fastest runs:
//   build/bench/bench_rtti --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <array>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

constexpr size_t kProps = 60;

class TBenchWide : public TObject {
 public:
  std::array<int32_t, kProps> FInt{};
  std::array<String, kProps> FText{};
  std::array<double, kProps> FReal{};
  std::array<bool, kProps> FFlag{};
};

String PropName(size_t i) {
  String name = u"Property";
  if (i + 1 < 10) name += u'0';
  name += IntToStr(static_cast<int64_t>(i + 1));
  return name;
}

template <size_t I>
void AddProperty(TClassBuilder<TBenchWide>& b) {
  const String name = PropName(I);
  switch (I % 4) {
    case 0:
      b.Property(
          name, [](const TBenchWide& o) { return o.FInt[I]; },
          [](TBenchWide& o, int32_t v) { o.FInt[I] = v; });
      break;
    case 1:
      b.Property(
          name, [](const TBenchWide& o) { return o.FText[I]; },
          [](TBenchWide& o, const String& v) { o.FText[I] = v; });
      break;
    case 2:
      b.Property(
          name, [](const TBenchWide& o) { return o.FReal[I]; },
          [](TBenchWide& o, double v) { o.FReal[I] = v; });
      break;
    default:
      b.Property(
          name, [](const TBenchWide& o) { return o.FFlag[I]; },
          [](TBenchWide& o, bool v) { o.FFlag[I] = v; });
      break;
  }
}

template <size_t... I>
void AddProperties(TClassBuilder<TBenchWide>& b, std::index_sequence<I...>) {
  (AddProperty<I>(b), ...);
}

void RegisterBench() {
  auto b = RegisterClass<TBenchWide>(u"TBenchWide");
  AddProperties(b, std::make_index_sequence<kProps>());
}

TBenchWide& Sample() {
  static TBenchWide* object = [] {
    auto* o = new TBenchWide();  // lives for the whole run
    for (size_t i = 0; i < kProps; ++i) {
      o->FInt[i] = static_cast<int32_t>(i * 7);
      o->FText[i] = u"value " + IntToStr(static_cast<int64_t>(i));
      o->FReal[i] = static_cast<double>(i) / 3;
      o->FFlag[i] = i % 2 == 0;
    }
    return o;
  }();
  return *object;
}

void BM_FindProperty_First(benchmark::State& state) {
  const TClassInfo* c = ClassInfoOf<TBenchWide>();
  const String name = PropName(0);
  for (auto _ : state) benchmark::DoNotOptimize(c->FindProperty(name));
}
BENCHMARK(BM_FindProperty_First);

void BM_FindProperty_60th(benchmark::State& state) {
  const TClassInfo* c = ClassInfoOf<TBenchWide>();
  const String name = PropName(kProps - 1);
  for (auto _ : state) benchmark::DoNotOptimize(c->FindProperty(name));
}
BENCHMARK(BM_FindProperty_60th);

void BM_FindProperty_60th_OtherCase(benchmark::State& state) {
  const TClassInfo* c = ClassInfoOf<TBenchWide>();
  const String name = UpperCase(PropName(kProps - 1));
  for (auto _ : state) benchmark::DoNotOptimize(c->FindProperty(name));
}
BENCHMARK(BM_FindProperty_60th_OtherCase);

void BM_FindProperty_Floor_HashMap(benchmark::State& state) {
  std::unordered_map<String, size_t> index;
  for (size_t i = 0; i < kProps; ++i) index.emplace(PropName(i), i);
  const String name = PropName(kProps - 1);
  for (auto _ : state) benchmark::DoNotOptimize(index.find(name));
}
BENCHMARK(BM_FindProperty_Floor_HashMap);

void BM_ClassInfo(benchmark::State& state) {
  const TObject& o = Sample();
  for (auto _ : state) benchmark::DoNotOptimize(o.ClassInfo());
}
BENCHMARK(BM_ClassInfo);

void BM_ClassInfo_Floor_typeid(benchmark::State& state) {
  const TObject& o = Sample();
  for (auto _ : state) benchmark::DoNotOptimize(&typeid(o));
}
BENCHMARK(BM_ClassInfo_Floor_typeid);

void BM_FindClassInfo_ByName(benchmark::State& state) {
  const String name = u"tbenchwide";
  for (auto _ : state) benchmark::DoNotOptimize(FindClassInfo(name));
}
BENCHMARK(BM_FindClassInfo_ByName);

// Every property of the object read as a Variant: the walk of a writer that streams the object.
void BM_PropertyWalk(benchmark::State& state) {
  const TObject& o = Sample();
  for (auto _ : state) {
    const TClassInfo* c = o.ClassInfo();
    for (const TPropInfo* p : c->Properties()) {
      Variant v = GetPropValue(o, *p);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kProps));
}
BENCHMARK(BM_PropertyWalk);

// The same walk with the class checked once.
void BM_PropertyWalk_CheckedOnce(benchmark::State& state) {
  const TObject& o = Sample();
  for (auto _ : state) {
    TPropertyWalk walk(o);
    for (const TPropInfo* p : walk.Properties()) {
      Variant v = walk.GetValue(*p);
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kProps));
}
BENCHMARK(BM_PropertyWalk_CheckedOnce);

void BM_PropertyWalk_Floor_Direct(benchmark::State& state) {
  const TBenchWide& o = Sample();
  for (auto _ : state) {
    for (size_t i = 0; i < kProps; ++i) {
      Variant v;
      switch (i % 4) {
        case 0: v = o.FInt[i]; break;
        case 1: v = o.FText[i]; break;
        case 2: v = o.FReal[i]; break;
        default: v = bool(o.FFlag[i]); break;
      }
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kProps));
}
BENCHMARK(BM_PropertyWalk_Floor_Direct);

}  // namespace

int main(int argc, char** argv) {
  AddRegistration(&RegisterBench);
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
