// KRN profiles against RapidJSON on the same data, two shapes of record:
//   - 10,000 records of four properties (an integer, a name, a date-time and a 2 KB Base64 text,
//     like a finger template): both sides mostly copy the long text;
//   - 20,000 small records shaped like attendance rows (eight properties: three integers, a date,
//     two short strings, an enumeration and a Boolean): the per-object and per-property costs.
// Each is written and read as KRN (UTF-16 text, the list's items created and filled through the
// property walker) and written and parsed as JSON by RapidJSON in UTF-16 (the floor: no objects,
// only its DOM; one run also fills the records from the DOM). MB/s count the bytes of each run's
// own UTF-16 text; the times per document compare directly (KRN write against the JSON write,
// KRN read against the JSON parse and fill).
//
// On a shared machine compare the fastest runs ("_min"):
//   build/bench/bench_krn --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
//                         --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "framework/Framework.h"
#include "framework/zelClasses_buffer.h"
#include "framework/zelKRN.h"
#include "platform/RttiBuilder.h"

using namespace vantrel;

namespace {

constexpr int32_t kItems = 10000;

class TRecord : public TKRNItem {
 public:
  int32_t ID = 0;
  String Name;
  TDateTime Stamp = 0;
  String Template;
};

class TRecords : public TKRNItems {
 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    return className == u"TRecord" ? New<TRecord>() : nullptr;
  }
};

// An attendance row.
enum TRowKind { rkCheckIn, rkCheckOut, rkBreakOut, rkBreakIn };
constexpr const char16_t* kRowKindNames[] = {u"rkCheckIn", u"rkCheckOut", u"rkBreakOut", u"rkBreakIn"};
constexpr int32_t kRows = 20000;

class TRow : public TKRNItem {
 public:
  int32_t ID = 0;
  int32_t Employee = 0;
  int32_t Device = 0;
  TDateTime Stamp = 0;
  String Name;
  String Note;
  TRowKind Kind = rkCheckIn;
  bool Verified = false;
};

class TRows : public TKRNItems {
 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView) override {
    return className == u"TRow" ? New<TRow>() : nullptr;
  }
};

using TJsonChar = char16_t;
using TJsonEncoding = rapidjson::UTF16<TJsonChar>;
using TJsonBuffer = rapidjson::GenericStringBuffer<TJsonEncoding>;
using TJsonWriter = rapidjson::Writer<TJsonBuffer, TJsonEncoding, TJsonEncoding>;
using TJsonDocument = rapidjson::GenericDocument<TJsonEncoding>;

void Register() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFramework();
    RegisterClass<TRecord, TKRNItem>(u"TRecord")
        .Property(u"ID", &TRecord::ID, &TRecord::ID)
        .Property(u"Name", &TRecord::Name, &TRecord::Name)
        .Property(u"Stamp", &TRecord::Stamp, &TRecord::Stamp)
        .DateTime()
        .Property(u"Template", &TRecord::Template, &TRecord::Template);
    RegisterClass<TRecords, TKRNItems>(u"TRecords");
    RegisterEnum<TRowKind>(u"TRowKind",
                           {kRowKindNames[0], kRowKindNames[1], kRowKindNames[2], kRowKindNames[3]});
    RegisterClass<TRow, TKRNItem>(u"TRow")
        .Property(u"ID", &TRow::ID, &TRow::ID)
        .Property(u"Employee", &TRow::Employee, &TRow::Employee)
        .Property(u"Device", &TRow::Device, &TRow::Device)
        .Property(u"Stamp", &TRow::Stamp, &TRow::Stamp)
        .DateTime()
        .Property(u"Name", &TRow::Name, &TRow::Name)
        .Property(u"Note", &TRow::Note, &TRow::Note)
        .Property(u"Kind", &TRow::Kind, &TRow::Kind)
        .Property(u"Verified", &TRow::Verified, &TRow::Verified);
    RegisterClass<TRows, TKRNItems>(u"TRows");
    FreezeRegistry();  // as every program's start-up does: class look-ups take no lock from here
  });
}

TRecords& Records() {
  static Scoped<TRecords>* records = [] {
    Register();
    auto* list = new Scoped<TRecords>();  // lives for the whole run
    uint8_t bytes[1536];
    for (int32_t i = 0; i < kItems; ++i) {
      for (size_t b = 0; b < sizeof bytes; ++b) bytes[b] = static_cast<uint8_t>((i * 131 + b * 7) ^ (b >> 3));
      auto record = New<TRecord>();
      record->ID = i + 1;
      record->Name = u"Employee " + IntToStr(i);
      record->Stamp = 45000.25 + i / 1440.0;
      record->Template = EncodeBase64(bytes, sizeof bytes);  // 2048 characters
      list->Add(std::move(record));
    }
    return list;
  }();
  return *records;
}

const String& KRNText() {
  static const String text = Records().SaveToString();
  return text;
}

void WriteJson(TJsonWriter& writer) {
  writer.StartArray();
  for (TKRNItem* item : Records()) {
    const auto* record = static_cast<const TRecord*>(item);
    writer.StartObject();
    writer.Key(u"ID");
    writer.Int(record->ID);
    writer.Key(u"Name");
    writer.String(record->Name.data(), static_cast<rapidjson::SizeType>(record->Name.size()));
    writer.Key(u"Stamp");
    writer.Double(record->Stamp);
    writer.Key(u"Template");
    writer.String(record->Template.data(), static_cast<rapidjson::SizeType>(record->Template.size()));
    writer.EndObject();
  }
  writer.EndArray();
}

const std::u16string& JsonText() {
  static const std::u16string text = [] {
    TJsonBuffer buffer;
    TJsonWriter writer(buffer);
    WriteJson(writer);
    return std::u16string(buffer.GetString(), buffer.GetSize() / sizeof(TJsonChar));
  }();
  return text;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void SetBytes(benchmark::State& state, size_t units) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(units * 2));
  state.counters["text_MB"] = static_cast<double>(units * 2) / 1e6;
}

void BM_KRN_Write(benchmark::State& state) {
  TRecords& records = Records();
  Scoped<TMemoryStream> memory;
  records.SaveToStream(memory);  // the stream's memory is in place before the timed runs
  for (auto _ : state) {
    memory.SetPosition(0);  // the memory of the last run is reused, as RapidJSON's buffer is
    records.SaveToStream(memory);
    benchmark::DoNotOptimize(memory.Memory());
  }
  if (MemoryStreamText(memory) != KRNText()) state.SkipWithError("the text differs");
  SetBytes(state, KRNText().size());
}
BENCHMARK(BM_KRN_Write)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_KRN_Read(benchmark::State& state) {
  const String& text = KRNText();
  Scoped<TRecords> records;
  for (auto _ : state) {
    records.LoadFromString(text);
    benchmark::DoNotOptimize(records.Count());
  }
  if (records.Count() != kItems || records.SaveToString() != text) state.SkipWithError("the records differ");
  SetBytes(state, text.size());
}
BENCHMARK(BM_KRN_Read)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_JSON_Write_RapidJSON(benchmark::State& state) {
  TJsonBuffer buffer;
  {
    TJsonWriter warm(buffer);  // the buffer's memory is in place before the timed runs
    WriteJson(warm);
  }
  for (auto _ : state) {
    buffer.Clear();
    TJsonWriter writer(buffer);
    WriteJson(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state, JsonText().size());
}
BENCHMARK(BM_JSON_Write_RapidJSON)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_JSON_Parse_RapidJSON(benchmark::State& state) {
  const std::u16string& text = JsonText();
  for (auto _ : state) {
    TJsonDocument document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.IsArray());
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_JSON_Parse_RapidJSON)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// Parsing and filling the same records from the DOM, as the KRN read does.
void BM_JSON_ParseAndFill_RapidJSON(benchmark::State& state) {
  const std::u16string& text = JsonText();
  Scoped<TRecords> records;
  for (auto _ : state) {
    TJsonDocument document;
    document.Parse(text.c_str());
    records.Clear();
    for (const auto& value : document.GetArray()) {
      auto record = New<TRecord>();
      record->ID = value[u"ID"].GetInt();
      record->Name.assign(value[u"Name"].GetString(), value[u"Name"].GetStringLength());
      record->Stamp = value[u"Stamp"].GetDouble();
      record->Template.assign(value[u"Template"].GetString(), value[u"Template"].GetStringLength());
      records.Add(std::move(record));
    }
    benchmark::DoNotOptimize(records.Count());
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_JSON_ParseAndFill_RapidJSON)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

// ---- small records ------------------------------------------------------------------------------

TRows& Rows() {
  static Scoped<TRows>* rows = [] {
    Register();
    auto* list = new Scoped<TRows>();  // lives for the whole run
    for (int32_t i = 0; i < kRows; ++i) {
      auto row = New<TRow>();
      row->ID = i + 1;
      row->Employee = 1000 + i % 300;
      row->Device = 1 + i % 7;
      row->Stamp = 45000.25 + i / 1440.0;
      row->Name = u"Emp " + IntToStr(i % 300);
      row->Note = i % 5 == 0 ? u"late" : u"ok";
      row->Kind = static_cast<TRowKind>(i % 4);
      row->Verified = i % 3 != 0;
      list->Add(std::move(row));
    }
    return list;
  }();
  return *rows;
}

const String& RowsKRNText() {
  static const String text = Rows().SaveToString();
  return text;
}

void WriteRowsJson(TJsonWriter& writer) {
  writer.StartArray();
  for (TKRNItem* item : Rows()) {
    const auto* row = static_cast<const TRow*>(item);
    writer.StartObject();
    writer.Key(u"ID");
    writer.Int(row->ID);
    writer.Key(u"Employee");
    writer.Int(row->Employee);
    writer.Key(u"Device");
    writer.Int(row->Device);
    writer.Key(u"Stamp");
    writer.Double(row->Stamp);
    writer.Key(u"Name");
    writer.String(row->Name.data(), static_cast<rapidjson::SizeType>(row->Name.size()));
    writer.Key(u"Note");
    writer.String(row->Note.data(), static_cast<rapidjson::SizeType>(row->Note.size()));
    writer.Key(u"Kind");
    writer.String(kRowKindNames[row->Kind]);  // by name, as KRN writes it
    writer.Key(u"Verified");
    writer.Bool(row->Verified);
    writer.EndObject();
  }
  writer.EndArray();
}

const std::u16string& RowsJsonText() {
  static const std::u16string text = [] {
    TJsonBuffer buffer;
    TJsonWriter writer(buffer);
    WriteRowsJson(writer);
    return std::u16string(buffer.GetString(), buffer.GetSize() / sizeof(TJsonChar));
  }();
  return text;
}

void BM_KRN_Write_SmallRecords(benchmark::State& state) {
  TRows& rows = Rows();
  Scoped<TMemoryStream> memory;
  rows.SaveToStream(memory);
  for (auto _ : state) {
    memory.SetPosition(0);
    rows.SaveToStream(memory);
    benchmark::DoNotOptimize(memory.Memory());
  }
  if (MemoryStreamText(memory) != RowsKRNText()) state.SkipWithError("the text differs");
  SetBytes(state, RowsKRNText().size());
}
BENCHMARK(BM_KRN_Write_SmallRecords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_KRN_Read_SmallRecords(benchmark::State& state) {
  const String& text = RowsKRNText();
  Scoped<TRows> rows;
  for (auto _ : state) {
    rows.LoadFromString(text);
    benchmark::DoNotOptimize(rows.Count());
  }
  if (rows.Count() != kRows || rows.SaveToString() != text) state.SkipWithError("the records differ");
  SetBytes(state, text.size());
}
BENCHMARK(BM_KRN_Read_SmallRecords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_JSON_Write_RapidJSON_SmallRecords(benchmark::State& state) {
  TJsonBuffer buffer;
  {
    TJsonWriter warm(buffer);
    WriteRowsJson(warm);
  }
  for (auto _ : state) {
    buffer.Clear();
    TJsonWriter writer(buffer);
    WriteRowsJson(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetBytes(state, RowsJsonText().size());
}
BENCHMARK(BM_JSON_Write_RapidJSON_SmallRecords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

void BM_JSON_Parse_RapidJSON_SmallRecords(benchmark::State& state) {
  const std::u16string& text = RowsJsonText();
  for (auto _ : state) {
    TJsonDocument document;
    document.Parse(text.c_str());
    benchmark::DoNotOptimize(document.IsArray());
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_JSON_Parse_RapidJSON_SmallRecords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Min);

TRowKind RowKindOf(const TJsonDocument::ValueType& value) {
  const std::u16string_view name(value.GetString(), value.GetStringLength());
  for (int32_t k = 0; k < 4; ++k)
    if (name == kRowKindNames[k]) return static_cast<TRowKind>(k);
  return rkCheckIn;
}

// Parsing and filling the same rows from the DOM, as the KRN read does.
void BM_JSON_ParseAndFill_RapidJSON_SmallRecords(benchmark::State& state) {
  const std::u16string& text = RowsJsonText();
  Scoped<TRows> rows;
  for (auto _ : state) {
    TJsonDocument document;
    document.Parse(text.c_str());
    rows.Clear();
    for (const auto& value : document.GetArray()) {
      auto row = New<TRow>();
      row->ID = value[u"ID"].GetInt();
      row->Employee = value[u"Employee"].GetInt();
      row->Device = value[u"Device"].GetInt();
      row->Stamp = value[u"Stamp"].GetDouble();
      row->Name.assign(value[u"Name"].GetString(), value[u"Name"].GetStringLength());
      row->Note.assign(value[u"Note"].GetString(), value[u"Note"].GetStringLength());
      row->Kind = RowKindOf(value[u"Kind"]);
      row->Verified = value[u"Verified"].GetBool();
      rows.Add(std::move(row));
    }
    benchmark::DoNotOptimize(rows.Count());
  }
  // RapidJSON's default parse may miss the last bit of a double: the rows are not compared by text.
  if (rows.Count() != kRows || static_cast<TRow*>(rows.Last())->Name != u"Emp 199")
    state.SkipWithError("the records differ");
  SetBytes(state, text.size());
}
BENCHMARK(BM_JSON_ParseAndFill_RapidJSON_SmallRecords)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Min);

}  // namespace

BENCHMARK_MAIN();
