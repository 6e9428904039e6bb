// The database builder's rebuild of a SQLite file of 1,000,000 rows (the pump copies the rows in
// groups of 64 per prepared INSERT inside the target's transaction) against the floor: the sqlite3
// shell copying the same rows of the same file with "INSERT INTO new SELECT * FROM old" in one
// transaction, into a table made like the rebuilt one, whose index is built after the rows as the
// rebuild builds it. Both start from a fresh copy of one source file; rows per second in the
// counter "rows/s" (wall time); the ratio is the builder's time over the floor's. On a loaded
// machine compare CPU times as well: the shell's is its counter "shell_cpu_ms".
//
//   bench_rebuild [--rows N] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "database/qucSQLiteHeader.h"
#include "database/zelSQLite.h"
#include "platform/Runtime.h"
#include "schema/SQLiteScriptor.h"
#include "schema/Schema.h"

using namespace vantrel;

namespace {

int64_t gRows = 1000000;
namespace fs = std::filesystem;

fs::path Folder() {
  static const fs::path folder = [] {
    const char* tmp = getenv("TMPDIR");
    fs::path f = fs::path(tmp && *tmp ? tmp : "/tmp") / ("vantrel_bench_rebuild_" + std::to_string(getpid()));
    fs::remove_all(f);
    fs::create_directories(f / "resource");
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "tests" / "fixtures" / "shop" / "shop.zlq",
                  f / "resource" / "shop.zlq");
    return f;
  }();
  return folder;
}

String Text(const fs::path& p) { return Utf8ToString(p.string()); }

// The Shop database with gRows goods, made once; every iteration starts from a copy of it.
const fs::path& Source() {
  static const fs::path source = [] {
    const fs::path file = Folder() / "source.db3";
    Owned<TSQLiteScriptor> scriptor = New<TSQLiteScriptor>();
    scriptor->EnumFiles(Text(Folder() / "resource"));
    if (!scriptor->CreateDB(Text(file))) throw Exception(u"create failed");
    Owned<TzelSQLiteConnection> conn = New<TzelSQLiteConnection>();
    conn->SetResource(Text(file));
    conn->Connect();
    conn->Execute(
        Format(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %d) "
               u"insert into Goods (GdsName) select 'Article ' || i from n",
               {gRows}));
    return file;
  }();
  return source;
}

fs::path FreshCopy(const char* name) {
  const fs::path file = Folder() / name;
  for (const auto& e : fs::directory_iterator(Folder()))
    if (e.path().filename().string().starts_with(name)) fs::remove(e.path());
  fs::copy_file(Source(), file);
  return file;
}

// CPU seconds of the finished children (the sqlite3 shell), user and system.
double ChildCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Rebuild_Floor_sqlite3_shell(benchmark::State& state) {
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = FreshCopy("floor.db3");
    const std::string command =
        "sqlite3 '" + file.string() +
        "' 'BEGIN; CREATE TABLE Goods2 (GdsID integer primary key autoincrement not null, GdsName "
        "varchar(50)); "
        "INSERT INTO Goods2 SELECT * FROM Goods; CREATE INDEX IdxGdsName2 ON Goods2 (GdsName); COMMIT;'";
    state.ResumeTiming();
    const double before = ChildCpuSeconds();
    if (std::system(command.c_str()) != 0) state.SkipWithError("the sqlite3 shell failed (is it installed?)");
    cpu += ChildCpuSeconds() - before;
  }
  // The shell's own CPU time (the "CPU" column counts this process only).
  state.counters["shell_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
  state.counters["rows/s"] =
      benchmark::Counter(double(gRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Two more floors: the library's own copy (prepared inserts stepped with values bound straight
// from the reader's columns, one transaction) into a new file made like the rebuilt one, row by
// row (`rows` 1: what a pump copying row by row cannot go below) and in groups of 64 rows per
// INSERT with each group inside a savepoint, the rows after the last whole group one by one (as
// the pump copies now: what it cannot go below).
void LibraryCopy(benchmark::State& state, int rows) {
  TqucSQLiteLib& lib = SQLiteLib();
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = FreshCopy("rows.db3");
    const fs::path target = Folder() / "rows.db3_";
    fs::remove(target);
    state.ResumeTiming();
    sqlite3 *src = nullptr, *dst = nullptr;
    lib.open_v2(file.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
    lib.open_v2(target.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    lib.exec(
        dst,
        "BEGIN; CREATE TABLE Goods (GdsID integer primary key autoincrement not null, GdsName varchar(50))",
        nullptr, nullptr, nullptr);
    lib.exec(src, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *reader = nullptr, *single = nullptr, *group = nullptr;
    const std::u16string select = u"select GdsID, GdsName from Goods";
    std::u16string insert = u"insert into Goods (GdsID, GdsName) values (?, ?)";
    lib.prepare16_v2(src, select.data(), -1, &reader, nullptr);
    lib.prepare16_v2(dst, insert.data(), -1, &single, nullptr);
    for (int k = 1; k < rows; ++k) insert += u", (?, ?)";
    lib.prepare16_v2(dst, insert.data(), -1, &group, nullptr);
    const int64_t grouped = rows > 1 ? gRows / rows * rows : 0;
    int64_t row = 0;
    int held = 0;
    while (lib.step(reader) == SQLITE_ROW) {
      sqlite3_stmt* writer = row < grouped ? group : single;
      const int at = row < grouped ? held * 2 : 0;
      lib.bind_int64(writer, at + 1, lib.column_int64(reader, 0));
      // A group's texts are copied (the reader's buffer changes with the next row); a single row is
      // stepped before the reader moves.
      lib.bind_text(writer, at + 2, reinterpret_cast<const char*>(lib.column_text(reader, 1)),
                    lib.column_bytes(reader, 1), writer == group ? SQLITE_TRANSIENT : SQLITE_STATIC);
      ++row;
      if (writer == group && ++held < rows) continue;
      held = 0;
      if (writer == group) lib.exec(dst, "SAVEPOINT g", nullptr, nullptr, nullptr);
      if (lib.step(writer) != SQLITE_DONE) state.SkipWithError("insert failed");
      lib.reset(writer);
      if (writer == group) lib.exec(dst, "RELEASE g", nullptr, nullptr, nullptr);
    }
    lib.finalize(reader);
    lib.finalize(single);
    lib.finalize(group);
    lib.exec(dst, "CREATE INDEX IdxGdsName ON Goods (GdsName); COMMIT", nullptr, nullptr, nullptr);
    lib.exec(src, "ROLLBACK", nullptr, nullptr, nullptr);
    lib.close_v2(src);
    lib.close_v2(dst);
  }
  state.counters["rows/s"] =
      benchmark::Counter(double(gRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rebuild_Floor_library_row_by_row(benchmark::State& state) { LibraryCopy(state, 1); }
void BM_Rebuild_Floor_library_groups_of_64(benchmark::State& state) { LibraryCopy(state, 64); }

void BM_Rebuild_Builder(benchmark::State& state) {
  Owned<TSQLiteScriptor> scriptor = New<TSQLiteScriptor>();
  scriptor->EnumFiles(Text(Folder() / "resource"));
  scriptor->Root()->Items()->Items(0)->Info.Version += 1;  // as after an upgrade of the schema
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = FreshCopy("shop.db3");
    state.ResumeTiming();
    if (!scriptor->RebuildDB(Text(file))) state.SkipWithError("rebuild failed");
  }
  state.counters["rows/s"] =
      benchmark::Counter(double(gRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Rebuild_Floor_sqlite3_shell)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rebuild_Floor_library_row_by_row)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rebuild_Floor_library_groups_of_64)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rebuild_Builder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  TRuntime runtime;
  RegisterAll();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      gRows = std::atoll(argv[i + 1]);
      for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  Source();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(Folder(), error);
  return 0;
}
