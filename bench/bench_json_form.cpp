// The framework's JSON form against RapidJSON on the same data: a TJsonItems profile of 10,000
// items of four properties (an integer, a name, a date-time as a float and a Boolean), written
// and read through the property walker (the list's items created and filled), beside RapidJSON
// writing the same records and parsing them into its DOM in UTF-16 (the floor: no objects). One
// more run parses and fills the records from the DOM. MB/s count the bytes of each run's own
// UTF-16 text; the times per document compare directly.
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_json_form --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                               --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "framework/Framework.h"
#include "framework/zelJson.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

constexpr int32_t kItems = 10000;

class TFormRecord : public TJsonItem {
 public:
  int32_t ID = 0;
  String Name;
  TDateTime Stamp = 0;
  bool Verified = false;
};

class TFormRecords : public TJsonItems {
 public:
  TJsonItemClass ItemClass() const override { return ClassInfoOf<TFormRecord>(); }

 protected:
  Owned<TJsonItem> DoCreateItem(TJsonItemClass) override { return New<TFormRecord>(); }
};

using TRapidChar = char16_t;
using TRapidEncoding = rapidjson::UTF16<TRapidChar>;
using TRapidBuffer = rapidjson::GenericStringBuffer<TRapidEncoding>;
using TRapidWriter = rapidjson::Writer<TRapidBuffer, TRapidEncoding, TRapidEncoding>;
using TRapidDocument = rapidjson::GenericDocument<TRapidEncoding>;

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramework();
    RegisterClass<TFormRecord, TJsonItem>(u"TFormRecord")
        .Property(u"ID", &TFormRecord::ID, &TFormRecord::ID)
        .Property(u"Name", &TFormRecord::Name, &TFormRecord::Name)
        .Property(u"Stamp", &TFormRecord::Stamp, &TFormRecord::Stamp)
        .DateTime()
        .Property(u"Verified", &TFormRecord::Verified, &TFormRecord::Verified);
    RegisterClass<TFormRecords, TJsonItems>(u"TFormRecords");
    FreezeRegistry();  // as every program's start-up does: class look-ups take no lock from here
  });
}

TFormRecords& Records() {
  static Scoped<TFormRecords>* records = [] {
    Register();
    auto* list = new Scoped<TFormRecords>();  // lives for the whole run
    for (int32_t i = 0; i < kItems; ++i) {
      auto record = New<TFormRecord>();
      record->ID = i + 1;
      record->Name = u"Employee " + IntToStr(i);
      record->Stamp = 45000.25 + i / 1440.0;
      record->Verified = i % 3 != 0;
      list->Add(std::move(record));
    }
    return list;
  }();
  return *records;
}

const String& FormText() {
  static const String text = Records().SaveToString();
  return text;
}

void WriteRapid(TRapidWriter& writer) {
  writer.StartObject();
  writer.Key(u"Objects");
  writer.StartArray();
  for (TJsonItem* item : Records()) {
    const auto* record = static_cast<const TFormRecord*>(item);
    writer.StartObject();
    writer.Key(u"ID");
    writer.Int(record->ID);
    writer.Key(u"Name");
    writer.String(record->Name.data(), static_cast<rapidjson::SizeType>(record->Name.size()));
    writer.Key(u"Stamp");
    writer.Double(record->Stamp);
    writer.Key(u"Verified");
    writer.Bool(record->Verified);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
}

const std::u16string& RapidText() {
  static const std::u16string text = [] {
    TRapidBuffer buffer;
    TRapidWriter writer(buffer);
    WriteRapid(writer);
    return std::u16string(buffer.GetString(), buffer.GetSize() / sizeof(TRapidChar));
  }();
  return text;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SetBytes(benchmark::State& state, size_t units) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(units * 2));
  state.counters["text_MB"] = static_cast<double>(units * 2) / 1e6;
}

void BM_JsonForm_Write(benchmark::State& state) {
  TFormRecords& records = Records();
  Scoped<TMemoryStream> memory;
  records.SaveToStream(memory);  // the stream's memory is in place before the timed runs
  for (auto _ : state) {
    memory.SetPosition(0);
    records.SaveToStream(memory);
    benchmark::DoNotOptimize(memory.Memory());
  }
  if (MemoryStreamText(memory) != FormText()) state.SkipWithError("the text differs");
  SetBytes(state, FormText().size());
}
BENCHMARK(BM_JsonForm_Write)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_JsonForm_Read(benchmark::State& state) {
  const String& text = FormText();
  Scoped<TFormRecords> records;
  for (auto _ : state) {
    records.LoadFromString(text);
    benchmark::DoNotOptimize(records.Count());
  }
  if (records.Count() != kItems || records.SaveToString() != text) state.SkipWithError("the records differ");
  SetBytes(state, text.size());
}
BENCHMARK(BM_JsonForm_Read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_RapidJSON_Write(benchmark::State& state) {
  TRapidBuffer buffer;
  {
    TRapidWriter warm(buffer);
    WriteRapid(warm);
  }
  for (auto _ : state) {
    buffer.Clear();
    TRapidWriter writer(buffer);
    WriteRapid(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state, RapidText().size());
}
BENCHMARK(BM_RapidJSON_Write)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_RapidJSON_Parse(benchmark::State& state) {
  const std::u16string& text = RapidText();
  for (auto _ : state) {
    TRapidDocument document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.IsObject());
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_RapidJSON_Parse)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// Parsing and filling the same records from the DOM, as the form's read does.
void BM_RapidJSON_ParseAndFill(benchmark::State& state) {
  const std::u16string& text = RapidText();
  Scoped<TFormRecords> records;
  for (auto _ : state) {
    TRapidDocument document;
    document.Parse(text.c_str());
    records.Clear();
    for (const auto& value : document[u"Objects"].GetArray()) {
      auto record = New<TFormRecord>();
      record->ID = value[u"ID"].GetInt();
      record->Name.assign(value[u"Name"].GetString(), value[u"Name"].GetStringLength());
      record->Stamp = value[u"Stamp"].GetDouble();
      record->Verified = value[u"Verified"].GetBool();
      records.Add(std::move(record));
    }
    benchmark::DoNotOptimize(records.Count());
  }
  if (records.Count() != kItems) state.SkipWithError("the records differ");
  SetBytes(state, text.size());
}
BENCHMARK(BM_RapidJSON_ParseAndFill)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
