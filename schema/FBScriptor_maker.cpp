/*
 * Turns a schema tree into Firebird DDL. TFBSQLMaker registers its generators after the common
 * ones, and each generator writes its item's statements into a TzelSQLBuffer in two passes, a
 * create pass and an index pass, closing every statement with WriteSeparate. TFBTableGenerator
 * writes sequences, the table and a before-insert-or-update trigger in the create pass, then keys
 * and indexes in the index pass. FBSequenceName gives the sequence name that the table script, the
 * trigger and the constants file all share, so the three always agree. TFBGuidsGenerator commits
 * before writing the catalogue rows and lists the fields of a table's direct parent under the
 * inheriting table.
 */
#include "schema/FBScriptor_maker.h"

#include <initializer_list>

#include "platform/Format.h"

namespace vantrel {

namespace {

// Writes each line through Writeln, so every one ends with a line break and no separator is added
// between them.
void FBWriteLines(TzelSQLBuffer& buffer, std::initializer_list<String> lines) {
  for (const String& line : lines) buffer.Writeln(line);
}

// The "Table" named by the table's "Inherits"; nullptr without one.
TzelSQLItem* FBInheritedTable(TzelSQLItem* table) {
  // An empty "Inherits" means the table inherits nothing; a name that matches no "Table" item also
  // gives nullptr, from FindItem.
  const String name = table->GetParam(u"Inherits");
  if (name.empty()) return nullptr;
  // The search starts at the schema root so any table in the tree can be found; an item without a
  // root is searched as its own root.
  TzelSQLItem* root = table->Root() ? table->Root() : table;
  return root->FindItem(u"Table", name);
}

}  // namespace

String FBSequenceName(TzelSQLItem* field) {
  const String name = field->GetParam(u"SeqName");
  // For example, a field shown as "OrderID" with no "SeqName" gets "SeqOrderID"; a non-empty
  // "SeqName" is used as it stands.
  return name.empty() ? u"Seq" + field->DisplayName() : name;
}

// ---- TFBSQLRootItem ---------------------------------------------------------------------------------

void TFBSQLRootItem::DoCreateGlobals() { TzelSQLRootItem::DoCreateGlobals(); }

// ---- TFBSQLMaker ------------------------------------------------------------------------------------

void TFBSQLMaker::AddGenerators() {
  // The common generators come first; the list below is added in the order the script is written.
  TCustomSQLMaker::AddGenerators();
  GenClasses().Add({SQLGeneratorClassOf<TFBDomainGenerator>(), SQLGeneratorClassOf<TFBExceptionGenerator>(),
                    SQLGeneratorClassOf<TFBSequenceGenerator>(), SQLGeneratorClassOf<TFBTableGenerator>(),
                    SQLGeneratorClassOf<TFBFunctionGenerator>(), SQLGeneratorClassOf<TFBViewGenerator>(),
                    SQLGeneratorClassOf<TFBProcedureGenerator>(), SQLGeneratorClassOf<TFBTriggersGenerator>(),
                    SQLGeneratorClassOf<TFBIndexGenerator>(), SQLGeneratorClassOf<TFBGuidsGenerator>()});
}

void TFBSQLMaker::GetSQLEngine(TSQLEngine& engine) { engine = FirebirdSQLEngine(true); }

void TFBSQLMaker::ConstsItemWritten(TzelSQLItem* item, TStrings& buffer) {
  // Only AutoInc fields get a sequence constant; every other item and field is left alone.
  if (!SameText(item->Classing(), u"Field") || !item->AsBoolean(u"AutoInc")) return;
  // A field with its own "SeqName" names a sequence declared elsewhere, so no constant is written
  // for it.
  if (!item->GetParam(u"SeqName").empty()) return;
  // The "-22" width left-justifies the display name so that the constants line up in one column.
  buffer.Add(u"\t" + Format(u"sSeq%:-22s = '%s';", {item->DisplayName(), FBSequenceName(item)}));
}

// ---- simple generators ------------------------------------------------------------------------------

void TFBDomainGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  // A domain without "DataType" is written from the item's own text, which must then hold the
  // whole statement.
  const String dataType = item->GetParam(u"DataType");
  if (dataType.empty()) {
    buffer.Write(item->Text());
    buffer.Writeln();
  } else {
    buffer.Writeln(Format(u"create domain %s as %s;", {item->Name(), dataType}));
  }
  buffer.WriteSeparate();
}
void TFBDomainGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

// The message is a text: its quotes are doubled, so any message gives a valid statement.
void TFBExceptionGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  const String message = item->GetParam(u"Message");
  // An exception without a message writes nothing at all, not even a separator.
  if (message.empty()) return;
  buffer.Writeln(Format(u"create exception %s %s;", {item->Name(), SQLLiteral(message)}));
  buffer.WriteSeparate();
}
void TFBExceptionGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TFBSequenceGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions&) {
  // Firebird's "create generator" makes the sequence; the name is written bare, so the server
  // folds it to upper case.
  buffer.Writeln(Format(u"create generator %s;", {item->Name()}));
  buffer.WriteSeparate();
}
void TFBSequenceGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TFBProcedureGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  // ScriptText is written as it stands; no ";" is added, so the script must end the statement
  // itself.
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}
void TFBProcedureGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TFBViewGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  // Unlike procedures, the view script gets its ";" here.
  buffer.Write(ItemScript(item));
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}
void TFBViewGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TFBTriggersGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions&) {
  // Each trigger is written in exactly one of the two passes: those flagged "ActiveOnRebuild" in
  // the create pass, all others in the index pass below.
  if (!item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}
void TFBTriggersGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  if (item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}

void TFBIndexGenerator::DoGenerateCreate(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}
void TFBIndexGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  // Index items are written only in the index pass, after the tables and their keys exist.
  buffer.Write(ItemScript(item));
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}

// ---- TFBTableGenerator ------------------------------------------------------------------------------

String TFBTableGenerator::Actions(TzelSQLItem* item) {
  String text;
  // Both actions are lower-cased, and "restrict" is dropped; for example "CASCADE" and "Restrict"
  // give " on update cascade" and nothing more.
  const String update = AnsiLowerCase(item->GetParam(u"UpdateAction"));
  if (!update.empty() && update != u"restrict") text += Format(u" on update %s", {update});
  const String remove = AnsiLowerCase(item->GetParam(u"DeleteAction"));
  if (!remove.empty() && remove != u"restrict") text += Format(u" on delete %s", {remove});
  return text;
}

void TFBTableGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                         const TSQLMakerOptions& options) {
  // DBDisplayName is the quoted table name used in every statement below.
  const String table = item->DBDisplayName();
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, item, u"Field");

  // A sequence is created only for an AutoInc field without "SeqName", and before the table,
  // because the trigger written after the table calls gen_id on it.
  for (TzelSQLItem* field : *fields) {
    if (!field->AsBoolean(u"AutoInc") || !field->GetParam(u"SeqName").empty()) continue;
    buffer.Writeln(Format(u"create sequence %s;", {FBSequenceName(field)}));
    buffer.WriteSeparate();
  }

  const bool temporary = item->AsBoolean(u"Temporary");
  // "Temporary" makes a global temporary table; "Preserve" below picks whether its rows last past
  // a commit.
  buffer.Writeln(Format(temporary ? u"create global temporary table %s" : u"create table %s", {table}));
  buffer.Writeln(u"(");
  for (int32_t i = 0; i < fields->Count(); ++i) {
    TzelSQLItem* field = (*fields)[i];
    String line = Format(u" %s %s", {field->DBDisplayName(), field->GetParam(u"DataType")});
    const String value = field->GetParam(u"Default");
    if (!value.empty()) line += u" default " + value;
    // An AutoInc column is always not null: the trigger gives it a value before the row is stored.
    if (field->AsBoolean(u"NotNull") || field->AsBoolean(u"AutoInc")) line += u" not null ";
    // Every column but the last gets a trailing comma, so a table with no fields has an empty
    // column list.
    if (i < fields->Count() - 1) line += u",";
    buffer.Writeln(line);
  }
  if (options.Mode != dmNone && item->IsSynced() && !item->AsBoolean(u"SyncNoFields")) {
    // Named with the sync prefix, as the catalogue rows of the two columns are.
    const String prefix = item->SyncPrefix();
    // The comma is written on the same line as the first sync column and only when a column comes
    // before it.
    if (fields->Count() > 0) buffer.Write(u",");
    buffer.Writeln(Format(u" %s %s", {DBName(prefix + u"SyncID"), u"bigint"}));
    buffer.Writeln(Format(u", %s %s", {DBName(prefix + u"SyncMaster"), u"bigint"}));
  }
  buffer.Writeln(u")");
  // Temporary tables drop their rows at commit unless "Preserve" is set.
  if (temporary)
    buffer.Writeln(item->AsBoolean(u"Preserve") ? u" on commit preserve rows" : u" on commit delete rows");
  buffer.Writeln(u";");
  buffer.WriteSeparate();

  // The trigger needs the same field list, so it is passed on rather than enumerated again.
  WriteTrigger(item, *fields, buffer);
}

void TFBTableGenerator::WriteTrigger(TzelSQLItem* item, TzelSQLList& fields, TzelSQLBuffer& buffer) {
  String body;
  // Lines of the trigger body end with CRLF; the body is collected first so that nothing is
  // written when no field needs it.
  auto add = [&body](const String& line) { body += line + u"\r\n"; };
  for (TzelSQLItem* field : fields) {
    const String name = field->DBDisplayName();
    // A null AutoInc value takes the next generator value. A supplied value above the generator
    // moves the generator up to it. Example: generator at 10 and new id 15 give gen_id(seq, 5), so
    // the generator stands at 15 and the next null insert gets 16.
    if (field->AsBoolean(u"AutoInc")) {
      const String sequence = FBSequenceName(field);
      add(Format(u"  if (new.%s is null) then", {name}));
      add(u"  begin");
      add(Format(u"    new.%s = gen_id(%s, 1);", {name, sequence}));
      add(u"  end");
      add(u"  else");
      add(u"  begin");
      add(Format(u"    aGen = gen_id(%s, 0);", {sequence}));
      add(Format(u"    if (new.%s>aGen) then", {name}));
      add(Format(u"      aGen = Gen_id(%s, new.%s - :aGen);", {sequence, name}));
      add(u"  end");
    } else if (const String value = field->GetParam(u"Default"); !value.empty()) {
      add(Format(u"  if (new.%s is null) then new.%s = %s;", {name, name, value}));
    }
  }
  // A table with no AutoInc field and no default gets no trigger.
  if (body.empty()) return;
  // The trigger name uses the bare display name, while the table it is for is quoted; position 1
  // orders it among the table's triggers.
  FBWriteLines(
      buffer,
      {Format(u"create trigger AUTO$Trg%sInsert for %s", {item->DisplayName(), item->DBDisplayName()}),
       u"active before insert or update position 1", u"as", u"  declare variable aGen bigint;", u"begin"});
  buffer.Write(body);
  buffer.Writeln(u"end;");
  buffer.WriteSeparate();
}

void TFBTableGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                          const TSQLMakerOptions& options) {
  // The common index-pass output comes before the Firebird keys.
  TCustomTableGenerator::DoGenerateIndexes(item, buffer, options);
  const String table = item->DBDisplayName();
  const String name = item->DisplayName();
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, item, u"Field");

  String primary;
  // Primary fields are joined in field order; for example ID and Line give "ID","Line" as a
  // composite key.
  for (TzelSQLItem* field : *fields) {
    if (!field->AsBoolean(u"Primary")) continue;
    if (!primary.empty()) primary += u",";
    primary += field->DBDisplayName();
  }
  if (!primary.empty()) {
    // The constraint name is "pk" and the display name, quoted like the columns.
    buffer.Writeln(Format(u"alter table %s add constraint %s primary key (%s);",
                          {table, DBName(u"pk" + name), primary}));
    buffer.WriteSeparate();
  }

  const String foreignTable = item->GetParam(u"ForeignTable");
  const String foreignFields = item->GetParam(u"ForeignFields");
  const String foreignTableFields = item->GetParam(u"ForeignTableFields");
  // A table-level foreign key is written only when the table, the local columns and the referenced
  // columns are all given.
  if (!foreignTable.empty() && !foreignFields.empty() && !foreignTableFields.empty()) {
    // This separator comes before the statement, on top of the one that follows it.
    buffer.WriteSeparate();
    // Lists of several columns are quoted name by name (a composite key).
    buffer.Writeln(Format(u"alter table %s add constraint %s foreign key (%s) references %s(%s) ",
                          {table, DBName(u"fk" + name), DBNames(foreignFields), DBName(foreignTable),
                           DBNames(foreignTableFields)}) +
                   Actions(item) + u";");
    buffer.WriteSeparate();
  }

  // Each field may carry its own single-column foreign key, named "fk" and the field's display
  // name.
  for (TzelSQLItem* field : *fields) {
    const String foreign = field->GetParam(u"ForeignTable");
    const String foreignField = field->GetParam(u"ForeignField");
    if (foreign.empty() || foreignField.empty()) continue;
    buffer.Writeln(Format(u"alter table %s add constraint %s foreign key (%s) references %s(%s)",
                          {table, DBName(u"fk" + field->DisplayName()), field->DBDisplayName(),
                           DBName(foreign), DBNames(foreignField)}) +
                   Actions(field) + u";");
    buffer.WriteSeparate();
  }

  for (TzelSQLItem* field : *fields) {
    if (!field->AsBoolean(u"Indexed")) continue;
    // Firebird orders a whole index: "desc" stands before "index" (its column list takes none).
    String kind = field->AsBoolean(u"IndexUnique") ? u"unique" : u"";
    if (field->AsBoolean(u"IndexSortDesc")) kind += kind.empty() ? u"desc" : u" desc";
    buffer.Writeln(Format(
        u"create %s index %s on %s (%s %s);",
        {kind, DBName(u"Idx" + name + field->DisplayName()), table, field->DBDisplayName(), String()}));
    buffer.WriteSeparate();
  }
}

// ---- TFBGuidsGenerator ------------------------------------------------------------------------------

void TFBGuidsGenerator::GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                       const TSQLMakerOptions& options) {
  // The commit ends the transaction that created the tables, and a new one is opened before the
  // base generator writes the rows.
  buffer.Writeln(u"commit;");
  buffer.WriteSeparate();
  buffer.Writeln(u"set transaction;");
  buffer.WriteSeparate();
  TCustomGuidsGenerator::GenerateCreate(item, buffer, options);
}

void TFBGuidsGenerator::DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                        const TSQLMakerOptions& options) {
  // The base rows come first; the rows added below are for a "Table" item only.
  TCustomGuidsGenerator::DoGenerateGuids(item, buffer, options);
  if (item->Classing() != u"Table") return;
  // Only the direct parent's fields are listed, not those of its ancestors.
  TzelSQLItem* parent = FBInheritedTable(item);
  if (!parent) return;
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, parent, u"Field");
  for (TzelSQLItem* field : *fields) {
    // Each inherited field is written with its own version, name and guid, but with the inheriting
    // table's guid and owner guid, so it is catalogued under this table.
    buffer.Write(Row(field->Version(), field->Classing(), field->DisplayName(), field->Guid(), item->Guid(),
                     item->OwnerGuid(), field->GetParam(u"DataType"), field->GetParam(u"Title"),
                     field->GetParam(u"Caption")));
    buffer.WriteSeparate();
  }
}

}  // namespace vantrel
