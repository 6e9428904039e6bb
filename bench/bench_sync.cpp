// Driver (not Google Benchmark): a sync cycle replaying N logged master inserts to the slave
// (TPGSyncScriptor's manager, a table of the depot fixture) against libpq used directly doing
// the same per-row work: the log read once, then per entry one prepared select of the row on the
// master and one prepared insert on the slave, in one transaction on each side (the floor).
// Every round gets a fresh master and slave made by the builder, then N rows inserted on the
// master; only the replay is timed. Rounds alternate, best of each. Needs a server: run it through
//   tests/database/pg/pg_server.sh build/bench/bench_sync [rows] [rounds] [Groups|Items]
// (100,000 rows, 2 rounds, Groups by default).
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Runtime.h"
#include "schema/PGScriptor_sync.h"
#include "schema/Schema.h"

namespace {

using vantrel::IMiscParams;
using vantrel::New;
using vantrel::Owned;
using vantrel::String;
using vantrel::TPGSyncScriptor;
using vantrel::Utf8ToString;
using Clock = std::chrono::steady_clock;

std::string SyncBenchEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

double SyncSeconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

double SyncCpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

[[noreturn]] void SyncBenchFail(const char* what, PGconn* conn) {
  std::fprintf(stderr, "%s: %s\n", what, conn ? PQerrorMessage(conn) : "");
  std::exit(1);
}

PGconn* SyncConnect(const char* database) {
  const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", nullptr};
  const std::string host = SyncBenchEnv("VANTREL_PG_HOST"), port = SyncBenchEnv("VANTREL_PG_PORT"),
                    user = SyncBenchEnv("VANTREL_PG_USER"), password = SyncBenchEnv("VANTREL_PG_PASSWORD");
  const char* values[] = {host.c_str(),     port.c_str(), database, user.c_str(),
                          password.c_str(), "disable",    nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) SyncBenchFail("connect", conn);
  return conn;
}

PGresult* SyncExec(PGconn* conn, const char* sql, ::ExecStatusType expected = ::PGRES_COMMAND_OK) {
  PGresult* r = PQexec(conn, sql);
  if (PQresultStatus(r) != expected) SyncBenchFail(sql, conn);
  return r;
}

void SyncExecClear(PGconn* conn, const char* sql, ::ExecStatusType expected = ::PGRES_COMMAND_OK) {
  PQclear(SyncExec(conn, sql, expected));
}

Owned<TPGSyncScriptor> SyncBenchBuilder() {
  Owned<TPGSyncScriptor> builder = New<TPGSyncScriptor>();
  IMiscParams* params = builder->Params();
  for (const char* prefix : {"DB", "Master"}) {
    const String p = Utf8ToString(prefix);
    params->Param(p + u"Host")->SetAsString(Utf8ToString(SyncBenchEnv("VANTREL_PG_HOST")));
    params->Param(p + u"Port")->SetAsString(Utf8ToString(SyncBenchEnv("VANTREL_PG_PORT")));
    params->Param(p + u"UserName")->SetAsString(Utf8ToString(SyncBenchEnv("VANTREL_PG_USER")));
    params->Param(p + u"Password")->SetAsString(Utf8ToString(SyncBenchEnv("VANTREL_PG_PASSWORD")));
  }
  params->Param(u"DBName")->SetAsString(u"bsync_s");
  params->Param(u"MasterName")->SetAsString(u"bsync_m");
  builder->EnumFiles(Utf8ToString(std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/pgsync"));
  return builder;
}

// The replayed table: "Groups" (a Cache table: one column, no code, no detail rows) or "Items"
// (a code checked against the slave's log, a reference to Groups, detail rows read per row).
struct TSyncBenchTable {
  const char* Name;
  const char* Prefix;
  const char* Insert;  // the N master rows ("%d": N)
  const char* Read;    // the floor's per-row select on the master
  const char* Write;   // the floor's prepared insert on the slave
  int Columns;         // of Read and Write
};
const TSyncBenchTable kSyncGroups{
    "Groups",
    "Grp",
    "insert into \"Groups\" (\"GrpName\") select 'group number ' || g from generate_series(1, %d) g",
    "select \"GrpName\", \"GrpSyncID\" from \"Groups\" where \"GrpSyncID\" = $1",
    "insert into \"Groups\" (\"GrpName\", \"GrpSyncMaster\") values ($1, $2)",
    2};
const TSyncBenchTable kSyncItems{
    "Items",
    "Itm",
    "insert into \"Items\" (\"ItmCode\", \"ItmName\", \"ItmPrice\") select 'C' || g, 'item number ' || g, "
    "g * 0.25 from generate_series(1, %d) g",
    "select \"ItmCode\", \"ItmName\", \"ItmGrp\", \"ItmPrice\", \"ItmSyncID\" from \"Items\" where "
    "\"ItmSyncID\" = $1",
    "insert into \"Items\" (\"ItmCode\", \"ItmName\", \"ItmGrp\", \"ItmPrice\", \"ItmSyncMaster\") values "
    "($1, $2, $3, $4, $5)",
    5};
const TSyncBenchTable* gSyncTable = &kSyncGroups;

// A fresh pair with N logged inserts on the master.
void SyncBenchPair(TPGSyncScriptor& builder, int rows) {
  PGconn* admin = SyncConnect("postgres");
  SyncExecClear(admin, "drop database if exists bsync_m");
  SyncExecClear(admin, "drop database if exists bsync_s");
  PQfinish(admin);
  if (!builder.CreateMasterDB(u"bsync_m") || !builder.CreateSlaveDB(u"bsync_m", u"bsync_s"))
    SyncBenchFail("the pair could not be made", nullptr);
  PGconn* master = SyncConnect("bsync_m");
  char insert[512];
  std::snprintf(insert, sizeof insert, gSyncTable->Insert, rows);
  SyncExecClear(master, insert);
  // The generated schema has no index on the sync id columns; both sides get the same ones.
  const std::string table = std::string("\"") + gSyncTable->Name + "\"";
  SyncExecClear(master, ("create index on " + table + " (\"" + gSyncTable->Prefix + "SyncID\")").c_str());
  PGconn* slave = SyncConnect("bsync_s");
  SyncExecClear(slave, ("create index on " + table + " (\"" + gSyncTable->Prefix + "SyncMaster\")").c_str());
  PQfinish(slave);
  SyncExecClear(master, "vacuum analyze");
  PQfinish(master);
}

int SyncCount(const char* database, const char* sql) {
  PGconn* conn = SyncConnect(database);
  PGresult* r = SyncExec(conn, sql, ::PGRES_TUPLES_OK);
  const int n = std::atoi(PQgetvalue(r, 0, 0));
  PQclear(r);
  PQfinish(conn);
  return n;
}

struct TSyncTimes {
  double Wall = 1e9;
  double Cpu = 1e9;
};

TSyncTimes SyncRunEngine(TPGSyncScriptor& builder, int rows) {
  SyncBenchPair(builder, rows);
  const auto start = Clock::now();
  const double cpu = SyncCpuNow();
  if (!builder.Sync()) SyncBenchFail("the sync failed", nullptr);
  TSyncTimes times{SyncSeconds(start), SyncCpuNow() - cpu};
  if (SyncCount("bsync_s", (std::string("select count(*) from \"") + gSyncTable->Name + "\"").c_str()) !=
      rows)
    SyncBenchFail("engine: rows missing", nullptr);
  return times;
}

TSyncTimes SyncRunFloor(TPGSyncScriptor& builder, int rows) {
  SyncBenchPair(builder, rows);
  const auto start = Clock::now();
  const double cpu = SyncCpuNow();
  PGconn* master = SyncConnect("bsync_m");
  PGconn* slave = SyncConnect("bsync_s");
  SyncExecClear(master, "begin isolation level read committed");
  SyncExecClear(slave, "begin isolation level read committed");
  PQclear(SyncExec(slave, "select set_config('globals.Syncing', '1', false)", ::PGRES_TUPLES_OK));
  PGresult* log =
      SyncExec(master,
               "select \"SclgGuid\", \"SclgAction\", \"SclgCode\", \"SclgSyncID\" from \"SyncLogs\" "
               "order by \"SclgID\"",
               ::PGRES_TUPLES_OK);
  PGresult* p = PQprepare(master, "read", gSyncTable->Read, 0, nullptr);
  if (PQresultStatus(p) != ::PGRES_COMMAND_OK) SyncBenchFail("prepare read", master);
  PQclear(p);
  p = PQprepare(slave, "write", gSyncTable->Write, 0, nullptr);
  if (PQresultStatus(p) != ::PGRES_COMMAND_OK) SyncBenchFail("prepare write", slave);
  PQclear(p);
  const int n = PQntuples(log);
  for (int i = 0; i < n; ++i) {
    const char* id = PQgetvalue(log, i, 3);
    PGresult* row = PQexecPrepared(master, "read", 1, &id, nullptr, nullptr, 0);
    if (PQresultStatus(row) != ::PGRES_TUPLES_OK || PQntuples(row) != 1) SyncBenchFail("read", master);
    const char* values[8];
    const int columns = gSyncTable->Columns;
    for (int c = 0; c < columns; ++c) values[c] = PQgetisnull(row, 0, c) ? nullptr : PQgetvalue(row, 0, c);
    PGresult* w = PQexecPrepared(slave, "write", columns, values, nullptr, nullptr, 0);
    if (PQresultStatus(w) != ::PGRES_COMMAND_OK) SyncBenchFail("write", slave);
    PQclear(w);
    PQclear(row);
  }
  PQclear(log);
  SyncExecClear(master, "commit");
  SyncExecClear(slave, "commit");
  PQfinish(master);
  PQfinish(slave);
  TSyncTimes times{SyncSeconds(start), SyncCpuNow() - cpu};
  if (SyncCount("bsync_s", (std::string("select count(*) from \"") + gSyncTable->Name + "\"").c_str()) !=
      rows)
    SyncBenchFail("floor: rows missing", nullptr);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (SyncBenchEnv("VANTREL_PG_PORT").empty()) {
    std::fprintf(stderr, "bench_sync: run it through tests/database/pg/pg_server.sh\n");
    return 2;
  }
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  if (argc > 3 && std::string(argv[3]) == "Items") gSyncTable = &kSyncItems;
  vantrel::TRuntime runtime;
  vantrel::RegisterAll();
  Owned<TPGSyncScriptor> builder = SyncBenchBuilder();
  TSyncTimes engine, floor;
  for (int round = 0; round < rounds; ++round) {
    const TSyncTimes e = SyncRunEngine(*builder, rows);
    const TSyncTimes f = SyncRunFloor(*builder, rows);
    std::printf("round %d: sync %.2f s (cpu %.2f s), libpq %.2f s (cpu %.2f s)\n", round + 1, e.Wall, e.Cpu,
                f.Wall, f.Cpu);
    engine.Wall = std::min(engine.Wall, e.Wall);
    engine.Cpu = std::min(engine.Cpu, e.Cpu);
    floor.Wall = std::min(floor.Wall, f.Wall);
    floor.Cpu = std::min(floor.Cpu, f.Cpu);
  }
  std::printf("%s, %d inserts replayed: sync %.0f rows/s, libpq %.0f rows/s, ratio %.2fx (cpu %.2fx)\n",
              gSyncTable->Name, rows, rows / engine.Wall, rows / floor.Wall, engine.Wall / floor.Wall,
              engine.Cpu / floor.Cpu);
  PGconn* admin = SyncConnect("postgres");
  SyncExecClear(admin, "drop database if exists bsync_m");
  SyncExecClear(admin, "drop database if exists bsync_s");
  PQfinish(admin);
  return 0;
}
