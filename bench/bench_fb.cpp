// Driver (not Google Benchmark): the Firebird engine against fbclient used directly (the floor).
// Inserts N rows of three columns (integer, double, varchar) in one transaction through one
// prepared statement with parameters, then reads them back (the integer, the double and the text
// made a String), both sides on the same server and database, side by side, alternating rounds,
// best of each. Needs a server: run it through the tests' helper, e.g.
//   tests/database/fb/fb_server.sh build/bench/bench_fb [rows] [rounds]
// (rows 1,000,000 and rounds 2 by default).
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/qucFirebird.h"

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

// An unset variable gives an empty string, which main takes as the sign that no server was started
// by the helper.
std::string BenchEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Wall time from `from` to now, in seconds.
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Best times over all rounds. Both start at 1e9 so the first round's std::min always replaces
// them.
struct TTimes {
  double Insert = 1e9;
  double Read = 1e9;
};

// Both sides insert the same text per row, "name 0" up to "name 999999" for the default million
// rows. That fits varchar(40) and the floor's 64-byte buffer.
String BenchName(int64_t i) { return Utf8ToString("name " + std::to_string(i)); }

// ---- the layer ----------------------------------------------------------------------------------

void LayerRound(TqucFBConnection& connection, int64_t rows, TTimes& best) {
  // Each round starts from an empty table, so the row-count check below expects exactly `rows`.
  connection.Execute(u"delete from bench_layer");
  Owned<TqucSQLTransaction> transaction = connection.CreateTransaction();
  transaction->Start();
  // The insert time covers preparing, binding, every execute and the commit, the same span the
  // floor measures.
  Clock::time_point start = Clock::now();
  Owned<TqucSQLCommand> insert =
      transaction->CreateCommand(u"insert into bench_layer (id, val, name) values (?id, ?val, ?name)");
  insert->Prepare();
  TqucParam* id = insert->GetParam(u"id");
  TqucParam* val = insert->GetParam(u"val");
  TqucParam* name = insert->GetParam(u"name");
  for (int64_t i = 0; i < rows; ++i) {
    id->SetAsInteger(int32_t(i));
    val->SetAsDouble(double(i) * 0.5);
    name->SetAsString(BenchName(i));
    insert->Execute();
  }
  insert->Close();
  transaction->Commit();
  best.Insert = std::min(best.Insert, Seconds(start));

  // The same transaction object is started again after the commit, so the read runs in a fresh
  // transaction.
  transaction->Start();
  start = Clock::now();
  Owned<TqucSQLCommand> select = transaction->CreateCommand(u"select id, val, name from bench_layer");
  int64_t count = 0, sum = 0;
  size_t chars = 0;
  // Execute reports whether a first row exists, and Next whether another follows, so an empty
  // table skips the body.
  for (bool row = select->Execute(); row; row = select->Next()) {
    TqucFields* fields = select->Fields();
    sum += fields->GetItem(0)->AsInteger();
    sum += int64_t(fields->GetItem(1)->AsDouble());
    chars += fields->GetItem(2)->AsString().size();
    ++count;
  }
  select->Close();
  best.Read = std::min(best.Read, Seconds(start));
  transaction->Commit();
  if (count != rows)
    std::fprintf(stderr, "layer read %lld rows of %lld\n", (long long)count, (long long)rows);
  // This test gives the sums a use, so the field reads in the loop cannot be dropped as dead code.
  if (sum == 42 && chars == 42) std::puts("");
}

// ---- the floor: fbclient directly ----------------------------------------------------------------

void Must(ISC_STATUS result, const ISC_STATUS* status, const char* what) {
  // A zero result is success. Otherwise fb_interpret formats the first message of the status
  // vector and the process exits, so every later call may assume the previous one worked.
  if (!result) return;
  char text[512];
  const ISC_STATUS* cursor = status;
  fb_interpret(text, sizeof text, &cursor);
  std::fprintf(stderr, "%s: %s\n", what, text);
  std::exit(1);
}

// calloc zeroes the whole descriptor, and XSQLDA_LENGTH(n) sizes the header plus n sqlvar slots.
// sqln tells the client how many slots there are. The caller releases it with std::free.
XSQLDA* NewDA(int n) {
  auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<short>(n);
  return da;
}

void FloorRound(isc_db_handle& db, int64_t rows, TTimes& best) {
  ISC_STATUS_ARRAY status{};
  isc_tr_handle tr = 0;
  // The delete runs outside the timed span. commit_retaining keeps `tr` open, so the insert below
  // reuses it.
  Must(isc_start_transaction(status, &tr, 1, &db, 0, nullptr), status, "start");
  Must(isc_dsql_execute_immediate(status, &db, &tr, 0, "delete from bench_floor", 3, nullptr), status,
       "delete");
  Must(isc_commit_retaining(status, &tr), status, "commit");

  Clock::time_point start = Clock::now();
  isc_stmt_handle stmt = 0;
  Must(isc_dsql_allocate_statement(status, &db, &stmt), status, "allocate");
  Must(isc_dsql_prepare(status, &tr, &stmt, 0, "insert into bench_floor (id, val, name) values (?, ?, ?)", 3,
                        nullptr),
       status, "prepare");
  XSQLDA* in = NewDA(3);
  // describe_bind fills one sqlvar per parameter marker. The type, length and data of each are
  // then overwritten with the program's own layout.
  Must(isc_dsql_describe_bind(status, &stmt, 1, in), status, "describe");
  int32_t id = 0;
  double val = 0;
  short nulls[3] = {0, 0, 0};
  char name[64];
  // The +1 marks each input as nullable, so the client reads sqlind. The all-zero nulls array says
  // every value is present.
  in->sqlvar[0].sqltype = SQL_LONG + 1;
  in->sqlvar[0].sqllen = 4;
  in->sqlvar[0].sqlscale = 0;
  in->sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
  in->sqlvar[1].sqltype = SQL_DOUBLE + 1;
  in->sqlvar[1].sqllen = 8;
  in->sqlvar[1].sqldata = reinterpret_cast<char*>(&val);
  // Text goes in as fixed SQL_TEXT whose sqllen is set per row to the byte length, so no padding
  // or length prefix is needed.
  in->sqlvar[2].sqltype = SQL_TEXT + 1;
  in->sqlvar[2].sqldata = name;
  for (int k = 0; k < 3; ++k) in->sqlvar[k].sqlind = &nulls[k];
  for (int64_t i = 0; i < rows; ++i) {
    id = int32_t(i);
    val = double(i) * 0.5;
    const std::string text = StringToUtf8(BenchName(i));  // the same conversion the layer makes
    std::memcpy(name, text.data(), text.size());
    in->sqlvar[2].sqllen = static_cast<short>(text.size());
    Must(isc_dsql_execute(status, &tr, &stmt, 1, in), status, "insert");
  }
  // DSQL_drop releases the statement and clears the handle, so the same variable can be allocated
  // again for the select.
  Must(isc_dsql_free_statement(status, &stmt, DSQL_drop), status, "free");
  // commit_transaction ends `tr`, so the read needs the new start below.
  Must(isc_commit_transaction(status, &tr), status, "commit");
  best.Insert = std::min(best.Insert, Seconds(start));
  std::free(in);

  Must(isc_start_transaction(status, &tr, 1, &db, 0, nullptr), status, "start");
  start = Clock::now();
  Must(isc_dsql_allocate_statement(status, &db, &stmt), status, "allocate");
  Must(isc_dsql_prepare(status, &tr, &stmt, 0, "select id, val, name from bench_floor", 3, nullptr), status,
       "prepare");
  XSQLDA* out = NewDA(3);
  Must(isc_dsql_describe(status, &stmt, 1, out), status, "describe");
  std::vector<std::vector<char>> buffers(3);
  short outNulls[3];
  for (int k = 0; k < 3; ++k) {
    // A varchar column arrives with a two-byte length prefix before its bytes, hence the extra 2.
    // The fixed-size columns just get two spare bytes.
    buffers[k].resize(size_t(out->sqlvar[k].sqllen) + 2);
    out->sqlvar[k].sqldata = buffers[k].data();
    out->sqlvar[k].sqlind = &outNulls[k];
  }
  Must(isc_dsql_execute(status, &tr, &stmt, 1, nullptr), status, "execute");
  int64_t count = 0, sum = 0;
  size_t chars = 0;
  // fetch returns 0 for each row and nonzero at the end of the cursor or on error. Both stop the
  // loop, and a short read then shows up in the count check.
  while (isc_dsql_fetch(status, &stmt, 1, out) == 0) {
    int32_t v;
    std::memcpy(&v, out->sqlvar[0].sqldata, 4);
    double d;
    std::memcpy(&d, out->sqlvar[1].sqldata, 8);
    // isc_vax_integer decodes the two-byte length prefix regardless of host byte order.
    const short length = static_cast<short>(isc_vax_integer(out->sqlvar[2].sqldata, 2));
    // Each text is turned into a String, as the layer's AsString returns one, so both sides pay
    // the same conversion.
    chars += Utf8ToString(std::string_view(out->sqlvar[2].sqldata + 2, size_t(length))).size();
    sum += v + int64_t(d);
    ++count;
  }
  Must(isc_dsql_free_statement(status, &stmt, DSQL_drop), status, "free");
  // As in LayerRound, the read time stops before the commit.
  best.Read = std::min(best.Read, Seconds(start));
  Must(isc_commit_transaction(status, &tr), status, "commit");
  std::free(out);
  if (count != rows)
    std::fprintf(stderr, "floor read %lld rows of %lld\n", (long long)count, (long long)rows);
  if (sum == 42 && chars == 42) std::puts("");
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  // The helper script exports the connection settings. Without the port there is no server to use.
  if (BenchEnv("VANTREL_FB_PORT").empty()) {
    std::fprintf(stderr, "no server: run through tests/database/fb/fb_server.sh\n");
    return 1;
  }
  const String path = Utf8ToString(BenchEnv("VANTREL_FB_DATA") + "/bench.fdb");
  Owned<TqucFBConnection> connection = New<TqucFBConnection>();
  connection->SetHost(Utf8ToString(BenchEnv("VANTREL_FB_HOST")));
  connection->SetPort(Utf8ToString(BenchEnv("VANTREL_FB_PORT")));
  connection->SetUserName(Utf8ToString(BenchEnv("VANTREL_FB_USER")));
  connection->SetPassword(Utf8ToString(BenchEnv("VANTREL_FB_PASSWORD")));
  connection->SetResource(path);
  connection->CreateDatabase(false);
  connection->Connect();
  // The tables are created once. Each round then empties them with a delete.
  connection->Execute(u"create table bench_layer (id integer, val double precision, name varchar(40))");
  connection->Execute(u"create table bench_floor (id integer, val double precision, name varchar(40))");

  // The floor's own attachment to the same database.
  const std::string dbPath = StringToUtf8(MakeDatabasePath(path, connection->Host(), connection->Port()));
  const TBytes dpb = BuildDPB(*connection->AttachParams());
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = 0;
  Must(isc_attach_database(status, 0, dbPath.c_str(), &db, static_cast<short>(dpb.size()),
                           reinterpret_cast<const char*>(dpb.data())),
       status, "attach");

  TTimes layer, floor;
  // Each round runs the floor first, then the layer, and TTimes keeps each side's fastest insert
  // and read.
  for (int round = 0; round < rounds; ++round) {
    FloorRound(db, rows, floor);
    LayerRound(*connection, rows, layer);
  }
  Must(isc_detach_database(status, &db), status, "detach");
  std::printf("rows %lld, rounds %d, best of each\n", (long long)rows, rounds);
  // A ratio above 1.00 means the layer took longer than fbclient.
  std::printf("insert: layer %.3f s, fbclient %.3f s, ratio %.2f\n", layer.Insert, floor.Insert,
              layer.Insert / floor.Insert);
  std::printf("read:   layer %.3f s, fbclient %.3f s, ratio %.2f\n", layer.Read, floor.Read,
              layer.Read / floor.Read);
  return 0;
}
