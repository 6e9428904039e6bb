// qucDB: the process-wide registry of database engines and the connection-string format.
//
// Each engine is known by its name (letter case ignored) and records its connection class, its
// schema-model (ORM) class and its metadata class; a unit registers the class it holds, so one
// engine may be registered in three steps in any order. Registration runs at start-up
// (RegisterDatabase registers "SQLite"); look-ups and creation may run from any thread.
//
// Connection string: the seven items Resource, Engine, Host, Port, User, Password and Role, each
// written name="value", joined by "," without blanks. Values are not escaped: a value holding a
// comma or a quote does not come back whole.
#pragma once

#include <cstdint>
#include <mutex>
#include <typeinfo>

#include "database/qucConnections.h"
#include "platform/StringList.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SqucAlreadyRegistered = u" is already registered";
inline constexpr const char16_t* SqucEngineNotFound = u"Engine %s not found";
inline constexpr const char16_t* SqucORMClassNotFound = u"ORM class not not found";
inline constexpr const char16_t* SqucMetaClassNotFound = u"Meta class not not found";
}  // namespace msg

// A class of a kind the registry does not otherwise know (the ORM and metadata classes): its C++
// type and its virtual constructor.
struct TqucClassRec {
  const std::type_info& Type;
  Owned<TObject> (*Create)();
};
using TqucClassRef = const TqucClassRec*;

template <class T>
TqucClassRef ClassRefOf() {
  static const TqucClassRec record{typeid(T), []() -> Owned<TObject> { return New<T>(); }};
  return &record;
}

class TqucMeta;  // database/qucMeta.h

class TqucEngine : public TObject {
 public:
  ~TqucEngine() override;
  String Name;
  String Title;
  TqucConnectionClass ConnectionClass = nullptr;
  TqucClassRef ORMClass = nullptr;
  TqucClassRef MetaClass = nullptr;
};

class TqucEngines : public TObjectList<TqucEngine> {
 public:
  TqucEngines() : TObjectList<TqucEngine>(true) {}
  ~TqucEngines() override;

  TqucEngine* Items(TListIndex index) const;

  static String ComposeConnectionString(const String& engineName, const String& resource, const String& host,
                                        const String& port, const String& user, const String& password,
                                        const String& role);
  static String ComposeConnectionString(const TqucConnection& connection);
  // Every output is assigned; a missing item gives "".
  static void DecomposeConnectionString(const String& composed, String& engineName, String& resource,
                                        String& host, String& port, String& user, String& password,
                                        String& role);
  // Does nothing: the connection is left unchanged.
  static void DecomposeConnectionString(const String& composed, TqucConnection& connection);

  // Exception "<name> is already registered" when the engine has this kind of class already.
  TqucEngine* RegisterConnection(const String& vName, const String& vTitle,
                                 TqucConnectionClass vConnectionClass);
  TqucEngine* RegisterORM(const String& vName, TqucClassRef vORMClass);
  TqucEngine* RegisterMeta(const String& vName, TqucClassRef vMetaClass);

  TqucEngine* Find(const String& vName) const;
  // The first engine whose ORM class is exactly the object's class.
  TqucEngine* FindORM(const TObject& vORM) const;
  // The first engine whose connection class is exactly the connection's class.
  TqucEngine* Find(const TqucConnection& vConnection) const;
  TListIndex IndexOf(const String& vName) const;

  // EqucException "Engine <name> not found" without such an engine or connection class.
  Owned<TqucConnection> CreateConnection(const String& vEngineName) const;
  // EqucException "ORM class not not found" likewise.
  Owned<TqucConnection> CreateConnection(const TObject& vORM) const;
  // A metadata object of the engine whose connection class is exactly the connection's class,
  // without a transaction; EqucException "Meta class not not found" without such an engine or
  // metadata class.
  Owned<TqucMeta> CreateMeta(const TqucConnection& vConnection) const;
  // The same for the transaction's connection, linked to the transaction; with vOwnTransaction
  // the new object owns the transaction (OwnTransaction) and frees it with itself, also when the
  // creation raises.
  Owned<TqucMeta> CreateMeta(TqucTransaction* vTransaction, bool vOwnTransaction) const;

  // Lines appended (the list is not cleared), the engine as each line's object.
  void EnumConnections(TStrings& strings) const;
  void EnumORMs(TStrings& strings) const;
  void EnumMatas(TStrings& strings) const;

 private:
  TqucEngine* Register(const String& vName, const std::function<bool(TqucEngine&)>& fill);
  mutable std::recursive_mutex FLock;
};

// The one registry, made on first use and kept for the process.
TqucEngines& Engines();

}  // namespace vantrel
