// qucSQL: the layer for engines that speak SQL.
//
//   TqucSQLConnection      direct execution, cloning, database files and names, next identifiers
//   TqucSQLTransaction     makes commands; runs statements, scripts and script files
//   TqucSQLCommand         the statement text, its parameter prefix and its processed text
//   TqucProcessedSQLText   the parameter parser: "?Name" markers become the engine's marker
//   TDBDispatchers         named notification handlers on channels; the connection listens to
//                          each channel while a handler uses it (TDBChannels counts them)
//
// Parameter syntax: the prefix ("?" by default) followed by a name of ASCII letters, digits and
// "_", or by a name in double quotes (any characters). Apostrophe strings, double-quoted
// identifiers, block comments ("/*" to "*/") and line comments ("--" to the end of the line) are
// copied untouched, so a prefix inside them is no marker. One parameter is made per distinct name
// (letter case ignored) and one bind per marker, in text order. The first character after the
// prefix must be an ASCII letter, digit, "_" or a double quote, else "Parameter name expected".
//
// Execute on a closed connection raises "Connection is not connected". A command with
// cmdReplaceParams in its Options raises "cmdReplaceParams is not supported" when it is parsed:
// no engine replaces markers by values.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "database/qucConnections.h"
#include "platform/Format.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucExecuteNotSupported = u"Execute is not suported in ";
inline constexpr const char16_t* SqucEmptySQL = u"Empty SQL to parse!";
inline constexpr const char16_t* SqucDoneInComment = u"Done in comment detected: ";
inline constexpr const char16_t* SqucDoneInString = u"Done in string detected: ";
inline constexpr const char16_t* SqucParamNameExpected = u"Parameter name expected";
inline constexpr const char16_t* SqucOnScriptNumber = u" on script number ";
inline constexpr const char16_t* SqucReplaceParamsNotSupported = u"cmdReplaceParams is not supported";
}  // namespace msg

enum TqucParseOption { psoSkip, psoGenerateNames, psoAddNumbers, psoAddNames };
using TqucParseOptions = TSet<TqucParseOption, 8>;

class TqucSQLTransaction;
class TqucSQLCommand;
class TqucSQLConnection;

// ---- notification dispatch -----------------------------------------------------------------------

// One listened channel and how many dispatchers use it.
class TDBChannel : public TqucObject {
 public:
  explicit TDBChannel(String vName) : FName(std::move(vName)) {}
  ~TDBChannel() override;
  const String& Name() const { return FName; }
  int32_t Count() const { return FCount; }

 private:
  friend class TDBChannels;
  String FName;
  int32_t FCount = 0;
};

class TDBChannels : public TquObjectList<TDBChannel> {
 public:
  ~TDBChannels() override;
  // The first channel of exactly that name (letter case included).
  TDBChannel* Find(const String& vName) const;
  // Counts one more user; true when this call created the channel.
  bool Register(const String& vName);
  // Counts one user less; true when this call removed the channel.
  bool Unregister(const String& vName);
};

// The handler of a notification: payload, the engine's object of the notification (may be
// nothing) and the handled flag, which a handler sets to consume the notification.
using TDBDispatcherProc = std::function<void(const String& payload, TObject* object, bool& handled)>;

class TDBDispatcher : public TqucObject {
 public:
  TDBDispatcher(String vName, String vChannel, TDBDispatcherProc vEvent)
      : FName(std::move(vName)), FChannel(std::move(vChannel)), FEvent(std::move(vEvent)) {}
  ~TDBDispatcher() override;
  const String& Name() const { return FName; }
  const String& Channel() const { return FChannel; }
  const TDBDispatcherProc& Event() const { return FEvent; }

 private:
  String FName;
  String FChannel;
  TDBDispatcherProc FEvent;
};

// Owned by its SQL connection; Process is called by the program (from a timer, say).
class TDBDispatchers : public TquObjectList<TDBDispatcher> {
 public:
  explicit TDBDispatchers(TqucSQLConnection* vDB) : FDB(vDB) {}
  ~TDBDispatchers() override;
  TqucSQLConnection* DB() const { return FDB; }
  TDBChannels* Channels() const { return FChannels.get(); }

  TDBDispatcher* Find(const String& vName) const;
  // Exception "duplicate name" for a name in use. The first dispatcher of a channel makes the
  // connection listen to it; when that raises, nothing stays registered.
  TDBDispatcher* RegisterDispatcher(const String& vName, const String& vChannel, TDBDispatcherProc vEvent);
  // The last dispatcher of a channel makes the connection stop listening to it.
  void UnregisterDispatcher(const String& vName);
  // Dispatches what the connection received, newest first; a handled notification drops the
  // other pending notifications of its channel. A handler may unregister dispatchers (they are
  // not called any more) or free the connection (Process then returns at once).
  void Process();

 private:
  Owned<TDBChannels> FChannels = New<TDBChannels>();
  TqucSQLConnection* FDB;      // not owned: the connection owns this registry
  bool* FDestroyed = nullptr;  // the innermost running Process's flag, set by the destructor
};

// Line object of ReceiveNotifications: the sender's process identifier.
class TDBNotifySender : public TObject {
 public:
  explicit TDBNotifySender(int32_t vProcessID) : ProcessID(vProcessID) {}
  ~TDBNotifySender() override;
  int32_t ProcessID;
};

// The one reconnect handler of all SQL connections (none at start).
using TqucReconnectHandler = void (*)(TqucSQLConnection& connection);
void SetReconnectHandler(TqucReconnectHandler handler);
TqucReconnectHandler GetReconnectHandler();

class TqucSQLConnection : public TqucConnection {
 public:
  // When connected, DoExecute; else "Connection is not connected".
  void Execute(const String& vSQL);
  void Execute(const String& vSQL, std::initializer_list<FormatArg> vArgs) { Execute(Format(vSQL, vArgs)); }

  virtual Owned<TqucSQLTransaction> CreateTransaction() = 0;
  virtual bool IsDatabaseExists(const String& vName) = 0;
  virtual void CreateDatabase(const String& vName, bool checkExists) = 0;
  virtual void DropDatabase(const String& vName, bool checkExists) = 0;
  bool IsDatabaseExists() { return IsDatabaseExists(Resource()); }
  void CreateDatabase(bool checkExists) { CreateDatabase(Resource(), checkExists); }
  void DropDatabase(bool checkExists) { DropDatabase(Resource(), checkExists); }
  virtual String UniqueDBName(const String& /*vBase*/) { return String(); }
  virtual Owned<TStringList> EnumDatabases() { return nullptr; }
  virtual void Vacuum() {}
  virtual String GetParamChar() const { return u"?"; }
  virtual String GetExtension() const { return String(); }
  virtual bool TestConnected() { return true; }
  virtual bool IsReconnecting() const { return FIsReconnecting; }
  virtual void RecoverConnection() {}
  // Nothing while TestConnected; else marks the connection reconnecting and calls the reconnect
  // handler; the mark stays until a test after the handler (raising or not) finds it usable.
  void Reconnect();

  TDBDispatchers* Dispatchers() const { return FDispatchers.get(); }
  // Engine hooks of the dispatchers (nothing in the base).
  virtual void StartListen(const String& /*vChannel*/) {}
  virtual void StopListen(const String& /*vChannel*/) {}
  // A new list (the caller's) of "channel=payload" lines, oldest first, each line's object a
  // TDBNotifySender owned by the list; nothing when the engine has no notifications.
  virtual Owned<TStringList> ReceiveNotifications() { return nullptr; }

  // A new connection of the same class with this one's resource (or vResource), host, port, user
  // name and password (not role, params, mode or auto-start); connected when asked. Any failure
  // frees it and answers nullptr.
  Owned<TqucSQLConnection> Clone(const String& vResource, bool autoConnect);
  Owned<TqucSQLConnection> Clone(bool autoConnect) { return Clone(Resource(), autoConnect); }
  void CloneExecute(const String& vResource, const String& vSQL);
  void CloneExecute(const String& vResource, const String& vSQL, std::initializer_list<FormatArg> vArgs) {
    CloneExecute(vResource, Format(vSQL, vArgs));
  }
  // The first field of the first row of GetNextIDSQL; 0 when the engine has no such statement.
  int64_t GetNextID(const String& vName, int32_t vStep);

 protected:
  virtual void DoClone(TqucSQLConnection* /*vConnection*/) {}
  virtual String GetNextIDSQL(const String& /*vName*/, int32_t /*vStep*/) { return String(); }
  // The base raises Exception "Execute is not suported in <engine>".
  virtual void DoExecute(const String& vSQL);

  bool FIsReconnecting = false;
  Owned<TDBDispatchers> FDispatchers = New<TDBDispatchers>(this);
};

class TqucSQLTransaction : public TqucTransaction {
 public:
  using TqucTransaction::TqucTransaction;

  TqucSQLConnection* Connection() const;

  // A new command of the engine on this transaction, with the text when not empty.
  Owned<TqucSQLCommand> CreateCommand(const String& aSQL = String());
  // A command with the text, executed and freed.
  virtual void Execute(const String& vSQL);
  void Execute(const String& vSQL, std::initializer_list<FormatArg> vArgs) { Execute(Format(vSQL, vArgs)); }
  // Statements end at a line ending in the terminator (ASCII case ignored); a failing statement
  // raises its error with CR, " on script number " and its number appended.
  void ExecuteScript(const TStrings& aStrings, bool autoCommit, const String& aTerminator);
  // The same over the lines of a UTF-8 file.
  void ExecuteFile(const String& aFile, bool autoCommit, const String& aTerminator);

 protected:
  virtual Owned<TqucSQLCommand> DoCreateCommand() = 0;
};

// One marker found in the text.
class TqucSQLName : public TObject {
 public:
  ~TqucSQLName() override;
  int32_t ID = 0;
  String Name;
  int32_t Position = -1;
};

class TqucProcessedSQL : public TquObjectList<TqucSQLName> {
 public:
  ~TqucProcessedSQL() override;
  String SQL() const { return GetSQL(); }
  virtual String GetSQL() const = 0;
  virtual void Parse(TqucSQLCommand& command, TqucParseOptions options) = 0;
  virtual void Clear() { TquObjectList<TqucSQLName>::Clear(); }
  void Add(int32_t vID, const String& vName, int32_t vPosition);
};

class TqucProcessedSQLText : public TqucProcessedSQL {
 public:
  String Text;

  String GetSQL() const override { return Text; }
  void Parse(TqucSQLCommand& command, TqucParseOptions options) override;
  void Clear() override {
    TqucProcessedSQL::Clear();
    Text.clear();
  }
};

class TqucSQLCommand : public TqucCommand {
 public:
  void AfterConstruction() override;
  void BeforeDestruction() noexcept override;

  TqucSQLTransaction* Transaction() const;
  TStringList* SQL() const { return Request(); }
  // Appends one line to the text.
  void Add(const String& vSQL) { Request()->Add(vSQL); }
  bool FetchBlobs() const { return FFetchBlob; }
  void SetFetchBlobs(bool value) { FFetchBlob = value; }
  Char ParamPrefix() const { return FParamPrefix; }
  void SetParamPrefix(Char value) { FParamPrefix = value; }
  bool ProcessSQL() const { return FProcessSQL; }
  void SetProcessSQL(bool value) { FProcessSQL = value; }
  TqucProcessedSQL* ProcessedSQL() const { return FProcessedSQL.get(); }

  // Text := vSQL, then Prepare; answers the command.
  TqucSQLCommand* Prepare(const String& vSQL);
  using TqucCommand::Prepare;
  // The statements of the lines, one after another on this command.
  void ExecuteScript(const TStrings& aStrings, const String& aTerminator);
  // The text the engine prepares.
  String GetProcessedSQL() const { return FProcessedSQL->GetSQL(); }
  void ParseSQL(TqucParseOptions options) { FProcessedSQL->Parse(*this, options); }

  virtual int64_t GetLastRowID() { return 0; }
  virtual int32_t GetRowsChanged() { return 0; }

 protected:
  void DoParse() override;
  void SQLChanged() override;
  virtual TqucParseOptions GetParseOptions() const { return {}; }
  virtual Owned<TqucProcessedSQL> CreateProcessedSQL() { return New<TqucProcessedSQLText>(); }

  bool FFetchBlob = false;
  Char FParamPrefix = u'?';
  bool FProcessSQL = true;
  Owned<TqucProcessedSQL> FProcessedSQL;
};

// Runs one statement of a script on `command`: executes, counts, closes, empties the text; a
// failure gets CR, " on script number " and the count appended. Shared by the script runners.
void qucRunScriptStatement(TqucSQLCommand& command, int32_t& counter);

}  // namespace vantrel
