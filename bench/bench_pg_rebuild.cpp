// Driver (not Google Benchmark): the PostgreSQL builder's rebuild of a database of N rows against
// the floor of its design, libpq used directly with the same statements: the database created,
// the builder's own creation script run, the rows read through a server cursor one fetch a row and
// written through one prepared insert a row in one transaction, procFixSequences and the index
// script run, both databases renamed. Also, for scale, the same rows through
// COPY ... TO STDOUT / FROM STDIN into a table made alike. All on the same server, alternating
// rounds, best of each; wall and process CPU (the builder's release thread included); the copy
// alone (the pump's time, the floor's cursor-and-insert loop) beside the whole rebuild.
// Needs a server: run it through the tests' helper,
//   tests/database/pg/pg_server.sh build/bench/bench_pg_rebuild [rows] [rounds]
// (rows 100,000 and rounds 3 by default).
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "base/tavPools.h"
#include "platform/Runtime.h"
#include "schema/PGScriptor.h"
#include "schema/Schema.h"

namespace {

// Named one by one: libpq's own names (PGRES_...) are declared by the engine's header too.
using vantrel::Exception;
using vantrel::New;
using vantrel::Owned;
using vantrel::String;
using vantrel::StringToUtf8;
using vantrel::StringView;
using vantrel::TPGScriptor;
using vantrel::TPumpData;
using vantrel::TSQLMakerOptions;
using vantrel::TzelSQLBuffer;
using vantrel::TzelSQLItem;
using vantrel::Utf8ToString;

using Clock = std::chrono::steady_clock;

// An unset variable gives an empty string.
std::string BenchEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Wall seconds since from, on the steady clock, which never jumps with changes to the system time.
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU time of the whole process, all threads together, so the builder's release thread is counted.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct TTimes {
  // Every field starts at 1e9 so that the first Best takes the round's values. Best keeps each
  // field's minimum separately, so the best wall time and the best CPU time can come from
  // different rounds.
  double Wall = 1e9, Cpu = 1e9, Copy = 1e9, CopyCpu = 1e9;
  void Best(const TTimes& t) {
    Wall = std::min(Wall, t.Wall);
    Cpu = std::min(Cpu, t.Cpu);
    Copy = std::min(Copy, t.Copy);
    CopyCpu = std::min(CopyCpu, t.CopyCpu);
  }
};

[[noreturn]] void BenchFail(const std::string& what, PGconn* conn) {
  // conn is null for failures that did not come from libpq, and then only what is printed.
  // std::exit skips the destructors and closes nothing.
  std::fprintf(stderr, "%s: %s\n", what.c_str(), conn ? PQerrorMessage(conn) : "");
  std::exit(1);
}

PGconn* BenchConnect(const std::string& database) {
  const std::string host = BenchEnv("VANTREL_PG_HOST"), port = BenchEnv("VANTREL_PG_PORT"),
                    user = BenchEnv("VANTREL_PG_USER"), password = BenchEnv("VANTREL_PG_PASSWORD");
  // As the builder's connections: no TLS (UseSSL off).
  const char* keys[] = {"host", "port", "dbname", "user", "password", "sslmode", nullptr};
  const char* values[] = {host.c_str(),     port.c_str(), database.c_str(), user.c_str(),
                          password.c_str(), "disable",    nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) BenchFail("connect " + database, conn);
  // Silences server notices, such as those from "drop ... if exists" on a missing object, so they
  // do not mix with the round lines.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);  // "does not exist, skipping"
  return conn;
}

void BenchExec(PGconn* conn, const std::string& sql) {
  PGresult* r = PQexec(conn, sql.c_str());
  // Both a command result and a row result count as success. Anything else exits with the SQL as
  // the message.
  if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) BenchFail(sql, conn);
  PQclear(r);
}

// The schema: one table of five columns (an AutoInc key, an indexed name, a quantity, a price, a
// time), as an application table looks.
TzelSQLItem* AddItem(TzelSQLItem& parent, const char16_t* name, const char16_t* classing,
                     const char16_t* text, const char16_t* guid) {
  // Adds a child under parent and writes text into its buffer. The field items pass their settings
  // as lines separated by \r.
  TzelSQLItem* item = parent.Add();
  item->Info.Name = name;
  item->Info.Classing = classing;
  item->Info.Guid = guid;
  item->Buffer().Write(StringView(text));
  return item;
}

// The builder with the pump's time of the rows' table summed apart.
class TTimedPGScriptor : public TPGScriptor {
 public:
  // These sums grow across PumpTable calls. RunBuilder makes a new builder every round, so each
  // round starts from zero.
  double PumpWall = 0, PumpCpu = 0;

 protected:
  // Every pump is timed, but only the table "Rows" adds to the sums, so other tables' pumps stay
  // outside Copy.
  void PumpTable(TPumpData& vData) override {
    const auto start = Clock::now();
    const double cpu = CpuNow();
    TPGScriptor::PumpTable(vData);
    if (vData.DstTbl == u"Rows") {
      PumpWall += Seconds(start);
      PumpCpu += CpuNow() - cpu;
    }
  }
};

Owned<TTimedPGScriptor> BenchBuilder() {
  Owned<TTimedPGScriptor> builder = New<TTimedPGScriptor>();
  builder->Params()->Param(u"DBHost")->SetAsString(Utf8ToString(BenchEnv("VANTREL_PG_HOST")));
  builder->Params()->Param(u"DBPort")->SetAsString(Utf8ToString(BenchEnv("VANTREL_PG_PORT")));
  builder->SetUserName(Utf8ToString(BenchEnv("VANTREL_PG_USER")));
  builder->SetPassword(Utf8ToString(BenchEnv("VANTREL_PG_PASSWORD")));
  // The tree is a database Bench at version 1, holding table Rows with Prefix Row and five fields.
  // kColumns lists the same five fields, each with that prefix in front.
  TzelSQLItem* db =
      AddItem(*builder->Root(), u"Bench", u"Database", u"", u"{3C1B9E70-0000-4000-8000-000000000001}");
  db->SetVersion(1);
  TzelSQLItem* rows =
      AddItem(*db, u"Rows", u"Table", u"Prefix=Row", u"{3C1B9E70-0000-4000-8000-000000000002}");
  AddItem(*rows, u"ID", u"Field", u"DataType=integer\rPrimary=True\rAutoInc=True",
          u"{3C1B9E70-0000-4000-8000-000000000003}");
  AddItem(*rows, u"Name", u"Field", u"DataType=varchar(50)\rIndexed=True",
          u"{3C1B9E70-0000-4000-8000-000000000004}");
  AddItem(*rows, u"Qty", u"Field", u"DataType=integer", u"{3C1B9E70-0000-4000-8000-000000000005}");
  AddItem(*rows, u"Price", u"Field", u"DataType=numeric(12,2)", u"{3C1B9E70-0000-4000-8000-000000000006}");
  AddItem(*rows, u"Stamp", u"Field", u"DataType=timestamp", u"{3C1B9E70-0000-4000-8000-000000000007}");
  return builder;
}

// The statements of the builder's script for a copy: the create pass or the index pass.
std::vector<std::string> ScriptStatements(TPGScriptor& builder, bool indexes) {
  TSQLMakerOptions options;
  // One generator call serves both passes: the flag picks either everything but indexes or only
  // the indexes. Empty statements are skipped, and each one is converted to UTF-8 for libpq.
  options.Separator = u'^';
  options.Flags.Include(indexes ? vantrel::smfOnlyIndexes : vantrel::smfNoIndexes);
  Owned<TzelSQLBuffer> script = builder.SQLMaker()->GenerateSQL(builder.Root(), options);
  std::vector<std::string> statements;
  for (script->First(); !script->Eof(); script->Next())
    if (!script->StatementIsEmpty()) statements.push_back(StringToUtf8(script->SQLStatement()));
  return statements;
}

void DropOld(PGconn* admin) {
  // Names are collected first and the result is cleared before the drops run. The pattern matches
  // the floor's bench_src_floor_old.
  PGresult* r = PQexec(admin, "select datname from pg_database where datname like 'bench_src%old'");
  std::vector<std::string> names;
  for (int i = 0; i < PQntuples(r); ++i) names.emplace_back(PQgetvalue(r, i, 0));
  PQclear(r);
  for (const std::string& name : names) BenchExec(admin, "drop database \"" + name + "\"");
}

// Shared by the cursor, the insert and the COPY commands, so all three move the same columns in
// the same order.
const char* kColumns = "\"RowID\",\"RowName\",\"RowQty\",\"RowPrice\",\"RowStamp\"";

TTimes RunBuilder(PGconn* admin) {
  Owned<TTimedPGScriptor> builder = BenchBuilder();
  TTimes t;
  // Timing covers the whole rebuild plus the wait of up to 60,000 ms for the pool. DropOld runs
  // after the clock stops and is not counted.
  const auto start = Clock::now();
  const double cpu = CpuNow();
  if (!builder->RebuildDB(u"bench_src")) BenchFail("the builder's rebuild answered false", nullptr);
  vantrel::PoolServices()->WaitForPool(60000);  // the results released too
  t.Wall = Seconds(start);
  t.Cpu = CpuNow() - cpu;
  // The copy figure is the pump time of Rows alone, summed by the override.
  t.Copy = builder->PumpWall;
  t.CopyCpu = builder->PumpCpu;
  DropOld(admin);
  return t;
}

TTimes RunFloor(PGconn* admin, const std::vector<std::string>& create,
                const std::vector<std::string>& indexes, int rows) {
  TTimes t;
  const auto start = Clock::now();
  const double cpu = CpuNow();
  // Dropping first means the create never meets a leftover database of that name.
  BenchExec(admin, "drop database if exists \"bench_src_\"");
  BenchExec(admin, "create database \"bench_src_\"");
  PGconn* dst = BenchConnect("bench_src_");
  PGconn* src = BenchConnect("bench_src");
  // The create statements, the inserts, procFixSequences and the indexes all share this one
  // transaction on the destination and are committed together.
  BenchExec(dst, "begin isolation level read committed");
  for (const std::string& statement : create) BenchExec(dst, statement);
  // A cursor declared without HOLD lives only inside a transaction, so the source needs one before
  // the declare.
  BenchExec(src, "begin isolation level read committed");

  const auto copyStart = Clock::now();
  const double copyCpu = CpuNow();
  // "only" leaves out rows of tables that inherit from Rows.
  const std::string declare =
      std::string("declare floor_cursor cursor for select ") + kColumns + " from only \"Rows\"";
  PGresult* r = PQprepare(src, "floor_declare", declare.c_str(), 0, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) BenchFail("declare", src);
  PQclear(r);
  r = PQexecPrepared(src, "floor_declare", 0, nullptr, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) BenchFail("declare", src);
  PQclear(r);
  const std::string insert = std::string("insert into \"Rows\"(") + kColumns + ") values ($1,$2,$3,$4,$5)";
  r = PQprepare(dst, "floor_insert", insert.c_str(), 0, nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) BenchFail("prepare", dst);
  PQclear(r);
  int copied = 0;
  for (;;) {
    // A fetch with no count returns one row. An empty result means the cursor is exhausted.
    PGresult* row = PQexec(src, "fetch in floor_cursor");
    if (PQresultStatus(row) != PGRES_TUPLES_OK) BenchFail("fetch", src);
    if (PQntuples(row) == 0) {
      PQclear(row);
      break;
    }
    const char* values[5];
    // SQL NULLs are passed as null pointers, so they arrive as NULL rather than as empty text. All
    // values travel as text.
    for (int c = 0; c < 5; ++c) values[c] = PQgetisnull(row, 0, c) ? nullptr : PQgetvalue(row, 0, c);
    PGresult* done = PQexecPrepared(dst, "floor_insert", 5, values, nullptr, nullptr, 0);
    if (PQresultStatus(done) != PGRES_COMMAND_OK) BenchFail("insert", dst);
    PQclear(done);
    PQclear(row);
    ++copied;
  }
  BenchExec(src, "close floor_cursor");
  t.Copy = Seconds(copyStart);
  t.CopyCpu = CpuNow() - copyCpu;
  // A short copy is reported, but the timings are still kept.
  if (copied != rows) std::fprintf(stderr, "floor copied %d rows of %d\n", copied, rows);

  // Runs after every row is in and before the index statements, still inside the destination's
  // transaction.
  BenchExec(dst, "select procFixSequences()");
  for (const std::string& statement : indexes) BenchExec(dst, statement);
  BenchExec(dst, "commit");
  BenchExec(src, "commit");
  // Both connections are closed before the renames, because PostgreSQL refuses to rename a
  // database that has other sessions connected.
  PQfinish(src);
  PQfinish(dst);
  // The old source is renamed away and the new copy takes its name, so the next round, on either
  // side, reads this copy. DropOld then removes the old one.
  BenchExec(admin, "alter database \"bench_src\" rename to \"bench_src_floor_old\"");
  BenchExec(admin, "alter database \"bench_src_\" rename to \"bench_src\"");
  t.Wall = Seconds(start);
  t.Cpu = CpuNow() - cpu;
  DropOld(admin);
  return t;
}

// COPY of the rows out of the source into a table made alike (emptied first, not timed).
TTimes RunCopy(const std::vector<std::string>& create) {
  // bench_copy and its table are made only in the first call. Later rounds reuse them and only
  // truncate, outside the clock.
  static bool made = false;
  PGconn* admin = BenchConnect("postgres");
  if (!made) {
    BenchExec(admin, "drop database if exists \"bench_copy\"");
    BenchExec(admin, "create database \"bench_copy\"");
    PGconn* dst = BenchConnect("bench_copy");
    for (const std::string& statement : create) BenchExec(dst, statement);
    PQfinish(dst);
    made = true;
  }
  PQfinish(admin);
  PGconn* dst = BenchConnect("bench_copy");
  PGconn* src = BenchConnect("bench_src");
  BenchExec(dst, "truncate \"Rows\"");
  TTimes t;
  const auto start = Clock::now();
  const double cpu = CpuNow();
  BenchExec(dst, "begin");
  // The source is in copy-out and the destination in copy-in, so buffers go straight from one to
  // the other without being parsed.
  PGresult* out = PQexec(src, (std::string("copy \"Rows\"(") + kColumns + ") to stdout").c_str());
  if (PQresultStatus(out) != PGRES_COPY_OUT) BenchFail("copy to stdout", src);
  PQclear(out);
  PGresult* in = PQexec(dst, (std::string("copy \"Rows\"(") + kColumns + ") from stdin").c_str());
  if (PQresultStatus(in) != PGRES_COPY_IN) BenchFail("copy from stdin", dst);
  PQclear(in);
  char* buffer = nullptr;
  int length = 0;
  // With async 0 the call blocks until data arrives. A positive length is a data buffer, which is
  // freed with PQfreemem; -1 ends the copy; -2 is an error.
  while ((length = PQgetCopyData(src, &buffer, 0)) > 0) {
    if (PQputCopyData(dst, buffer, length) != 1) BenchFail("put copy data", dst);
    PQfreemem(buffer);
  }
  if (length == -2) BenchFail("get copy data", src);
  // Clears the source's final result of the copy-out.
  PQclear(PQgetResult(src));
  if (PQputCopyEnd(dst, nullptr) != 1) BenchFail("copy end", dst);
  PGresult* end = PQgetResult(dst);
  if (PQresultStatus(end) != PGRES_COMMAND_OK) BenchFail("copy end", dst);
  PQclear(end);
  BenchExec(dst, "commit");
  // The whole timed span is the copy, so Wall and Copy get the same value.
  t.Wall = t.Copy = Seconds(start);
  t.Cpu = t.CopyCpu = CpuNow() - cpu;
  PQfinish(src);
  PQfinish(dst);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (BenchEnv("VANTREL_PG_PORT").empty()) {
    std::fprintf(stderr, "bench_pg_rebuild: run it through tests/database/pg/pg_server.sh\n");
    return 2;
  }
  // The runtime lives for the whole of main, across every round.
  vantrel::TRuntime runtime;
  vantrel::RegisterAll();
  const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  PGconn* admin = BenchConnect("postgres");
  // Drops any earlier source, then lets the builder create it. A false answer or an exception both
  // end in BenchFail.
  BenchExec(admin, "drop database if exists \"bench_src\"");
  Owned<TTimedPGScriptor> builder = BenchBuilder();
  try {
    if (!builder->CreateDB(u"bench_src")) BenchFail("create", nullptr);
  } catch (const Exception& e) {
    BenchFail("create: " + StringToUtf8(e.Message()), nullptr);
  }
  {
    PGconn* src = BenchConnect("bench_src");
    // The rows are generated by the server. ID is left out so that AutoInc fills it. For g = 150
    // the row gets Name "Article 150", Qty 50 and Price 37.5.
    BenchExec(
        src,
        "insert into \"Rows\"(\"RowName\", \"RowQty\", \"RowPrice\", \"RowStamp\") select 'Article ' || g, "
        "g % 100, g * 0.25, timestamp '2026-01-01' + g * interval '1 minute' from generate_series(1, " +
            std::to_string(rows) + ") g");
    PQfinish(src);
  }
  // Both scripts are generated once from the builder and reused by every round of the floor and
  // the COPY.
  const std::vector<std::string> create = ScriptStatements(*builder, false);
  const std::vector<std::string> indexes = ScriptStatements(*builder, true);

  TTimes library, floor, copy;
  for (int round = 0; round < rounds; ++round) {
    TTimes l, f, c;
    try {
      // Alternating which side goes first.
      if (round % 2 == 0) {
        l = RunBuilder(admin);
        f = RunFloor(admin, create, indexes, rows);
      } else {
        f = RunFloor(admin, create, indexes, rows);
        l = RunBuilder(admin);
      }
      // The COPY reads bench_src as the round's second rebuild just left it.
      c = RunCopy(create);
    } catch (const Exception& e) {
      BenchFail(StringToUtf8(e.Message()), nullptr);
    }
    std::printf(
        "round %d: rebuild %.2f s (cpu %.2f, copy %.2f s cpu %.2f); floor %.2f s (cpu %.2f, copy %.2f s "
        "cpu %.2f); COPY %.3f s (cpu %.3f)\n",
        round + 1, l.Wall, l.Cpu, l.Copy, l.CopyCpu, f.Wall, f.Cpu, f.Copy, f.CopyCpu, c.Wall, c.Cpu);
    // Flushing makes each round's line appear as soon as the round ends.
    std::fflush(stdout);
    library.Best(l);
    floor.Best(f);
    copy.Best(c);
  }
  // Each ratio is builder over floor. The last figure is the rebuild's wall time over the COPY's
  // wall time.
  std::printf(
      "%d rows, best of %d: rebuild %.2f s against %.2f s (%.2fx; cpu %.2fx); the copy alone %.2f s against "
      "%.2f s (%.2fx; cpu %.2fx); COPY out and in %.3f s (the rebuild %.0fx)\n",
      rows, rounds, library.Wall, floor.Wall, library.Wall / floor.Wall, library.Cpu / floor.Cpu,
      library.Copy, floor.Copy, library.Copy / floor.Copy, library.CopyCpu / floor.CopyCpu, copy.Wall,
      library.Wall / copy.Wall);
  // Removes both benchmark databases. Any bench_src_ left over is not dropped here.
  BenchExec(admin, "drop database if exists \"bench_src\"");
  BenchExec(admin, "drop database if exists \"bench_copy\"");
  PQfinish(admin);
  return 0;
}
