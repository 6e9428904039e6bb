// JSON document model against RapidJSON used directly: parse and write throughput on a generated
// ~10 MB document (an array of attendance-like records with texts, numbers, Booleans, nulls,
// escapes and Arabic text). Every figure counts the bytes of the UTF-8 document, so MB/s compare
// directly. Parsing includes freeing the tree.
//
// On a shared machine compare the fastest runs ("_min"), with the runs of all benchmarks mixed:
//   build/bench/bench_json --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//                          --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Json.h"

using namespace vantrel;

namespace {

const std::string& Document() {
  static const std::string doc = [] {
    std::string s = "[";
    char buffer[600];
    for (int i = 0; s.size() < 10 * 1000 * 1000; ++i) {
      std::snprintf(
          buffer, sizeof buffer,
          "%s{\"ID\":%d,\"Guid\":\"{%08x-1f2e-4d3c-8b7a-%012x}\",\"Name\":\"Employee %d\","
          "\"NameAr\":\"\xD9\x85\xD9\x88\xD8\xB8\xD9\x81 %d\",\"Department\":\"Sales \\\"East\\\"\","
          "\"Salary\":%d.%02d,\"Rate\":1.5e-3,\"Active\":%s,\"Manager\":null,"
          "\"Tags\":[\"day\",\"shift\\n%d\"],\"Joined\":%d,\"Note\":\"in at 08:0%d \xC3\xA9\"}",
          i == 0 ? "" : ",", i, i * 2654435761u, i * 40503u, i, i, 1000 + i % 5000, i % 100,
          i % 3 ? "true" : "false", i % 7, 1700000000 + i * 60, i % 10);
      s += buffer;
    }
    s += "]";
    return s;
  }();
  return doc;
}

constexpr unsigned kRapidFlags =
    rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag;

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}

// ---- parse ----

void BM_Parse_Layer(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    auto v = TJSONValue::ParseJSONValue(doc);
    benchmark::DoNotOptimize(v.get());
  }
  SetBytes(state);
}
BENCHMARK(BM_Parse_Layer)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// The same reading RapidJSON's own DOM does with the same flags (numbers kept as text, UTF-8
// checked): the floor.
void BM_Parse_RapidJSON(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse<kRapidFlags>(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.IsArray());
  }
  SetBytes(state);
}
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// RapidJSON's DOM with its default flags (numbers converted to binary, no UTF-8 check).
void BM_Parse_RapidJSON_Default(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.IsArray());
  }
  SetBytes(state);
}
BENCHMARK(BM_Parse_RapidJSON_Default)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// ---- write ----

void BM_Write_Layer_Utf8(benchmark::State& state) {
  const auto v = TJSONValue::ParseJSONValue(Document());
  if (v->ToJSONUtf8() != Document()) state.SkipWithError("the layer does not reproduce the document");
  for (auto _ : state) {
    std::string text = v->ToJSONUtf8();
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_Write_Layer_Utf8)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_Write_Layer_String(benchmark::State& state) {
  const auto v = TJSONValue::ParseJSONValue(Document());
  for (auto _ : state) {
    String text = v->ToJSON();
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_Write_Layer_String)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// RapidJSON writing its DOM to UTF-8 text. Its DOM has no number kept as text, so this is given
// twice: numbers as binary values (printed by its own double formatting, "1.50" comes out "1.5"),
// and numbers read as strings (printed as quoted strings: the same character work as raw text).
void BM_Write_RapidJSON_Numbers(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(Document().data(), Document().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_Write_RapidJSON_Numbers)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_Write_RapidJSON_NumbersAsStrings(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse<kRapidFlags>(Document().data(), Document().size());
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    d.Accept(writer);
    std::string text(buffer.GetString(), buffer.GetSize());
    benchmark::DoNotOptimize(text.data());
  }
  SetBytes(state);
}
BENCHMARK(BM_Write_RapidJSON_NumbersAsStrings)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
