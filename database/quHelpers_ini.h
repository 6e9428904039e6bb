// quHelpers (settings in a table; include this part where an engine's store is written):
// TzelCustomDBIni, the operations of an INI file (sections, identifiers, typed values) over a
// table of a database. Every value is one row of three text columns whose names share a prefix:
// <prefix>Section, <prefix>Ident, <prefix>Value.
//
// An engine derives its store: QuoteName quotes a name for its dialect, TableExists tells
// whether the table is there. Whether it exists is decided once, at construction: a store made
// before its table exists stays inert (reads give their defaults, writes, deletes and lists do
// nothing) until a new store is made. ValueExists queries the table in every case.
//
// Statements run as commands of the transaction given at construction, which the store never
// starts, commits or rolls back. Section, identifier and value always travel as parameters
// ("?" and the plain column name), never inside the SQL text, so any text (quotes included) is
// a valid section or identifier. The read, insert and update commands are prepared once and
// kept; the others are made for each call.
//
// Typed values are stored as text: integers in decimal (read also as "0x" hexadecimal), Booleans
// as "1"/"0" (any non-zero number reads True), floats, dates and times in the process-wide format
// settings, binary data as two upper-case hexadecimal digits a byte. A value that does not
// convert reads as the default; engine errors propagate unchanged.
#pragma once

#include <cstdint>

#include "database/qucSQL.h"
#include "platform/DateTime.h"
#include "platform/Objects.h"
#include "platform/Streams.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

class TzelCustomDBIni : public TObject {
 public:
  TzelCustomDBIni(TqucSQLTransaction* vTransaction, const String& vTableName, const String& vPrefix);
  // TableName := QuoteName(table), TableExist := TableExists(table) (overrides dispatch here).
  void AfterConstruction() override;
  // Frees the kept commands.
  void BeforeDestruction() noexcept override;

  TqucSQLTransaction* Transaction() const { return FTransaction; }
  const String& TableName() const { return FTableName; }
  const String& Prefix() const { return FPrefix; }
  bool TableExist() const { return FTableExist; }
  String SectionField() const { return GetSectionField(); }
  String IdentField() const { return GetIdentField(); }
  String ValueField() const { return GetValueField(); }
  String DBSectionField() { return QuoteName(GetSectionField()); }
  String DBIdentField() { return QuoteName(GetIdentField()); }
  String DBValueField() { return QuoteName(GetValueField()); }

  virtual String ReadString(const String& Section, const String& Ident, const String& Default);
  virtual void WriteString(const String& Section, const String& Ident, const String& Value);
  virtual int32_t ReadInteger(const String& Section, const String& Ident, int32_t Default);
  virtual void WriteInteger(const String& Section, const String& Ident, int32_t Value);
  virtual bool ReadBool(const String& Section, const String& Ident, bool Default);
  virtual void WriteBool(const String& Section, const String& Ident, bool Value);
  // The bytes read are written at the stream's position; the count of bytes read (0 for none).
  virtual int32_t ReadBinaryStream(const String& Section, const String& Name, TStream& Value);
  virtual TDateTime ReadDate(const String& Section, const String& Name, TDateTime Default);
  virtual TDateTime ReadDateTime(const String& Section, const String& Name, TDateTime Default);
  virtual double ReadFloat(const String& Section, const String& Name, double Default);
  virtual TDateTime ReadTime(const String& Section, const String& Name, TDateTime Default);
  // The bytes from the stream's position to its end; a memory stream's position stays, any
  // other stream is read to its end.
  virtual void WriteBinaryStream(const String& Section, const String& Name, TStream& Value);
  virtual void WriteDate(const String& Section, const String& Name, TDateTime Value);
  virtual void WriteDateTime(const String& Section, const String& Name, TDateTime Value);
  virtual void WriteFloat(const String& Section, const String& Name, double Value);
  virtual void WriteTime(const String& Section, const String& Name, TDateTime Value);
  // Lists: cleared first, then filled in the order the database gives the rows.
  virtual void ReadSection(const String& Section, TStrings& Strings);
  virtual void ReadSections(TStrings& Strings);
  // The sections that begin with `Section` (case ignored).
  virtual void ReadSections(const String& Section, TStrings& Strings);
  // "ident=value" lines.
  virtual void ReadSectionValues(const String& Section, TStrings& Strings);
  virtual void EraseSection(const String& Section);
  virtual void DeleteKey(const String& Section, const String& Ident);
  // Nothing: the caller commits the transaction.
  virtual void Commit() {}
  virtual bool ValueExists(const String& Section, const String& Ident);
  virtual bool ValueExists(const String& Section, const String& Ident, String& Value);
  bool SectionExists(const String& Section);

 protected:
  virtual String GetSectionField() const { return FPrefix + u"Section"; }
  virtual String GetValueField() const { return FPrefix + u"Value"; }
  virtual String GetIdentField() const { return FPrefix + u"Ident"; }
  // The name for SQL text in the engine's dialect; the base leaves it as it is.
  virtual String QuoteName(const String& name) { return name; }
  // Whether the table is there; the base knows no table.
  virtual bool TableExists(const String& /*name*/) { return false; }

  Owned<TqucSQLCommand> CreateCommand();

 private:
  // "?" and the parameter name (in double quotes when it is no plain name).
  static String ParamRef(const String& name);
  // A fresh command with the text and the section (and identifier, when given) set.
  Owned<TqucSQLCommand> KeyCommand(const String& sql, const String& Section, const String* Ident);
  // Runs the list statement (with the section parameter when one is given): per row the named
  // field, or with `pairs` "ident=value".
  void Fill(const String& sql, const String* Section, const String& field, bool pairs, TStrings& Strings);

  String FTableName;
  String FPrefix;
  TqucSQLTransaction* FTransaction;  // not owned
  bool FTableExist = false;
  Owned<TqucSQLCommand> FReadCmd;
  Owned<TqucSQLCommand> FUpdateCmd;
  Owned<TqucSQLCommand> FInsertCmd;
  String FTableArg;  // the table name given at construction
};

}  // namespace vantrel
