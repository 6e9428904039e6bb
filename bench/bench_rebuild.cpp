// The database builder's rebuild of a SQLite file of 100,000 rows (the pump copies every row
// through a prepared insert) against the floor: the same rows copied by one plain
// "insert into ... select" inside SQLite. Rows per second in the counter "rows/s".
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "database/zelSQLite.h"
#include "platform/Runtime.h"
#include "schema/SQLiteScriptor.h"
#include "schema/Schema.h"

using namespace vantrel;

namespace {

constexpr int kRows = 100000;
namespace fs = std::filesystem;

fs::path Folder() {
  static const fs::path folder = [] {
    const char* tmp = getenv("TMPDIR");
    fs::path f = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vantrel_bench_rebuild_" + std::to_string(getpid()));
    fs::remove_all(f);
    fs::create_directories(f / "resource");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "shop" / "shop.zlq", f / "resource" / "shop.zlq");
    return f;
  }();
  return folder;
}

String Text(const fs::path& p) { return Utf8ToString(p.string()); }

// A fresh Shop database with kRows goods.
void MakeDatabase(TSQLiteScriptor& scriptor, const fs::path& file) {
  for (const auto& e : fs::directory_iterator(Folder()))
    if (e.path().filename() != "resource") fs::remove_all(e.path());
  if (!scriptor.CreateDB(Text(file))) throw Exception(u"create failed");
  Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
  conn->SetResource(Text(file));
  conn->Connect();
  conn->Execute(Format(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %d) "
                       u"insert into Goods (GdsName) select 'Article ' || i from n",
                       {kRows}));
}

void BM_Rebuild_Floor(benchmark::State& state) {
  Owned<TSQLiteScriptor> scriptor = New<TSQLiteScriptor>();
  scriptor->EnumFiles(Text(Folder() / "resource"));
  const fs::path file = Folder() / "floor.db3";
  for (auto _ : state) {
    state.PauseTiming();
    MakeDatabase(*scriptor, file);
    Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
    conn->SetResource(Text(file));
    conn->Connect();
    conn->Execute(u"create table Goods2 (GdsID integer primary key autoincrement not null, GdsName varchar(50))");
    state.ResumeTiming();
    conn->Execute(u"begin");
    conn->Execute(u"insert into Goods2 (GdsID, GdsName) select GdsID, GdsName from Goods");
    conn->Execute(u"commit");
  }
  state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rebuild_Builder(benchmark::State& state) {
  Owned<TSQLiteScriptor> scriptor = New<TSQLiteScriptor>();
  scriptor->EnumFiles(Text(Folder() / "resource"));
  const fs::path file = Folder() / "shop.db3";
  for (auto _ : state) {
    state.PauseTiming();
    MakeDatabase(*scriptor, file);
    state.ResumeTiming();
    if (!scriptor->RebuildDB(Text(file))) state.SkipWithError("rebuild failed");
  }
  state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Rebuild_Floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Rebuild_Builder)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(Folder(), error);
  return 0;
}
