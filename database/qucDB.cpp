/*
 * Keeps the process-wide list of database engines and reads and writes the connection string. Each
 * registration finds the engine by name or creates it, then fills in one kind of class. Look-ups
 * find an engine by name or by the exact C++ type of an ORM object or connection. The Create
 * methods then call the virtual constructor kept in that engine's class record. Every method that
 * walks or changes the list holds the one recursive lock, so methods that hold it already, such as
 * Register and IndexOf calling Find, can take it again.
 */
#include "database/qucDB.h"

#include "base/quUtils.h"
#include "database/qucMeta.h"
#include "platform/Format.h"

namespace vantrel {

// Takes the registry lock, like every look-up here, so reading an item cannot overlap a
// registration that is adding one.
TqucEngine* TqucEngines::Items(TListIndex index) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return TObjectList<TqucEngine>::Items(index);
}

namespace {

// The characters a connection string's value escapes with a backslash.
bool IsEscaped(Char c) { return c == u'\\' || c == u',' || c == u'=' || c == u'"' || c == u'\''; }

// Puts a backslash before each backslash, comma, equals sign and quote, so `a,b` is written as
// `a\,b` and ItemValue reads it back as `a,b`.
String EscapeItemValue(const String& value) {
  String out;
  out.reserve(value.size());
  for (Char c : value) {
    if (IsEscaped(c)) out += u'\\';
    out += c;
  }
  return out;
}

// Reads `Name=value` items separated by ",": a value may be quoted ("..." or '...'); within it
// and outside quotes a backslash before \ , = " or ' stands for that character (any other
// backslash is itself, so strings written before values were escaped read as they were).
// Names are matched ignoring ASCII case; the first item of a name counts.
String ItemValue(const String& composed, const char16_t* wanted) {
  // Example: for `Host="db\,1", Port=5` and wanted "Port", the first item yields `db,1`. Its name
  // does not match, so the scan goes on; the leading blank of ` Port` is skipped and `5` is
  // returned.
  const size_t n = composed.size();
  size_t i = 0;
  // Only a backslash followed by one of the five escaped characters is an escape; a trailing
  // backslash, or one before any other character, stays in the value.
  auto escapedAt = [&](size_t at) {
    return composed[at] == u'\\' && at + 1 < n && IsEscaped(composed[at + 1]);
  };
  while (i < n) {
    while (i < n && composed[i] == u' ') ++i;
    String name;
    while (i < n && composed[i] != u'=' && composed[i] != u',') name += composed[i++];
    String value;
    if (i < n && composed[i] == u'=') {
      ++i;
      while (i < n && composed[i] == u' ') ++i;
      Char quote = 0;
      // Only a quote that comes right after `=` and its blanks opens a quoted value; a quote later
      // in an unquoted value is kept as an ordinary character.
      if (i < n && (composed[i] == u'"' || composed[i] == u'\'')) quote = composed[i++];
      for (; i < n; ++i) {
        if (escapedAt(i)) {
          value += composed[++i];
          continue;
        }
        // Inside quotes a comma belongs to the value and only an unescaped matching quote ends it;
        // without quotes the first unescaped comma ends it.
        if (quote ? composed[i] == quote : composed[i] == u',') break;
        value += composed[i];
      }
      if (quote) {
        // Anything between the closing quote and the next comma is skipped and lost.
        if (i < n) ++i;  // the closing quote
        while (i < n && composed[i] != u',') ++i;
      } else {
        while (!value.empty() && value.back() == u' ') value.pop_back();
      }
    }
    if (i < n && composed[i] == u',') ++i;
    // An item without `=` has an empty value, so a matching bare name returns "". Because the
    // return is immediate, a later item with the same name is never read.
    if (SameText(Trim(name), wanted)) return value;
  }
  return String();
}

}  // namespace

String TqucEngines::ComposeConnectionString(const String& engineName, const String& resource,
                                            const String& host, const String& port, const String& user,
                                            const String& password, const String& role) {
  // Every value is quoted and escaped, so empty values, blanks and separators come back unchanged
  // from DecomposeConnectionString.
  auto item = [](const char16_t* name, const String& value) {
    return String(name) + u"=\"" + EscapeItemValue(value) + u"\"";
  };
  return item(u"Resource", resource) + u"," + item(u"Engine", engineName) + u"," + item(u"Host", host) +
         u"," + item(u"Port", port) + u"," + item(u"User", user) + u"," + item(u"Password", password) + u"," +
         item(u"Role", role);
}

String TqucEngines::ComposeConnectionString(const TqucConnection& connection) {
  return ComposeConnectionString(connection.EngineName(), connection.Resource(), connection.Host(),
                                 connection.Port(), connection.UserName(), connection.Password(),
                                 connection.Role());
}

void TqucEngines::DecomposeConnectionString(const String& composed, String& engineName, String& resource,
                                            String& host, String& port, String& user, String& password,
                                            String& role) {
  // Each output scans the whole string again, so the order of items in the string does not matter.
  auto value = [&](const char16_t* name) { return ItemValue(composed, name); };
  resource = value(u"Resource");
  engineName = value(u"Engine");
  host = value(u"Host");
  port = value(u"Port");
  user = value(u"User");
  password = value(u"Password");
  role = value(u"Role");
}

void TqucEngines::DecomposeConnectionString(const String&, TqucConnection&) {}

// The lock is held across Find, fill and Add, so two threads registering the same new name cannot
// both add an engine.
TqucEngine* TqucEngines::Register(const String& vName, const std::function<bool(TqucEngine&)>& fill) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TqucEngine* engine = Find(vName);
  if (engine) {
    // The fill lambdas return false before writing anything, so a duplicate registration raises
    // and leaves the engine as it was.
    if (!fill(*engine)) throw Exception(vName + msg::SqucAlreadyRegistered);
    return engine;
  }
  Owned<TqucEngine> made = New<TqucEngine>();
  made->Name = vName;
  // On a new engine every slot is empty, so fill cannot refuse and its answer is not checked.
  fill(*made);
  engine = made.get();
  Add(std::move(made));
  return engine;
}

TqucEngine* TqucEngines::RegisterConnection(const String& vName, const String& vTitle,
                                            TqucConnectionClass vConnectionClass) {
  return Register(vName, [&](TqucEngine& engine) {
    // The title is set only together with the connection class, so a refused second registration
    // keeps the first title.
    if (engine.ConnectionClass) return false;
    engine.ConnectionClass = vConnectionClass;
    engine.Title = vTitle;
    return true;
  });
}

TqucEngine* TqucEngines::RegisterORM(const String& vName, TqucClassRef vORMClass) {
  return Register(vName, [&](TqucEngine& engine) {
    if (engine.ORMClass) return false;
    engine.ORMClass = vORMClass;
    return true;
  });
}

TqucEngine* TqucEngines::RegisterMeta(const String& vName, TqucClassRef vMetaClass) {
  return Register(vName, [&](TqucEngine& engine) {
    if (engine.MetaClass) return false;
    engine.MetaClass = vMetaClass;
    return true;
  });
}

TqucEngine* TqucEngines::Find(const String& vName) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TqucEngine* engine : *this)
    if (AnsiSameText(engine->Name, vName)) return engine;
  return nullptr;
}

TqucEngine* TqucEngines::FindORM(const TObject& vORM) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TqucEngine* engine : *this)
    if (engine->ORMClass && engine->ORMClass->Type == vORM.ClassType()) return engine;
  return nullptr;
}

TqucEngine* TqucEngines::Find(const TqucConnection& vConnection) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TqucEngine* engine : *this)
    if (engine->ConnectionClass && engine->ConnectionClass->Type == vConnection.ClassType()) return engine;
  return nullptr;
}

TListIndex TqucEngines::IndexOf(const String& vName) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  TqucEngine* engine = Find(vName);
  return engine ? TObjectList<TqucEngine>::IndexOf(engine) : -1;
}

// Takes no lock of its own; Find locks, and the new object is constructed after the lock is
// released.
Owned<TqucConnection> TqucEngines::CreateConnection(const String& vEngineName) const {
  TqucEngine* engine = Find(vEngineName);
  if (!engine || !engine->ConnectionClass)
    throw EqucException(Format(msg::SqucEngineNotFound, {vEngineName}));
  return engine->ConnectionClass->Create();
}

Owned<TqucConnection> TqucEngines::CreateConnection(const TObject& vORM) const {
  TqucEngine* engine = FindORM(vORM);
  if (!engine || !engine->ConnectionClass) throw EqucException(msg::SqucORMClassNotFound);
  return engine->ConnectionClass->Create();
}

Owned<TqucMeta> TqucEngines::CreateMeta(const TqucConnection& vConnection) const {
  TqucEngine* engine = Find(vConnection);
  if (!engine || !engine->MetaClass) throw EqucException(msg::SqucMetaClassNotFound);
  Owned<TObject> made = engine->MetaClass->Create();
  // When the record builds something other than a TqucMeta, `made` frees it as the exception
  // leaves.
  if (!dynamic_cast<TqucMeta*>(made.get())) throw EqucException(msg::SqucMetaClassNotFound);
  return Owned<TqucMeta>(static_cast<TqucMeta*>(made.release()));  // the same object, now typed
}

Owned<TqucMeta> TqucEngines::CreateMeta(TqucTransaction* vTransaction, bool vOwnTransaction) const {
  // Holds the handed-over transaction while the look-ups can still raise, so it is freed on any
  // failure; it is released only after the meta object has been told to own it.
  Owned<TqucTransaction> owned(vOwnTransaction ? vTransaction : nullptr);  // owned from here when handed over
  TqucConnection* connection = vTransaction ? vTransaction->Connection() : nullptr;
  if (!connection) throw EqucException(msg::SqucMetaClassNotFound);
  Owned<TqucMeta> meta = CreateMeta(*connection);
  meta->SetTransaction(vTransaction);
  meta->SetOwnTransaction(vOwnTransaction);
  (void)owned.release();  // the meta object owns it now (OwnTransaction)
  return meta;
}

void TqucEngines::EnumConnections(TStrings& strings) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Connections are listed under their Title even when it is empty, whereas ORM and metadata
  // engines fall back to the name.
  for (TqucEngine* engine : *this)
    if (engine->ConnectionClass) strings.AddObject(engine->Title, engine);
}

void TqucEngines::EnumORMs(TStrings& strings) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TqucEngine* engine : *this)
    if (engine->ORMClass) strings.AddObject(engine->Title.empty() ? engine->Name : engine->Title, engine);
}

void TqucEngines::EnumMatas(TStrings& strings) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TqucEngine* engine : *this)
    if (engine->MetaClass) strings.AddObject(engine->Title.empty() ? engine->Name : engine->Title, engine);
}

TqucEngines& Engines() {
  // The registry is released from its owner and never freed, so it stays usable while static
  // objects are destroyed; the function-local static makes its creation run once, even across
  // threads.
  static TqucEngines* const engines = New<TqucEngines>().release();  // lives for the process
  return *engines;
}

TqucEngine::~TqucEngine() = default;
TqucEngines::~TqucEngines() = default;

}  // namespace vantrel
