// Driver (not Google Benchmark): the PostgreSQL engine against libpq used directly (the floor).
// Inserts N rows of three columns (integer, double, text) in one transaction through one prepared
// statement with text parameters, then reads them back (text results: the integer and the double
// converted, the text made a String), both sides on the same server, side by side, alternating
// rounds, best of each. Needs a server: run it through the tests' helper, e.g.
//   tests/database/pg/pg_server.sh build/bench/bench_pg [rows] [rounds] [class] [reads]
// (rows 1,000,000 and rounds 2 by default; class "engine" measures TqucPGConnection, which clears
// results at once, instead of TzelPGConnection ("framework"), which queues them to the pool; reads:
// how many times each side reads its table back after its insert, the fastest counting, 1 by
// default: a read's time swings with the kernel's work growing and shrinking the heap).
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/tavPools.h"
#include "database/zelPostgre.h"

namespace {

using vantrel::Owned;
using vantrel::TqucField;
using vantrel::TqucParam;
using vantrel::TqucSQLCommand;
using vantrel::TqucSQLTransaction;
using vantrel::TzelPGConnection;
using vantrel::Utf8ToString;
using Clock = std::chrono::steady_clock;

std::string BenchEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds of the whole process (the pool's worker included).
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads of the whole table after each insert; the fastest counts.
int gBenchReads = 1;

struct TTimes {
  double Insert = 1e9;
  double Read = 1e9;
  double InsertCpu = 1e9;
  double ReadCpu = 1e9;
};

[[noreturn]] void BenchFail(const char* what, PGconn* conn) {
  std::fprintf(stderr, "%s: %s\n", what, PQerrorMessage(conn));
  std::exit(1);
}

void BenchExec(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) BenchFail(sql, conn);
  PQclear(r);
}

TTimes RunFloor(int rows) {
  TTimes times;
  const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", nullptr};
  const std::string host = BenchEnv("VANTREL_PG_HOST"), port = BenchEnv("VANTREL_PG_PORT"),
                    user = BenchEnv("VANTREL_PG_USER"), password = BenchEnv("VANTREL_PG_PASSWORD");
  const char* values[] = {host.c_str(),     port.c_str(), "postgres", user.c_str(),
                          password.c_str(), "disable",    nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) BenchFail("connect", conn);
  BenchExec(conn, "drop table if exists bench_floor; create table bench_floor (a int, b float8, c text)");

  auto start = Clock::now();
  double cpu = CpuNow();
  BenchExec(conn, "begin isolation level read committed");
  PGresult* prepared =
      PQprepare(conn, "floor_insert", "insert into bench_floor values ($1, $2, $3)", 0, nullptr);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) BenchFail("prepare", conn);
  PQclear(prepared);
  char a[32], b[64], c[64];
  for (int i = 0; i < rows; ++i) {
    std::snprintf(a, sizeof a, "%d", i);
    std::snprintf(b, sizeof b, "%.15g", i * 0.5);
    std::snprintf(c, sizeof c, "row %d", i);
    const char* params[3] = {a, b, c};
    PGresult* r = PQexecPrepared(conn, "floor_insert", 3, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) BenchFail("insert", conn);
    PQclear(r);
  }
  BenchExec(conn, "commit");
  times.Insert = Seconds(start);
  times.InsertCpu = CpuNow() - cpu;

  PGresult* select = PQprepare(conn, "floor_select", "select a, b, c from bench_floor", 0, nullptr);
  PQclear(select);
  for (int pass = 0; pass < gBenchReads; ++pass) {
    start = Clock::now();
    cpu = CpuNow();
    PGresult* r = PQexecPrepared(conn, "floor_select", 0, nullptr, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) BenchFail("select", conn);
    int64_t sum = 0;
    double total = 0;
    size_t chars = 0;
    const int n = PQntuples(r);
    for (int i = 0; i < n; ++i) {
      sum += std::strtol(PQgetvalue(r, i, 0), nullptr, 10);
      total += std::strtod(PQgetvalue(r, i, 1), nullptr);
      chars += Utf8ToString(std::string_view(PQgetvalue(r, i, 2), PQgetlength(r, i, 2))).size();
    }
    PQclear(r);
    times.Read = std::min(times.Read, Seconds(start));
    times.ReadCpu = std::min(times.ReadCpu, CpuNow() - cpu);
    if (n != rows || sum < 0 || total < 0 || chars == 0) std::fprintf(stderr, "floor read %d rows\n", n);
  }
  BenchExec(conn, "drop table bench_floor");
  PQfinish(conn);
  return times;
}

// "engine": the engine's own class (results cleared at once) instead of the framework's.
bool gBenchPlain = false;

TTimes RunLayer(int rows) {
  TTimes times;
  Owned<vantrel::TqucPGConnection> connection =
      gBenchPlain ? vantrel::New<vantrel::TqucPGConnection>()
                  : Owned<vantrel::TqucPGConnection>(vantrel::New<TzelPGConnection>());
  connection->SetHost(Utf8ToString(BenchEnv("VANTREL_PG_HOST")));
  connection->SetPort(Utf8ToString(BenchEnv("VANTREL_PG_PORT")));
  connection->SetUserName(Utf8ToString(BenchEnv("VANTREL_PG_USER")));
  connection->SetPassword(Utf8ToString(BenchEnv("VANTREL_PG_PASSWORD")));
  connection->SetResource(u"postgres");
  connection->Connect();
  connection->Execute(
      u"drop table if exists bench_layer; create table bench_layer (a int, b float8, c text)");

  auto start = Clock::now();
  double cpu = CpuNow();
  Owned<TqucSQLTransaction> transaction = connection->CreateTransaction();
  transaction->Start();
  Owned<TqucSQLCommand> insert = transaction->CreateCommand(u"insert into bench_layer values (?A, ?B, ?C)");
  insert->Prepare();
  TqucParam* a = insert->GetParam(u"A");
  TqucParam* b = insert->GetParam(u"B");
  TqucParam* c = insert->GetParam(u"C");
  for (int i = 0; i < rows; ++i) {
    a->SetAsInteger(i);
    b->SetAsDouble(i * 0.5);
    c->SetAsString(u"row " + vantrel::IntToStr(i));
    insert->Execute();
  }
  insert.reset();
  transaction->Commit();
  vantrel::PoolServices()->WaitForPool(60000);  // the results released too
  times.Insert = Seconds(start);
  times.InsertCpu = CpuNow() - cpu;

  for (int pass = 0; pass < gBenchReads; ++pass) {
    start = Clock::now();
    cpu = CpuNow();
    Owned<TqucSQLCommand> select = transaction->CreateCommand(u"select a, b, c from bench_layer");
    int64_t sum = 0;
    double total = 0;
    size_t chars = 0;
    int n = 0;
    if (select->Execute()) {
      TqucField* fa = select->GetField(u"a");
      TqucField* fb = select->GetField(u"b");
      TqucField* fc = select->GetField(u"c");
      do {
        sum += fa->AsInteger();
        total += fb->AsDouble();
        chars += fc->AsString().size();
        ++n;
      } while (select->Next());
    }
    select.reset();
    vantrel::PoolServices()->WaitForPool(60000);
    times.Read = std::min(times.Read, Seconds(start));
    times.ReadCpu = std::min(times.ReadCpu, CpuNow() - cpu);
    if (n != rows || sum < 0 || total < 0 || chars == 0) std::fprintf(stderr, "layer read %d rows\n", n);
  }
  connection->Execute(u"drop table bench_layer");
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (BenchEnv("VANTREL_PG_PORT").empty()) {
    std::fprintf(stderr, "bench_pg: run it through tests/database/pg/pg_server.sh\n");
    return 2;
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  gBenchPlain = argc > 3 && std::string(argv[3]) == "engine";
  gBenchReads = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
  TTimes floor, layer;
  for (int round = 0; round < rounds; ++round) {
    const TTimes f = RunFloor(rows);
    const TTimes l = RunLayer(rows);
    std::printf(
        "round %d: insert floor %.2f s (cpu %.2f) layer %.2f s (cpu %.2f); read floor %.3f s (cpu %.3f) "
        "layer %.3f s (cpu %.3f)\n",
        round + 1, f.Insert, f.InsertCpu, l.Insert, l.InsertCpu, f.Read, f.ReadCpu, l.Read, l.ReadCpu);
    floor.InsertCpu = std::min(floor.InsertCpu, f.InsertCpu);
    floor.ReadCpu = std::min(floor.ReadCpu, f.ReadCpu);
    layer.InsertCpu = std::min(layer.InsertCpu, l.InsertCpu);
    layer.ReadCpu = std::min(layer.ReadCpu, l.ReadCpu);
    floor.Insert = std::min(floor.Insert, f.Insert);
    floor.Read = std::min(floor.Read, f.Read);
    layer.Insert = std::min(layer.Insert, l.Insert);
    layer.Read = std::min(layer.Read, l.Read);
  }
  std::printf(
      "%d rows, %s, best of %d: insert %.2f s against %.2f s (%.2fx; cpu %.2fx); read %.3f s against %.3f s "
      "(%.2fx; cpu %.2fx)\n",
      rows, gBenchPlain ? "engine class" : "framework class", rounds, layer.Insert, floor.Insert,
      layer.Insert / floor.Insert, layer.InsertCpu / floor.InsertCpu, layer.Read, floor.Read,
      layer.Read / floor.Read, layer.ReadCpu / floor.ReadCpu);
  return 0;
}
