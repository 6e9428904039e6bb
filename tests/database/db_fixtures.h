// A scripted engine for the generic layer's tests: it records what reaches it (connects,
// statements, starts and stops) and serves rows from a table the test fills.
#pragma once

#include <string>
#include <vector>

#include "database/qucSQL.h"

namespace vantrel::testing_db {

class TFakeTransaction;

// Capabilities of the fake engine, set by a test (SQLite's by default).
inline TqucCapabilities& FakeCapabilities() {
  // A function-local static, so a test that edits these capabilities changes them for every later
  // test in the same process until it sets them back.
  static TqucCapabilities caps{ccDB, ccPath, ccCreate, ccDrop, ccSQL, ccTransaction};
  return caps;
}

class TFakeConnection : public TqucSQLConnection {
 public:
  static String ClassEngineName() { return u"Fake"; }
  static TqucCapabilities ClassCapabilities() { return FakeCapabilities(); }
  TqucConnectionClass ClassRef() const override { return ConnectionClassOf<TFakeConnection>(); }

  // Shared record of what reached the engine: DoConnect, DoDisconnect and DoExecute append here,
  // and each TFakeTransaction appends its start, commit and rollback entries here too, so one list
  // shows their order.
  std::vector<String> Log;
  // Lets a test see a connect attempt that leaves GetConnected false, because FOpen is then never
  // set.
  bool LeaveClosed = false;  // DoConnect returns without connecting
  String ParamChar = u"?";

  Owned<TqucSQLTransaction> CreateTransaction() override;
  bool IsDatabaseExists(const String&) override { return false; }
  void CreateDatabase(const String&, bool) override {}
  void DropDatabase(const String&, bool) override {}
  String GetParamChar() const override { return ParamChar; }
  using TqucSQLConnection::GetNextIDSQL;

 protected:
  // Logs before deciding whether to open, so an attempt is recorded even when LeaveClosed keeps
  // the connection shut.
  void DoConnect() override {
    Log.push_back(u"connect");
    if (!LeaveClosed) FOpen = true;
  }
  void DoDisconnect() override {
    Log.push_back(u"disconnect");
    FOpen = false;
  }
  bool GetConnected() const override { return FOpen; }
  void DoExecute(const String& sql) override { Log.push_back(u"exec " + sql); }

 private:
  bool FOpen = false;
};

class TFakeParams : public TqucParams {
 protected:
  Owned<TqucParam> CreateParam() override { return New<TqucVariantParam>(); }
};

class TFakeFields : public TqucFields {
 public:
  using TqucFields::TqucFields;

 protected:
  Owned<TqucField> DoCreateField(TqucColumn* column) override { return New<TqucVariantField>(column); }
};

// Serves Rows (each a list of values over the columns named in ColumnNames).
class TFakeCommand : public TqucSQLCommand {
 public:
  // Column names applied, by position, to every row in Rows.
  std::vector<String> ColumnNames;
  std::vector<std::vector<Variant>> Rows;
  TqucParseOptions ParseOptions;
  // Command-level log (prepare, execute, close), kept apart from the connection's Log.
  std::vector<String> Calls;

 protected:
  // Active from DoPrepare until DoClose; DoExecute does not change it.
  bool GetActive() const override { return FOpen; }
  TqucParseOptions GetParseOptions() const override { return ParseOptions; }
  void DoPrepare() override {
    // Records the processed SQL from GetProcessedSQL, so a test sees the statement text after that
    // processing rather than the text it was given.
    Calls.push_back(u"prepare " + GetProcessedSQL());
    FOpen = true;
  }
  void DoExecute() override {
    Calls.push_back(u"execute");
    // Each execute rewinds to the first row; an empty Rows ends the result at once, before any
    // DoNext.
    FRow = 0;
    if (Rows.empty()) HitDone();
  }
  // While Ready() holds, the index stays put and the column list is rebuilt from ColumnNames;
  // otherwise it moves on one row. With two rows: row 0, then row 1, then the index reaches 2 and
  // HitDone ends the result.
  void DoNext() override {
    if (!Ready()) ++FRow;
    if (FRow >= Rows.size()) {
      HitDone();
      return;
    }
    if (Ready()) {
      FColumns->Clear();
      for (const String& name : ColumnNames) FColumns->Add(name, dtUnknown);
    }
    Owned<TqucFields> fields = CreateFields(FColumns.get());
    // Value i of the row goes to field i; a fresh field set is built for every row.
    for (size_t i = 0; i < Rows[FRow].size(); ++i) fields->Add(static_cast<int32_t>(i), Rows[FRow][i]);
    SetFields(std::move(fields));
  }
  void DoClose() override {
    Calls.push_back(u"close");
    FOpen = false;
  }
  Owned<TqucFields> CreateFields(TqucColumns* columns) override { return New<TFakeFields>(columns); }
  Owned<TqucParams> CreateParams() override { return New<TFakeParams>(); }

 private:
  bool FOpen = false;
  size_t FRow = 0;
};

class TFakeTransaction : public TqucSQLTransaction {
 public:
  using TqucSQLTransaction::TqucSQLTransaction;

 protected:
  // Assumes the owning connection is a TFakeConnection, which holds for transactions made by
  // TFakeConnection::CreateTransaction.
  TFakeConnection& Fake() const { return static_cast<TFakeConnection&>(*Connection()); }
  void DoStart() override { Fake().Log.push_back(u"start"); }
  void DoStop(TqucTransactionAction how, bool retaining) override {
    // Any action other than sdaCommit is logged as a rollback; a retaining stop adds " retaining"
    // to the entry.
    Fake().Log.push_back(String(how == sdaCommit ? u"commit" : u"rollback") +
                         (retaining ? u" retaining" : u""));
  }
  Owned<TqucSQLCommand> DoCreateCommand() override { return New<TFakeCommand>(); }
};

// Defined here, after TFakeTransaction is complete, because New needs the full type; the
// transaction receives this connection.
inline Owned<TqucSQLTransaction> TFakeConnection::CreateTransaction() { return New<TFakeTransaction>(this); }

}  // namespace vantrel::testing_db
