#include "database/qucSQLiteMeta.h"

#include "base/quUtils.h"

namespace vantrel {

namespace {

// Builds the prefix shared by the table, view, trigger and index queries. The type is always a
// literal from this file, so it is pasted rather than bound: u"view" gives select name from
// sqlite_master where type = 'view'.
String MasterQuery(const char16_t* type) {
  return String(u"select name from sqlite_master where type = '") + type + u"'";
}

}  // namespace

TqucSQLiteMeta::~TqucSQLiteMeta() = default;

void TqucSQLiteMeta::EnumDatabases(TqucMetaItems& meta, TmetaEnumOptions /*options*/) {
  Scoped<TStringList> files;
  // Only the host folder is scanned, with the pattern *.sqlite, so a database file with another
  // extension is not listed.
  EnumFiles(files, ServerInfo().Host, u"*.sqlite", efFiles);
  for (int32_t i = 0; i < files.Count(); ++i) meta.Add(files.Strings(i));
}

void TqucSQLiteMeta::EnumTables(TqucMetaItems& meta, const String& /*sqlName*/, TmetaEnumOptions options) {
  // The where part is always only the type test, so every table in the file is returned whatever
  // sqlName holds.
  EnumSQL(meta, sokTable, u"name", MasterQuery(u"table") + OrderBy(options, u"name"));
}

void TqucSQLiteMeta::EnumViews(TqucMetaItems& meta, TmetaEnumOptions options) {
  EnumNames(meta, sokView, MasterQuery(u"view") + OrderBy(options, u"name"));
}

void TqucSQLiteMeta::EnumProcedures(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
void TqucSQLiteMeta::EnumSequences(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
void TqucSQLiteMeta::EnumFunctions(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
void TqucSQLiteMeta::EnumExceptions(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
void TqucSQLiteMeta::EnumDomains(TqucMetaItems& /*meta*/, TmetaEnumOptions /*options*/) {}
void TqucSQLiteMeta::EnumConstraints(TqucMetaItems& /*meta*/, const String& /*sqlName*/,
                                     TmetaEnumOptions /*options*/) {}

void TqucSQLiteMeta::EnumTriggers(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) {
  String sql = MasterQuery(u"trigger");
  // With an empty sqlName the filter is left off, which gives every trigger in the database.
  if (!sqlName.empty()) sql += u" and tbl_name = ?Name";
  EnumNames(meta, sokTrigger, sql + OrderBy(options, u"name"), sqlName);
}

void TqucSQLiteMeta::EnumIndices(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) {
  // Without a table, sqlite_master lists every index by name, and any ordering is done in SQL
  // through OrderBy.
  if (sqlName.empty()) {
    EnumNames(meta, sokIndex, MasterQuery(u"index") + OrderBy(options, u"name"));
    return;
  }
  const int32_t first = EnumSQL(meta, sokIndex, u"name", MetaKindText(sokIndex),
                                u"select * from pragma_index_list(?Name)", {u"unique"}, sqlName);
  if (options.Contains(ekSort)) SortFrom(meta, first);
}

void TqucSQLiteMeta::EnumFields(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions options) {
  // Taken before any item is added, so the sort at the end reorders only this table's columns and
  // not items already in meta.
  const int32_t first = meta.Count();
  TqucSQLCommand& command = Query(u"select * from pragma_table_info(?Name)", sqlName);
  command.Execute();
  // The row's fields stay the same objects until the next execution: looked up once.
  TqucField* const name = command.GetField(u"name");
  TqucField* const type = command.GetField(u"type");
  TqucField* const notNull = command.GetField(u"notnull");
  TqucField* const pk = command.GetField(u"pk");
  TqucField* const dflt = command.GetField(u"dflt_value");
  TqucField* const cid = command.GetField(u"cid");
  // A column absent from the result gives empty text or 0 instead of a null dereference, and a
  // null number also counts as 0.
  auto text = [](TqucField* field) { return field ? field->GetAsString() : String(); };
  auto number = [](TqucField* field) { return field && !field->GetIsNull() ? field->GetAsInt64() : 0; };
  // Built once, outside the loop, so every row reuses the same key and value strings.
  const String fieldText = u"Field", typeText = u"Type", typeName = u"type", nullableName = u"nullable",
               primaryName = u"primary", dfltName = u"dflt_value", cidName = u"cid", one = u"1", zero = u"0";
  while (!command.Done()) {
    TqucMetaItem* item = meta.Add(text(name));
    item->SetKind(sokField);
    item->SetSQLName(item->Name());
    item->SetSQLType(fieldText);
    item->Definitions().Add(typeText, fieldText);  // a new item: nothing to replace
    item->Definitions().Add(fieldText, item->Name());
    item->Attributes().Add(typeName, text(type));
    // The nullable attribute is the inverse of notnull: notnull 0 gives nullable 1, any other
    // value gives 0, and a null notnull counts as 0.
    item->Attributes().Add(nullableName, number(notNull) == 0 ? one : zero);
    // pk holds the column's position in the primary key and 0 when the column is not part of it,
    // so any nonzero value gives primary 1.
    item->Attributes().Add(primaryName, number(pk) != 0 ? one : zero);
    item->Attributes().Add(dfltName, text(dflt));
    item->Attributes().Add(cidName, text(cid));
    command.Next();
  }
  if (options.Contains(ekSort)) SortFrom(meta, first);
}

void TqucSQLiteMeta::GetTriggerSource(TStrings& strings, const String& sqlName,
                                      TmetaEnumOptions /*options*/) {
  // Reads the stored trigger text from sqlite_master, aliased to name so that ValueList finds it
  // under the column it is asked for.
  ValueList(strings, u"name",
            u"select \"sql\" as name from sqlite_master where type = 'trigger' and name = ?Name", sqlName);
}

void TqucSQLiteMeta::GetIndexInfo(TqucMetaItems& meta, const String& sqlName, TmetaEnumOptions /*options*/) {
  TqucSQLCommand& command = Query(u"select * from pragma_index_info(?Name)", sqlName);
  // No row, as for an unknown index, leaves meta unchanged.
  if (!command.Execute()) return;
  auto text = [&](const char16_t* column) {
    TqucField* field = command.GetField(column);
    return field ? field->GetAsString() : String();
  };
  // The values are copied out before the walk below, since Next replaces the row these fields
  // show.
  const String field = text(u"name");
  const String cid = text(u"cid");
  const String seqno = text(u"seqno");
  // Walked to the end: a kept statement left on a row would hold the catalogue's read lock and
  // refuse writers of this and other connections until the next enumeration.
  while (!command.Done()) command.Next();
  // The four items are added after the walk, each with one attribute. Name carries sqlName as
  // given, not a value from the result.
  meta.Add(u"Name")->Attributes().Add(u"name", sqlName);
  meta.Add(u"Field")->Attributes().Add(u"field", field);
  meta.Add(u"CID")->Attributes().Add(u"cid", cid);
  meta.Add(u"Sequence NO")->Attributes().Add(u"seqno", seqno);
}

String TqucSQLiteMeta::GetNewFieldSQL(const String& tableName) {
  // SQLite adds nothing here, so the base form is returned unchanged.
  return TqucSQLMeta::GetNewFieldSQL(tableName);
}

}  // namespace vantrel
