// The SQLite metadata enumerator against the same catalogue queries through the SQLite C API (the
// floor): the tables of a 500-table database, then the fields of every table, into items with the
// same attributes (name, type, nullable, primary, default, column number). Both sides run on the
// same library (bound at run time) and the same file; the floor binds the table name as the
// enumerator does and converts every text to UTF-16 as the layer does. `--tables N` for another size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/Database.h"
#include "database/qucDB.h"
#include "database/qucSQLiteMeta.h"
#include "database/zelSQLite.h"

using namespace vantrel;

namespace {

// Number of tables MakeCatalogue creates. main may replace it from `--tables N` before the
// catalogue is made. Both benchmarks report items as iterations times this value, so it has to
// match the file's table count.
int gTables = 500;

std::string MetaFile() {
  // The path is computed once, in a function-local static, so MakeCatalogue, both benchmarks and
  // the cleanup in main all see the same file in the same fresh directory. An unset or empty
  // TMPDIR falls back to /tmp.
  static const std::string file = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel_bench_meta_XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's own buffer. A
    // failure aborts, since every later step needs the file.
    if (!mkdtemp(pattern.data())) abort();
    return pattern + "/catalogue.sqlite";
  }();
  return file;
}

// SQLITE_OK, SQLITE_DONE and SQLITE_ROW count as success. Any other code prints what failed and
// aborts, so a broken setup never yields timings.
void CheckRc(int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fprintf(stderr, "%s failed: %d\n", what, rc);
    abort();
  }
}

// Builds every create statement into one script between BEGIN and COMMIT, so all tables go in one
// transaction and one exec call. With 500 tables of eight columns each, T0 to T499, the
// enumerators should find 4,000 fields.
void MakeCatalogue() {
  TqucSQLiteLib& lib = SQLiteLib();
  sqlite3* db = nullptr;
  CheckRc(lib.open_v2(MetaFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), "open");
  std::string script = "BEGIN;";
  for (int t = 0; t < gTables; ++t)
    script += "create table T" + std::to_string(t) +
              "(ID integer primary key, Code varchar(20) not null default 'x', Name varchar(60), Amount "
              "decimal(12, 4),"
              " Stamp datetime, Note text, Flag boolean default 0, Ref integer);";
  script += "COMMIT;";
  CheckRc(lib.exec(db, script.c_str(), nullptr, nullptr, nullptr), "create");
  lib.close(db);
}

// The floor's item: a name plus ordered name/value attribute pairs, all as UTF-16 Strings, so the
// conversion cost matches the layer's.
struct TRawItem {
  String Name;
  std::vector<std::pair<String, String>> Attributes;
};

String Text16(TqucSQLiteLib& lib, sqlite3_stmt* statement, int column) {
  // The UTF-8 text comes first and its byte length second, and the length drives the conversion. A
  // NULL column gives an empty String, as for a field with no default.
  const auto* text = reinterpret_cast<const char*>(lib.column_text(statement, column));
  return text ? Utf8ToString(std::string_view(text, size_t(lib.column_bytes(statement, column)))) : String();
}

// range(0): 1 prepares the field query once and resets it per table, 0 prepares it per table.
void BM_Catalogue_Floor(benchmark::State& state) {
  const bool once = state.range(0) != 0;
  TqucSQLiteLib& lib = SQLiteLib();
  sqlite3* db = nullptr;
  // No create flag here, so the file must already exist. main calls MakeCatalogue before any
  // benchmark runs.
  CheckRc(lib.open_v2(MetaFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE, nullptr),
          "open");
  size_t count = 0;
  for (auto _ : state) {
    std::vector<TRawItem> tables;
    sqlite3_stmt* statement = nullptr;
    const std::u16string tablesSQL = u"select name from sqlite_master where type = 'table'";
    // The length is passed in bytes: each char16_t is two bytes, hence size times 2.
    CheckRc(lib.prepare16_v2(db, tablesSQL.data(), int(tablesSQL.size() * 2), &statement, nullptr),
            "prepare");
    while (lib.step(statement) == SQLITE_ROW) {
      TRawItem item{Text16(lib, statement, 0), {}};
      item.Attributes.emplace_back(u"Type", u"Table");
      item.Attributes.emplace_back(u"Table", item.Name);
      tables.push_back(std::move(item));
    }
    lib.finalize(statement);
    std::vector<TRawItem> fields;
    const std::u16string fieldsSQL = u"select * from pragma_table_info(?)";
    statement = nullptr;
    // statement is null before the first table, so the prepare-once variant prepares only there.
    // The other variant prepares again for every table.
    for (const TRawItem& table : tables) {
      if (!statement || !once)
        CheckRc(lib.prepare16_v2(db, fieldsSQL.data(), int(fieldsSQL.size() * 2), &statement, nullptr),
                "prepare");
      const std::string name = StringToUtf8(table.Name);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because name dies at the end
      // of this loop pass.
      lib.bind_text(statement, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
      while (lib.step(statement) == SQLITE_ROW) {
        TRawItem item{Text16(lib, statement, 1), {}};
        item.Attributes.emplace_back(u"type", Text16(lib, statement, 2));
        item.Attributes.emplace_back(u"nullable", lib.column_int64(statement, 3) == 0 ? u"1" : u"0");
        item.Attributes.emplace_back(u"primary", lib.column_int64(statement, 5) != 0 ? u"1" : u"0");
        item.Attributes.emplace_back(u"dflt_value", Text16(lib, statement, 4));
        item.Attributes.emplace_back(u"cid", Text16(lib, statement, 0));
        fields.push_back(std::move(item));
      }
      // reset keeps the compiled statement, and the next bind replaces the value of parameter 1.
      if (once)
        lib.reset(statement);
      else
        lib.finalize(statement);
    }
    if (once) lib.finalize(statement);
    // Holds the last iteration's field count, reported as the "fields" counter: 4,000 for the
    // default catalogue.
    count = fields.size();
    benchmark::DoNotOptimize(fields);
  }
  lib.close(db);
  state.counters["fields"] = double(count);
  state.SetItemsProcessed(state.iterations() * gTables);
}

void BM_Catalogue_Meta(benchmark::State& state) {
  // Connection, transaction and enumerator are made once outside the timed loop. They are declared
  // in this order so that meta, which holds the transaction's pointer, is destroyed before the
  // transaction and the connection.
  Owned<TzelSQLiteConnection> connection = New<TzelSQLiteConnection>();
  connection->SetResource(Utf8ToString(MetaFile()));
  connection->Connect();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  Owned<TqucSQLiteMeta> meta = New<TqucSQLiteMeta>();
  meta->SetTransaction(transaction.get());
  size_t count = 0;
  for (auto _ : state) {
    Owned<TqucMetaItems> tables = New<TqucMetaItems>();
    meta->EnumTables(*tables, String(), {});
    Owned<TqucMetaItems> fields = New<TqucMetaItems>();
    // Every table's fields are appended into the one collection, so its Count is the total over
    // all tables.
    for (TqucMetaItem* table : *tables) meta->EnumFields(*fields, table->Name(), {});
    count = size_t(fields->Count());
    benchmark::DoNotOptimize(fields);
  }
  state.counters["fields"] = double(count);
  state.SetItemsProcessed(state.iterations() * gTables);
}

// Arg 0 prepares the field query per table and Arg 1 prepares it once. Each variant runs for at
// least one second.
BENCHMARK(BM_Catalogue_Floor)->Arg(0)->ArgName("prepare_once")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Catalogue_Floor)->Arg(1)->ArgName("prepare_once")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Catalogue_Meta)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  // The loop stops one short of argc so `--tables` always has a value after it. A non-numeric
  // value turns into 0 tables.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--tables") == 0) gTables = std::atoi(argv[i + 1]);
  // The order matters: registration and the library load come before MakeCatalogue, which calls
  // SQLiteLib(). gTables is already final when the catalogue is built.
  RegisterAll();
  LoadSQLiteLib();
  MakeCatalogue();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // Removes the whole temporary directory. Any error is ignored.
  std::filesystem::remove_all(std::filesystem::path(MetaFile()).parent_path(), ignored);
  return 0;
}
