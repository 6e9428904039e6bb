/*
 * Implements the engine-neutral SQL layer: the notification registry, connection and transaction
 * helpers, script runners and the parameter parser. TDBDispatchers keeps named handlers and counts
 * them per channel in TDBChannels, so the connection starts listening on a channel's first handler
 * and stops after its last. Process drains the pending notifications into those handlers.
 * Transactions split script text on a terminator and run each statement through one command.
 * TqucProcessedSQLText::Parse rewrites marker-prefixed parameter names into the connection's
 * placeholder, then qucFillParamsAndBinds adds one bind per occurrence.
 */
#include "database/qucSQL.h"

#include <utility>
#include <vector>

#include "database/qucSQLParser.h"
#include "platform/Streams.h"

namespace vantrel {

// ---- notification dispatch -----------------------------------------------------------------------

TDBChannel::~TDBChannel() = default;
TDBChannels::~TDBChannels() = default;
TDBDispatcher::~TDBDispatcher() = default;
TDBDispatchers::~TDBDispatchers() {
  // A Process running below (this registry freed by one of its handlers) stops at once.
  if (FDestroyed) *FDestroyed = true;
}
TDBNotifySender::~TDBNotifySender() = default;

// Names compare exactly here, while Process matches channels with SameText.
TDBChannel* TDBChannels::Find(const String& vName) const {
  for (TListIndex i = 0; i < Count(); ++i)
    if (GetItem(i)->Name() == vName) return GetItem(i);
  return nullptr;
}

// Reference-counts a channel: registering "orders" twice gives true with count 1, then false with
// count 2; only the true result tells the caller to start listening.
bool TDBChannels::Register(const String& vName) {
  TDBChannel* channel = Find(vName);
  const bool created = channel == nullptr;
  if (created) {
    Owned<TDBChannel> made = New<TDBChannel>(vName);
    channel = made.get();
    Add(std::move(made));
  }
  ++channel->FCount;
  return created;
}

// Returns true only when the last registration goes and the channel is removed; an unknown name
// returns false and changes nothing.
bool TDBChannels::Unregister(const String& vName) {
  TDBChannel* channel = Find(vName);
  if (!channel) return false;
  if (--channel->FCount > 0) return false;
  Remove(channel);
  return true;
}

TDBDispatcher* TDBDispatchers::Find(const String& vName) const {
  for (TListIndex i = 0; i < Count(); ++i)
    if (GetItem(i)->Name() == vName) return GetItem(i);
  return nullptr;
}

TDBDispatcher* TDBDispatchers::RegisterDispatcher(const String& vName, const String& vChannel,
                                                  TDBDispatcherProc vEvent) {
  // The duplicate check comes before any change, so a rejected name leaves both lists untouched.
  if (Find(vName)) throw Exception(u"duplicate name");
  Owned<TDBDispatcher> made = New<TDBDispatcher>(vName, vChannel, std::move(vEvent));
  TDBDispatcher* dispatcher = made.get();
  // The dispatcher is added first so the catch below has something to take back out if counting or
  // listening fails.
  Add(std::move(made));
  bool counted = false;
  try {
    const bool created = FChannels->Register(vChannel);
    // Set only after Register succeeds, so a failure inside Register is not undone by an
    // Unregister it never matched.
    counted = true;
    if (created) FDB->StartListen(vChannel);
  } catch (...) {
    // A channel the connection does not listen to must not look registered.
    if (counted) FChannels->Unregister(vChannel);
    Remove(dispatcher);
    throw;
  }
  return dispatcher;
}

void TDBDispatchers::UnregisterDispatcher(const String& vName) {
  TDBDispatcher* dispatcher = Find(vName);
  if (!dispatcher) return;
  // StopListen runs only when this was the channel's last dispatcher.
  if (FChannels->Unregister(dispatcher->Channel())) FDB->StopListen(dispatcher->Channel());
  Remove(dispatcher);
}

void TDBDispatchers::Process() {
  // With no dispatchers, notifications are not fetched at all.
  if (Count() == 0) return;
  Owned<TStringList> list = FDB->ReceiveNotifications();
  if (!list) return;
  // A handler may free this registry (and its connection): the flag tells, and nothing of
  // this object is touched afterwards. Nested runs pass the news outward.
  bool destroyed = false;
  // This run's flag replaces the pointer, and any outer run's flag is kept so it can be told
  // afterwards.
  bool* const outer = std::exchange(FDestroyed, &destroyed);
  struct TRestore {
    TDBDispatchers* self;
    bool& destroyed;
    bool* outer;
    // Runs on every exit, including a handler's exception; once destroyed, self is not touched and
    // only the outer run's flag is set.
    ~TRestore() {
      if (!destroyed)
        self->FDestroyed = outer;
      else if (outer)
        *outer = true;
    }
  } restore{this, destroyed, outer};
  // Entries are taken from the end, so deleting the current one never shifts an entry still to be
  // read.
  while (list->Count() > 0) {
    const int32_t i = list->Count() - 1;
    const String line = list->Strings(i);
    // "orders=42" gives channel "orders" and payload "42"; a line without '=' is all channel name
    // with an empty payload.
    const size_t eq = line.find(u'=');
    const String name = eq == String::npos ? line : line.substr(0, eq);
    const String payload = eq == String::npos ? String() : line.substr(eq + 1);
    TObject* object = list->Objects(i);
    bool handled = false;
    // The dispatchers as they are now, by name: a handler may unregister itself or others (those
    // are not called any more) or register new ones (called from the next notification on).
    std::vector<String> names;
    for (TListIndex d = 0; d < Count(); ++d)
      if (SameText(GetItem(d)->Channel(), name)) names.push_back(GetItem(d)->Name());
    for (const String& dispatcherName : names) {
      TDBDispatcher* dispatcher = Find(dispatcherName);
      // Looked up again by name because an earlier handler may have removed it; channel and event
      // are checked again for the same reason.
      if (!dispatcher || !SameText(dispatcher->Channel(), name) || !dispatcher->Event()) continue;
      // A copy: the handler may unregister its own dispatcher.
      const TDBDispatcherProc event = dispatcher->Event();
      event(payload, object, handled);
      // The registry is gone; returning runs TRestore, which passes the news to any outer run.
      if (destroyed) return;
    }
    // An unhandled notification drops only itself, so older entries for the same channel still
    // reach the handlers.
    if (!handled) {
      list->Delete(i);
      continue;
    }
    // Once handled, every remaining entry whose name matches exactly is dropped: of three
    // "orders=…" lines, the newest is delivered and the other two are discarded.
    for (int32_t k = list->Count() - 1; k >= 0; --k) {
      const String other = list->Strings(k);
      const size_t otherEq = other.find(u'=');
      if ((otherEq == String::npos ? other : other.substr(0, otherEq)) == name) list->Delete(k);
    }
  }
}

namespace {
// Atomic so the handler can be set and read from any thread.
std::atomic<TqucReconnectHandler> gReconnectHandler{nullptr};
}  // namespace

void SetReconnectHandler(TqucReconnectHandler handler) { gReconnectHandler.store(handler); }
TqucReconnectHandler GetReconnectHandler() { return gReconnectHandler.load(); }

// ---- TqucSQLConnection ---------------------------------------------------------------------------

void TqucSQLConnection::Reconnect() {
  // A connection that tests as connected is left alone, and the reconnecting mark stays unchanged.
  if (TestConnected()) return;
  FIsReconnecting = true;
  // Clears the mark only if the connection works after the handler, including when the handler
  // throws; with no handler, or still down, the mark stays set.
  struct TClearWhenUsable {
    TqucSQLConnection& connection;
    ~TClearWhenUsable() {
      try {
        if (connection.TestConnected()) connection.FIsReconnecting = false;
      } catch (...) {
        // The mark stays while the connection cannot even be tested.
      }
    }
  } clearWhenUsable{*this};
  if (TqucReconnectHandler handler = GetReconnectHandler()) handler(*this);
}

// Checks the connection before the engine-specific DoExecute.
void TqucSQLConnection::Execute(const String& vSQL) {
  CheckConnected();
  DoExecute(vSQL);
}

void TqucSQLConnection::DoExecute(const String&) {
  // An engine without its own DoExecute raises here, naming itself through EngineName.
  throw Exception(msg::SqucExecuteNotSupported + EngineName());
}

// Builds a new connection of this object's own class, copies resource, port, host, user name and
// password, then lets DoClone copy engine-specific settings. Any exception, or a class that is not
// a SQL connection, gives null.
Owned<TqucSQLConnection> TqucSQLConnection::Clone(const String& vResource, bool autoConnect) {
  Owned<TqucSQLConnection> clone;
  try {
    Owned<TqucConnection> made = ClassRef()->Create();
    auto* typed = dynamic_cast<TqucSQLConnection*>(made.get());
    // made still owns the object here, so it is freed on return.
    if (!typed) return nullptr;
    clone.reset(typed);
    (void)made.release();  // `clone` owns the connection now
    clone->SetResource(vResource);
    clone->SetPort(Port());
    clone->SetHost(Host());
    clone->SetUserName(UserName());
    clone->SetPassword(Password());
    DoClone(clone.get());
    if (autoConnect) clone->Connect();
  } catch (...) {
    return nullptr;  // `clone` frees the half-made connection
  }
  return clone;
}

void TqucSQLConnection::CloneExecute(const String& vResource, const String& vSQL) {
  // Clone failures come back as null and make this a silent no-op, but Connect and Execute errors
  // propagate; the clone is freed on leaving.
  Owned<TqucSQLConnection> clone = Clone(vResource, false);
  if (!clone) return;
  clone->Connect();
  clone->Execute(vSQL);
}

int64_t TqucSQLConnection::GetNextID(const String& vName, int32_t vStep) {
  const String text = GetNextIDSQL(vName, vStep);
  // An engine whose GetNextIDSQL is empty gets 0 without running anything.
  if (text.empty()) return 0;
  Owned<TqucSQLTransaction> transaction = CreateTransaction();
  Owned<TqucSQLCommand> command = transaction->CreateCommand(text);
  // Also gives 0 when execution reports false or returns no fields; otherwise the first field is
  // read as a 64-bit integer.
  if (!command->Execute() || !command->Fields() || command->Fields()->Count() == 0) return 0;
  return command->Fields()->GetItem(0)->AsInt64();
}

// ---- TqucSQLTransaction --------------------------------------------------------------------------

TqucSQLConnection* TqucSQLTransaction::Connection() const {
  TqucConnection* connection = TqucTransaction::Connection();
  if (!connection) return nullptr;
  auto* typed = dynamic_cast<TqucSQLConnection*>(connection);
  // Having no connection is allowed and gives null; a connection of the wrong kind raises instead.
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

Owned<TqucSQLCommand> TqucSQLTransaction::CreateCommand(const String& aSQL) {
  Owned<TqucSQLCommand> command = DoCreateCommand();
  command->SetTransaction(this);
  // An empty aSQL leaves the command's SQL as it is.
  if (!aSQL.empty()) command->SQL()->SetText(aSQL);
  return command;
}

void TqucSQLTransaction::Execute(const String& vSQL) {
  Owned<TqucSQLCommand> command = CreateCommand();
  command->SQL()->SetText(vSQL);
  command->Execute();
}

void qucRunScriptStatement(TqucSQLCommand& command, int32_t& counter) {
  // An empty statement is skipped without advancing the counter, so statement numbers count only
  // statements that ran.
  if (command.SQL()->Count() < 1) return;
  try {
    command.Execute();
  } catch (Exception& e) {
    // If the third statement fails, its message gains a carriage return, SqucOnScriptNumber and
    // "3", and the exception is rethrown.
    e.SetMessage(e.Message() + u"\r" + msg::SqucOnScriptNumber + IntToStr(counter));
    throw;
  }
  ++counter;
  // Closing and clearing leaves the command empty for the next statement.
  if (command.Active()) command.Close();
  command.SQL()->Clear();
}

namespace {

// True when the line ends in the terminator (ASCII case ignored); `rest` is the line without it.
bool CutTerminator(const String& line, const String& terminator, String& rest) {
  if (line.size() < terminator.size()) return false;
  // With terminator ";", the line "select 1;" gives rest "select 1"; case is ignored only for
  // ASCII letters.
  if (!SameText(StringView(line).substr(line.size() - terminator.size()), terminator)) return false;
  rest = line.substr(0, line.size() - terminator.size());
  return true;
}

}  // namespace

void TqucSQLTransaction::ExecuteScript(const TStrings& aStrings, bool autoCommit, const String& aTerminator) {
  Owned<TqucSQLCommand> command = CreateCommand();
  // Statements are sent as written: with ProcessSQL off, Parse copies the text without looking for
  // parameters.
  command->SetProcessSQL(false);
  int32_t counter = 1;
  auto run = [&] {
    // Read before running because qucRunScriptStatement clears the SQL; a terminator with no
    // pending text commits nothing.
    const bool hadText = command->SQL()->Count() >= 1;
    qucRunScriptStatement(*command, counter);
    if (hadText && autoCommit) CommitRetaining();
  };
  for (int32_t i = 0; i < aStrings.Count(); ++i) {
    // Lines are trimmed and blank ones dropped, so a terminator is recognised even with trailing
    // spaces.
    String line = Trim(aStrings[i]);
    if (line.empty()) continue;
    String rest;
    if (CutTerminator(line, aTerminator, rest)) {
      rest = Trim(rest);
      if (!rest.empty()) command->SQL()->Add(rest);
      run();
    } else {
      command->SQL()->Add(line);
    }
  }
  // A last statement without a terminator still runs.
  if (command->SQL()->Count() > 0) run();
}

void TqucSQLTransaction::ExecuteFile(const String& aFile, bool autoCommit, const String& aTerminator) {
  std::string bytes;
  {
    // The block closes the file before any statement runs.
    Scoped<TFileStream> file(aFile, fmOpenRead | fmShareDenyWrite);
    bytes.resize(static_cast<size_t>(file.Size()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // Strips a UTF-8 byte-order mark so it does not become part of the first statement.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  Scoped<TStringList> lines;
  lines.SetText(Utf8ToString(bytes));
  ExecuteScript(lines, autoCommit, aTerminator);
}

// ---- processed SQL -------------------------------------------------------------------------------

void TqucProcessedSQL::Add(int32_t vID, const String& vName, int32_t vPosition) {
  Owned<TqucSQLName> name = New<TqucSQLName>();
  name->ID = vID;
  name->Name = vName;
  name->Position = vPosition;
  TquObjectList<TqucSQLName>::Add(std::move(name));
}

void TqucProcessedSQLText::Parse(TqucSQLCommand& command, TqucParseOptions options) {
  const String src = command.SQL()->Text();
  // Raises even when processing is off.
  if (src.empty()) throw EqucException(msg::SqucEmptySQL);
  if (!command.ProcessSQL()) {
    // The text is copied verbatim, and names and binds are left untouched.
    Text = src;
    return;
  }
  Clear();
  TqucParseRules rules;
  rules.Marker = command.ParamPrefix();
  // Without a transaction or a connection, "?" is used as the placeholder.
  rules.ParamChar = command.Transaction() && command.Transaction()->Connection()
                        ? command.Transaction()->Connection()->GetParamChar()
                        : String(u"?");
  // cmdReplaceParams turns placeholder numbering off.
  rules.AddNumbers = options.Contains(psoAddNumbers) && !command.Options().Contains(cmdReplaceParams);
  rules.GenerateNames = options.Contains(psoGenerateNames);
  rules.AddNames = options.Contains(psoAddNames);
  rules.RecordPositions = true;
  // Raise always throws, so the parser never goes on past an error.
  rules.Raise = [](const String& message) { throw EqucException(message); };
  rules.DoneInComment = msg::SqucDoneInComment;
  rules.DoneInString = msg::SqucDoneInString;
  qucParseSQL(src, rules, Text, [this](int32_t id, const String& name, int32_t position) {
    TqucProcessedSQL::Add(id, name, position);
  });
  qucFillParamsAndBinds(command, *this);
}

void qucFillParamsAndBinds(TqucSQLCommand& command, const TqucProcessedSQL& names) {
  if (command.Params()) command.Params()->Clear();
  command.Binds()->Clear();
  // One bind per occurrence, in text order; with no Params collection each bind is null.
  for (TqucSQLName* name : names) {
    TqucParam* param = command.Params() ? command.Params()->Require(name->Name) : nullptr;
    command.Binds()->Add(param);
  }
}

namespace {
bool IsNameChar(Char c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
}  // namespace

// A character-by-character state machine over 1-based positions. Text outside strings and comments
// is copied, each marker plus name becomes rules.ParamChar, and each name is passed to record.
// With marker ':', "where a = :id" becomes "where a = ?", and record receives "id" with position
// 11, the length of the text copied so far.
void qucParseSQL(const String& src, const TqucParseRules& rules, String& text,
                 const std::function<void(int32_t, const String&, int32_t)>& record) {
  enum { stNormal, stComment, stLineComment, stString, stName } state = stNormal;
  String s = Trim(src);
  // The added space ends a name that closes the text; it is copied, so text ends with a space.
  s += u' ';
  const int32_t len = static_cast<int32_t>(s.size());
  text.clear();
  text.reserve(s.size());
  String name;
  int32_t counter = 1;
  Char quote = u'\'';
  bool quotedName = false;
  for (int32_t pos = 1; pos <= len; ++pos) {
    const Char c = s[pos - 1];
    const Char next = pos < len ? s[pos] : Char(0);
    switch (state) {
      case stNormal:
        if (c == u'\'' || c == u'"') {
          quote = c;
          state = stString;
        } else if (c == rules.Marker) {
          // The marker itself is not copied; the placeholder replaces it, and the name's
          // characters are copied only when AddNames is set.
          text += rules.ParamChar;
          state = stName;
        } else if (c == u'/' && next == u'*') {
          text += u'/';
          ++pos;
          state = stComment;
        } else if (c == u'-' && next == u'-') {
          text += u'-';
          ++pos;
          state = stLineComment;
        }
        break;
      case stComment:
        // The end of the text, not a NUL character, leaves a comment or a string open.
        if (pos >= len) rules.Raise(rules.DoneInComment + IntToStr(pos));
        if (c == u'*' && next == u'/') state = stNormal;
        break;
      case stLineComment:
        if (c == u'\r' || c == u'\n') state = stNormal;
        break;
      case stString:
        if (pos >= len) rules.Raise(rules.DoneInString + IntToStr(pos));
        if (c == quote) {
          if (pos < len && next == quote) {
            // With the copy at the end of the loop, both quotes of a doubled quote are kept, and
            // the string stays open.
            text += c;
            ++pos;
          } else {
            state = stNormal;
          }
        }
        break;
      case stName:
        if (quotedName) {
          if (c == u'"' && next == u'"' && pos < len) {
            name += c;  // a doubled quote is one quote of the name
            ++pos;
          } else if (c == u'"') {
            record(counter, name, -1);
            name.clear();
            quotedName = false;
            state = stNormal;
            continue;  // the closing quote is not copied; the character after it is read as text
          } else {
            name += c;
          }
          break;
        }
        // A quote right after the marker starts a quoted name such as :"a b"; the opening quote is
        // not copied.
        if (c == u'"' && name.empty()) {
          quotedName = true;
        } else if (IsNameChar(c)) {
          name += c;
          if (rules.AddNames) text += c;
        } else if (rules.GenerateNames) {
          name = u"_Param_" + IntToStr(counter);
          ++counter;
          state = stNormal;
          record(counter, name, -1);
          name.clear();
          --pos;  // this character is read again as text (it may open a string or a comment)
          continue;
        } else {
          rules.Raise(msg::SqucParamNameExpected);
        }
        if (state == stName && !quotedName && (pos >= len || !IsNameChar(next))) {
          // The name ends here; the next character is read as text (it may open a comment).
          state = stNormal;
          if (rules.AddNumbers) {
            // Appends the occurrence number after the placeholder, giving "?1", "?2" and so on.
            text += IntToStr(counter);
            ++counter;
          }
          record(counter, name, rules.RecordPositions ? static_cast<int32_t>(text.size()) : -1);
          name.clear();
          continue;
        }
        break;
    }
    // Copies the current character, which after a ++pos skip is the second character of the pair;
    // characters of a name are never copied here.
    if (state != stName && pos <= len) text += s[pos - 1];
  }
  if (state == stName) rules.Raise(msg::SqucParamNameExpected);  // a quoted name never closed
}

// ---- TqucSQLCommand ------------------------------------------------------------------------------

void TqucSQLCommand::AfterConstruction() {
  TqucCommand::AfterConstruction();
  FProcessedSQL = CreateProcessedSQL();
  FProcessSQL = true;
  FFetchBlob = false;
  FParamPrefix = u'?';
}

void TqucSQLCommand::BeforeDestruction() noexcept {
  // The processed names go before the base class is torn down.
  FProcessedSQL.reset();
  TqucCommand::BeforeDestruction();
}

TqucSQLTransaction* TqucSQLCommand::Transaction() const {
  TqucTransaction* transaction = TqucCommand::Transaction();
  if (!transaction) return nullptr;
  auto* typed = dynamic_cast<TqucSQLTransaction*>(transaction);
  if (!typed) throw EInvalidCast(msg::SInvalidCast);
  return typed;
}

TqucSQLCommand* TqucSQLCommand::Prepare(const String& vSQL) {
  // Returns this so that preparing and then executing can be chained.
  SQL()->SetText(vSQL);
  TqucCommand::Prepare();
  return this;
}

// Unlike the transaction version, lines are neither trimmed nor skipped when blank, nothing is
// committed, ProcessSQL is left as set, and any SQL already in the command joins the first
// statement.
void TqucSQLCommand::ExecuteScript(const TStrings& aStrings, const String& aTerminator) {
  int32_t counter = 1;
  for (int32_t i = 0; i < aStrings.Count(); ++i) {
    const String line = aStrings[i];
    String rest;
    if (CutTerminator(line, aTerminator, rest)) {
      rest = Trim(rest);
      if (!rest.empty()) SQL()->Add(rest);
      qucRunScriptStatement(*this, counter);
    } else {
      SQL()->Add(line);
    }
  }
  if (SQL()->Count() > 0) qucRunScriptStatement(*this, counter);
}

void TqucSQLCommand::DoParse() {
  // Commands that replace parameters in the text are refused here.
  if (FOptions.Contains(cmdReplaceParams)) throw EqucException(msg::SqucReplaceParamsNotSupported);
  const TqucParseOptions options = GetParseOptions();
  // psoSkip leaves the processed SQL unchanged.
  if (!options.Contains(psoSkip)) ParseSQL(options);
}

void TqucSQLCommand::SQLChanged() {
  TqucCommand::SQLChanged();
  // Stale names are dropped whenever SQL changes; FProcessedSQL can be null before
  // AfterConstruction and after BeforeDestruction.
  if (FProcessedSQL) FProcessedSQL->Clear();
}

TqucSQLName::~TqucSQLName() = default;
TqucProcessedSQL::~TqucProcessedSQL() = default;

}  // namespace vantrel
