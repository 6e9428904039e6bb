// The SQLite engine of the database layer against the SQLite C API doing the same work (the
// floor): 1,000,000 rows of three columns (integer, real, text) inserted in one transaction, and
// read back. Both sides run on the same library (bound at run time), the same file settings and
// the same UTF-8 to UTF-16 conversion of the text; the layer's rows are read through fields
// looked up once (they stay valid for the whole result) and, in a third case, by name per row.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database/Database.h"
#include "database/zelSQLite.h"

using namespace vantrel;

namespace {

// Items/s below multiply iterations by this, so the rates count rows. Each insert iteration writes
// this many rows, and each read iteration reads this many back.
constexpr int kRows = 1000000;

// Each row's text is held twice. The UTF-8 copy goes to the floor's bind_text; the String copy,
// converted once here and never inside a timed loop, goes to the layer's SetAsString.
struct TData {
  std::vector<int64_t> Ints;
  std::vector<double> Reals;
  std::vector<std::string> Texts8;
  std::vector<String> Texts;
};

// The rows are built on the first call only. main calls this before the benchmarks run, so
// building them is never timed. Example, row 3: Ints 23757 (3 * 7919), Reals 0.75, text "Employee
// 3".
const TData& Data() {
  static const TData data = [] {
    TData d;
    d.Ints.reserve(kRows);
    d.Reals.reserve(kRows);
    d.Texts8.reserve(kRows);
    d.Texts.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
      d.Ints.push_back(int64_t(i) * 7919);
      d.Reals.push_back(i * 0.25);
      d.Texts8.push_back("Employee " + std::to_string(i));
      d.Texts.push_back(Utf8ToString(d.Texts8.back()));
    }
    return d;
  }();
  return data;
}

// One folder per process, made by mkdtemp under TMPDIR, or under /tmp when TMPDIR is unset or
// empty. The run aborts if it cannot be made, since every database path is built from it.
std::string Folder() {
  static const std::string folder = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
  }();
  return folder;
}

// main keeps one of these as a local, so the whole folder, read file included, is removed when
// main returns. Removal errors are ignored.
struct TFolderCleanup {
  ~TFolderCleanup() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
};

// SQLITE_DONE and SQLITE_ROW pass as well as SQLITE_OK, so step results go through the same check.
// Any other code prints and aborts.
void CheckRc(int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s failed: %d\n", what, rc);
    abort();
  }
}

// The floor's connection: the same open flags and PRAGMAs as the layer's defaults.
sqlite3* OpenRaw(const std::string& path) {
  TqucSQLiteLib& lib = SQLiteLib();
  sqlite3* db = nullptr;
  CheckRc(lib.open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_CREATE,
                      nullptr),
          "open");
  CheckRc(lib.exec(db,
                   "PRAGMA encoding=\"UTF-8\"; PRAGMA foreign_keys=ON; PRAGMA locking_mode=NORMAL; "
                   "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL",
                   nullptr, nullptr, nullptr),
          "pragmas");
  return db;
}

void InsertRaw(const std::string& path) {
  TqucSQLiteLib& lib = SQLiteLib();
  const TData& d = Data();
  sqlite3* db = OpenRaw(path);
  CheckRc(lib.exec(db, "create table t(a integer, b real, c text)", nullptr, nullptr, nullptr), "create");
  CheckRc(lib.exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
  sqlite3_stmt* statement = nullptr;
  // prepare16_v2 takes the length in bytes, hence size() * 2 for char16_t units. Example: this
  // 39-unit text is passed as 78 bytes.
  const std::u16string sql = u"insert into t(a, b, c) values(?, ?, ?)";
  CheckRc(lib.prepare16_v2(db, sql.data(), int(sql.size() * 2), &statement, nullptr), "prepare");
  for (int i = 0; i < kRows; ++i) {
    lib.bind_int64(statement, 1, d.Ints[i]);
    lib.bind_double(statement, 2, d.Reals[i]);
    // the floor has its text as UTF-8 already: no conversion at all
    lib.bind_text(statement, 3, d.Texts8[i].data(), int(d.Texts8[i].size()), SQLITE_STATIC);
    CheckRc(lib.step(statement), "step");
    // reset makes the statement runnable again. The bindings stay, and each one is overwritten on
    // the next pass.
    lib.reset(statement);
  }
  lib.finalize(statement);
  CheckRc(lib.exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  lib.close(db);
}

void InsertLayer(const std::string& path) {
  const TData& d = Data();
  Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
  c->SetResource(Utf8ToString(path));
  c->Connect();
  c->Execute(u"create table t(a integer, b real, c text)");
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  t->Start();
  // The three named parameters are looked up once before the loop, so each row only sets values
  // and executes.
  Owned<TqucSQLCommand> insert = t->CreateCommand(u"insert into t(a, b, c) values(?a, ?b, ?c)");
  TqucParam* a = insert->GetParam(u"a");
  TqucParam* b = insert->GetParam(u"b");
  TqucParam* text = insert->GetParam(u"c");
  for (int i = 0; i < kRows; ++i) {
    a->SetAsInt64(d.Ints[i]);
    b->SetAsDouble(d.Reals[i]);
    text->SetAsString(d.Texts[i]);
    insert->Execute();
  }
  insert.reset();
  t->Commit();
}

// The read file is filled once through the floor's insert path, and both read benchmarks read that
// same file. main calls this before the benchmarks, so the million-row insert is not timed.
const std::string& ReadFile() {
  static const std::string path = [] {
    const std::string p = Folder() + "/read.sqlite";
    InsertRaw(p);
    return p;
  }();
  return path;
}

void BM_Insert_Floor(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    // Building the path and unlinking the file are paused, so only InsertRaw is timed. n gives
    // each iteration its own file: floor0.sqlite, floor1.sqlite, and so on.
    state.PauseTiming();
    const std::string path = Folder() + "/floor" + std::to_string(n++) + ".sqlite";
    state.ResumeTiming();
    InsertRaw(path);
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Insert_Layer(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = Folder() + "/layer" + std::to_string(n++) + ".sqlite";
    state.ResumeTiming();
    InsertLayer(path);
    state.PauseTiming();
    unlink(path.c_str());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Read_Floor(benchmark::State& state) {
  TqucSQLiteLib& lib = SQLiteLib();
  // The connection is opened once, outside the timing loop. Each iteration prepares, steps through
  // all rows and finalizes.
  sqlite3* db = OpenRaw(ReadFile());
  for (auto _ : state) {
    sqlite3_stmt* statement = nullptr;
    const std::u16string sql = u"select a, b, c from t";
    CheckRc(lib.prepare16_v2(db, sql.data(), int(sql.size() * 2), &statement, nullptr), "prepare");
    int64_t sum = 0;
    double total = 0;
    size_t chars = 0;
    while (lib.step(statement) == SQLITE_ROW) {
      sum += lib.column_int64(statement, 0);
      total += lib.column_double(statement, 1);
      const auto* text = reinterpret_cast<const char*>(lib.column_text(statement, 2));
      // column_bytes gives the UTF-8 length, and each row is converted to String. The floor thus
      // pays the same conversion the layer's AsString does.
      const String value = Utf8ToString(std::string_view(text, size_t(lib.column_bytes(statement, 2))));
      chars += value.size();
    }
    lib.finalize(statement);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(chars);
  }
  lib.close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Read_Layer(benchmark::State& state) {
  Owned<TzelSQLiteConnection> c = New<TzelSQLiteConnection>();
  c->SetResource(Utf8ToString(ReadFile()));
  c->Connect();
  Owned<TqucSQLTransaction> t = c->CreateTransaction();
  // Taken from the Arg(0) and Arg(1) registrations below. 0 reuses the fields found once after
  // Execute; 1 looks up all three by name on every row.
  const bool byName = state.range(0) != 0;
  for (auto _ : state) {
    Owned<TqucSQLCommand> select = t->CreateCommand(u"select a, b, c from t");
    int64_t sum = 0;
    double total = 0;
    size_t chars = 0;
    select->Execute();
    TqucField* a = select->GetField(u"a");
    TqucField* b = select->GetField(u"b");
    TqucField* text = select->GetField(u"c");
    while (!select->Done()) {
      if (byName) {
        a = select->GetField(u"a");
        b = select->GetField(u"b");
        text = select->GetField(u"c");
      }
      sum += a->AsInt64();
      total += b->AsDouble();
      chars += text->AsString().size();
      select->Next();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The iteration count is fixed at five, since each iteration inserts or reads a million rows.
BENCHMARK(BM_Insert_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Insert_Layer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Read_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Read_Layer)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("by_name");
BENCHMARK(BM_Read_Layer)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->ArgName("by_name");

}  // namespace

int main(int argc, char** argv) {
  // Both calls come before anything reaches SQLiteLib(), since the library is bound at run time.
  RegisterAll();
  LoadSQLiteLib();
  // Declared before the folder is first made, so its destructor runs last, after Shutdown, even on
  // the early return below.
  TFolderCleanup cleanup;
  (void)Data();
  (void)ReadFile();
  benchmark::Initialize(&argc, argv);
  // An unknown argument ends the run with 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
