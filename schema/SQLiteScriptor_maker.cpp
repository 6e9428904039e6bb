/*
 * Turns a schema's items into SQLite creation scripts. The maker registers the base generators,
 * then appends its own generators and the catalogue-row generator, and reports SQLite's engine.
 * Each generator writes into the shared buffer during one of two passes, create or indexes, and
 * ends each statement with WriteSeparate. Tables are built from their "Field" children, and every
 * key is placed inside the create statement. Views, triggers and indexes write their item's script
 * as it stands.
 */
#include "schema/SQLiteScriptor_maker.h"

#include "platform/Format.h"

namespace vantrel {

// ---- TSQLiteSQLMaker ------------------------------------------------------------------------------

void TSQLiteSQLMaker::AddGenerators() {
  // The base generators are registered first, and the SQLite ones are appended after them.
  TCustomSQLMaker::AddGenerators();
  GenClasses().Add({SQLGeneratorClassOf<TSQLiteTableGenerator>(), SQLGeneratorClassOf<TSQLiteViewGenerator>(),
                    SQLGeneratorClassOf<TSQLiteTriggersGenerator>(),
                    SQLGeneratorClassOf<TSQLiteIndexGenerator>(),
                    SQLGeneratorClassOf<TCustomGuidsGenerator>()});
}

void TSQLiteSQLMaker::GetSQLEngine(TSQLEngine& engine) { engine = SQLiteSQLEngine(); }

// ---- TSQLiteTableGenerator ------------------------------------------------------------------------

String TSQLiteTableGenerator::Actions(TzelSQLItem* item) {
  // For example, UpdateAction "cascade" with an empty DeleteAction gives " on update cascade", and
  // no actions give an empty string.
  String text;
  const String update = item->GetParam(u"UpdateAction");
  if (!update.empty()) text += Format(u" on update %s", {update});
  const String remove = item->GetParam(u"DeleteAction");
  if (!remove.empty()) text += Format(u" on delete %s", {remove});
  return text;
}

void TSQLiteTableGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  const String table = item->DBDisplayName();
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, item, u"Field");

  buffer.Writeln(Format(u"create table %s", {table}));
  buffer.Writeln(u"(");

  // The primary key: none when an autoincrement column is met (it is the key by itself).
  String primary;
  // An autoincrement column is declared "integer primary key" itself, and SQLite refuses a second
  // primary key. So one AutoInc field anywhere drops the whole key: with fields A (Primary) and B
  // (AutoInc), primary ends up empty.
  for (TzelSQLItem* field : *fields) {
    if (field->AsBoolean(u"AutoInc")) {
      primary.clear();
      break;
    }
    if (!field->AsBoolean(u"Primary")) continue;
    if (!primary.empty()) primary += u", ";
    primary += field->DBDisplayName();
  }

  String foreign;
  for (TzelSQLItem* field : *fields) {
    const String foreignTable = field->GetParam(u"ForeignTable");
    const String foreignField = field->GetParam(u"ForeignField");
    // A field-level key needs both parameters. Each entry starts with ", " so it can follow the
    // last column line.
    if (foreignTable.empty() || foreignField.empty()) continue;
    foreign += Format(u", foreign key (%s) references %s (%s)",
                      {field->DBDisplayName(), DBName(foreignTable), DBNames(foreignField)}) +
               Actions(field) + u"\r";
  }
  // The table's own foreign key: inside the statement, SQLite has no "alter table add constraint".
  const String foreignTable = item->GetParam(u"ForeignTable");
  const String foreignFields = item->GetParam(u"ForeignFields");
  const String foreignTableFields = item->GetParam(u"ForeignTableFields");
  // All three parameters must be set; otherwise the table gets no constraint of its own and no
  // error is raised.
  if (!foreignTable.empty() && !foreignFields.empty() && !foreignTableFields.empty()) {
    foreign += Format(u", constraint %s foreign key (%s) references %s(%s)",
                      {DBName(u"fk" + item->DisplayName()), DBNames(foreignFields), DBName(foreignTable),
                       DBNames(foreignTableFields)}) +
               Actions(item) + u"\r";
  }

  // Only the last column lacks a trailing comma, because the primary-key and foreign-key lines
  // carry their own leading comma. For fields a and b with no keys, this writes " a integer," and
  // then " b text".
  for (int32_t i = 0; i < fields->Count(); ++i) {
    TzelSQLItem* field = (*fields)[i];
    const bool autoInc = field->AsBoolean(u"AutoInc");
    String type;
    if (autoInc) {
      type = u" integer primary key autoincrement ";
    } else {
      type = field->GetParam(u"DataType");
      if (field->AsBoolean(u"NoCase")) type += u" collate nocase";
    }
    String line = Format(u" %s %s", {field->DBDisplayName(), type});
    const String defaultValue = field->GetParam(u"Default");
    if (!defaultValue.empty()) line += u" default " + defaultValue;
    // An autoincrement column is always written not null, whatever "NotNull" says.
    if (field->AsBoolean(u"NotNull") || autoInc) line += u" not null ";
    if (i < fields->Count() - 1) line += u",";
    buffer.Writeln(line);
  }
  // The leading comma attaches this line to the last column.
  if (!primary.empty()) buffer.Writeln(Format(u",primary key (%s)", {primary}));
  if (!foreign.empty()) buffer.Writeln(foreign);
  buffer.Writeln(u")");
  buffer.WriteSeparate();
}

void TSQLiteTableGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                              const TSQLMakerOptions&) {
  const String table = item->DBDisplayName();
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, item, u"Field");
  for (TzelSQLItem* field : *fields) {
    if (!field->AsBoolean(u"Indexed")) continue;
    String column = field->DBDisplayName();
    if (field->AsBoolean(u"NoCase")) column += u" collate nocase";
    // When a field is neither unique nor descending, the empty words leave extra spaces, which
    // SQLite accepts. The index name is built from the field's name alone.
    buffer.Writeln(
        Format(u"create %s index %s on %s (%s %s);",
               {field->AsBoolean(u"IndexUnique") ? u"unique" : u"", DBName(u"Idx" + field->DisplayName()),
                table, column, field->AsBoolean(u"IndexSortDesc") ? u"desc" : u""}));
    buffer.WriteSeparate();
  }
}

// ---- TSQLiteViewGenerator -------------------------------------------------------------------------

void TSQLiteViewGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions&) {
  buffer.Write(ItemScript(item));
  buffer.WriteSeparate();
}

// ---- TSQLiteTriggersGenerator ---------------------------------------------------------------------

void TSQLiteTriggersGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                                const TSQLMakerOptions&) {
  // Triggers marked "ActiveOnRebuild" are written in the create pass; all other triggers are
  // written in the index pass below.
  if (!item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ItemScript(item));
  buffer.WriteSeparate();
}

void TSQLiteTriggersGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                                 const TSQLMakerOptions&) {
  if (item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ItemScript(item));
  buffer.WriteSeparate();
}

// ---- TSQLiteIndexGenerator ------------------------------------------------------------------------

void TSQLiteIndexGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                              const TSQLMakerOptions&) {
  buffer.Write(ItemScript(item));
  // The break ends the script's last line, so the ";" stands on a line of its own.
  buffer.Writeln();
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}

}  // namespace vantrel
