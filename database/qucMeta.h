// qucMeta: the objects of a database (tables, views, fields, indices, triggers ...) as a uniform
// list of items with attributes, and the enumerators that fill such lists.
//
//   TqucMetaItem / TqucMetaItems   one object: Name, SQLName, Kind, SQLType, Definitions (facts
//                                  that identify it) and Attributes (further catalogue facts)
//   TqucMeta                       the enumerator of any engine (every enumeration does nothing)
//   TqucSQLMeta                    engines whose catalogue is read with queries (EnumSQL)
//
// The Enum operations append to the list they are given; they never clear it, so a second call
// appends the same items again. A metadata object is linked to a transaction (not owned, unless
// OwnTransaction is set: then freeing the object frees the transaction after detaching it; the
// engine registry's CreateMeta for a transaction sets it). Every enumeration runs its queries
// anew; the object keeps no catalogue state. One thread at a time, like its transaction.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/quClasses.h"
#include "database/qucSQL.h"
#include "platform/Sets.h"
#include "platform/StringList.h"

namespace vantrel {

enum TmetaKind {
  sokNone,
  sokMeta,
  sokData,
  sokHost,
  sokSchema,
  sokDatabase,
  sokTable,
  sokView,
  sokProcedure,
  sokFunction,
  sokException,
  sokRole,
  sokTrigger,
  sokSequence,
  sokForeign,
  sokIndex,
  sokConstraint,
  sokField,
  sokOperator,
  sokProperty,
  sokType,
  sokDomain
};

// The kind's name without "sok" ("Table", "Field", ...).
String MetaKindText(TmetaKind kind);

enum TmetaEnumOption { ekExtra, ekAlter, ekSystem, ekSort };
using TmetaEnumOptions = TSet<TmetaEnumOption, 8>;

// Its name and value are stored as given when it is made (its setters only store).
class TqucMetaAttribute : public TquNameValueObject {
 public:
  TqucMetaAttribute() = default;
  TqucMetaAttribute(String name, String value)
      : TquNameValueObject(TStored{}, std::move(name), std::move(value)) {}
  TqucMetaAttribute(TCreateFrom tag, const TObject* from) : TquNameValueObject(tag, from) {}
  ~TqucMetaAttribute() override;
};

class TqucMetaAttributes : public TquNameValueObjectList<TqucMetaAttribute> {
 public:
  ~TqucMetaAttributes() override;
};

class TqucMetaItem : public TquNamedObject {
 public:
  ~TqucMetaItem() override;

  TqucMetaAttributes& Definitions() const { return FDefinitions; }
  TqucMetaAttributes& Attributes() const { return FAttributes; }
  TmetaKind Kind() const { return FKind; }
  void SetKind(TmetaKind value) { FKind = value; }
  const String& SQLName() const { return FSQLName; }
  void SetSQLName(const String& value) { FSQLName = value; }
  const String& SQLType() const { return FSQLType; }
  void SetSQLType(const String& value) { FSQLType = value; }

  // Empties Name, SQLName and both lists; Kind and SQLType stay.
  void Clear();
  // Clear, then Name, SQLName and every definition and attribute of the other item (not Kind or
  // SQLType).
  void Clone(const TqucMetaItem& item);
  // Each definition of the other item: added when missing, replaced only with force.
  void CopyDefinitions(const TqucMetaItem& item, bool force);

 private:
  mutable Scoped<TqucMetaAttributes> FDefinitions;
  TmetaKind FKind = sokNone;
  String FSQLName;
  mutable Scoped<TqucMetaAttributes> FAttributes;
  String FSQLType;
};

class TqucMetaItems : public TquNamedObjectList<TqucMetaItem> {
 public:
  ~TqucMetaItems() override;
  using TquNamedObjectList<TqucMetaItem>::Add;
  // A new item of that name, appended.
  TqucMetaItem* Add(const String& name);
  // Empties the list and appends a clone of every item of the other.
  void Clone(const TqucMetaItems& items);
};

class TqucORM;          // database/qucORM.h
class TCallbackObject;  // database/qucORM.h

class TqucMeta : public TqucLinkObject {
 public:
  ~TqucMeta() override;
  // With OwnTransaction the transaction is detached and freed.
  void BeforeDestruction() noexcept override;

  bool IncludeHeader() const { return FIncludeHeader; }
  void SetIncludeHeader(bool value) { FIncludeHeader = value; }
  // True: the object owns its transaction and frees it with itself.
  bool OwnTransaction() const { return FOwnTransaction; }
  void SetOwnTransaction(bool value) { FOwnTransaction = value; }
  TqucServerInfo& ServerInfo() { return FServerInfo; }
  const TqucServerInfo& ServerInfo() const { return FServerInfo; }
  // The linked transaction, or nullptr.
  TqucTransaction* Transaction() const;
  void SetTransaction(TqucTransaction* value) { SetLink(value); }

  virtual void EnumDatabases(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumTables(TqucMetaItems& /*meta*/, const String& /*sqlName*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumViews(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumProcedures(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumSequences(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumFunctions(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumExceptions(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumDomains(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
  virtual void EnumConstraints(TqucMetaItems& /*meta*/, const String& /*sqlName*/,
                               TmetaEnumOptions /*options*/) {}
  virtual void EnumTriggers(TqucMetaItems& /*meta*/, const String& /*sqlName*/,
                            TmetaEnumOptions /*options*/) {}
  virtual void EnumIndices(TqucMetaItems& /*meta*/, const String& /*sqlName*/, TmetaEnumOptions /*options*/) {
  }
  virtual void EnumFields(TqucMetaItems& /*meta*/, const String& /*sqlName*/, TmetaEnumOptions /*options*/) {}
  virtual void GetTriggerSource(TStrings& /*strings*/, const String& /*sqlName*/,
                                TmetaEnumOptions /*options*/) {}
  virtual void GetViewSource(TStrings& /*strings*/, const String& /*sqlName*/, TmetaEnumOptions /*options*/) {
  }
  virtual void GetIndexInfo(TqucMetaItems& /*meta*/, const String& /*sqlName*/,
                            TmetaEnumOptions /*options*/) {}
  // "alter table <table> add ?FieldName ?FieldType".
  virtual String GetNewFieldSQL(const String& tableName);
  virtual void GenerateSchema(TqucORM* /*orm*/, TCallbackObject* /*callback*/) {}

  // The enumeration of the kind (SQLName to those that take it); any other kind, sokDatabase
  // included, does nothing.
  void EnumObjects(TqucMetaItems& meta, TmetaKind kind, const String& sqlName, TmetaEnumOptions options);

 private:
  bool FIncludeHeader = false;
  bool FOwnTransaction = false;
  TqucServerInfo FServerInfo;
};

// An enumerator over catalogue queries. Names reach the queries as bound parameters only.
class TqucSQLMeta : public TqucMeta {
 public:
  ~TqucSQLMeta() override;
  // The kept commands go before the transaction (which may go with the object).
  void BeforeDestruction() noexcept override;

  // The linked transaction as an SQL transaction (nullptr for none or another kind).
  TqucSQLTransaction* Transaction() const;

  // The SQLName of an enumerated item: the name unchanged here.
  virtual String SQLNameOf(const String& name) { return name; }
  // Runs the query (with its "?Name" parameter bound to `param` when the text has one) and adds
  // one item per row: named by the row's `nameField` column (null: ""), SQLName, Kind and SQLType
  // set; with an SQLType the definitions "Type" = SQLType and SQLType = the name; an attribute per
  // column of `fields`, with the row's value as text. Answers the index of the first item added.
  virtual int32_t EnumSQL(TqucMetaItems& meta, TmetaKind kind, const String& nameField, const String& sqlType,
                          const String& sql, const std::vector<String>& fields,
                          const String& param = String());

  // EnumSQL with the kind's text as SQLType and no attribute columns.
  int32_t EnumSQL(TqucMetaItems& meta, TmetaKind kind, const String& nameField, const String& sql,
                  const String& param = String());
  // The same with "name" as the name column.
  int32_t EnumNames(TqucMetaItems& meta, TmetaKind kind, const String& sql, const String& param = String());
  // Adds the column's text of every row to the list.
  void ValueList(TStrings& strings, const String& column, const String& sql, const String& param = String());

 protected:
  // " order by " + the column with ekSort, else "".
  static String OrderBy(TmetaEnumOptions options, const String& column);
  // The prepared command of the text on the transaction (EqucException "Transaction not
  // assigned" without one), its parameter "Name" (when the text has one) bound to `param`, ready
  // to execute. Commands are kept per text while the transaction stays the same, so an
  // enumeration per table prepares its query once.
  TqucSQLCommand& Query(const String& sql, const String& param);
  // Sorts the items from `first` to the end by Name (ordinal), keeping equal names in order.
  static void SortFrom(TqucMetaItems& meta, int32_t first);

 private:
  std::vector<std::pair<String, Owned<TqucSQLCommand>>> FCommands;
};

}  // namespace vantrel
