/*
 * Turns a schema tree into PostgreSQL DDL, and supplies the global items that PostgreSQL builds
 * need. TPGSQLRootItem adds the sequence-fixing trigger function, procGetVar and an after-pump
 * event that calls procFixSequences, which TPGFixSequenceGenerator writes once for the root.
 * TPGTableGenerator writes sequences, the table (inheriting its direct parent) and a defaults
 * trigger in the create pass. In the index pass it writes keys and indexes, copies of the
 * ancestors' indexes and triggers, and for synced tables the triggers that feed the change log.
 * Inheritance is followed through PGInheritedTable and PGInheritedFields, which also reject
 * cycles.
 */
#include "schema/PGScriptor_maker.h"

#include <initializer_list>

#include "platform/Format.h"

namespace vantrel {

namespace {

// Every line, the last one included, ends with CRLF.
String JoinLines(std::initializer_list<const char16_t*> lines) {
  String text;
  for (const char16_t* line : lines) text += String(line) + u"\r\n";
  return text;
}

void WriteLines(TzelSQLBuffer& buffer, std::initializer_list<String> lines) {
  for (const String& line : lines) buffer.Writeln(line);
}

// The trigger function that moves a sequence to the maximum of a column; the arguments are the
// sequence, the column and the table. The names go into the statement through format's %L and %I.
String FixSequenceScript() {
  // The text begins with a "[Script]" line ahead of the statement; the sequence, column and table
  // come in as trigger arguments, so one function serves every table.
  return u"[Script]\r\n" +
         JoinLines({u"create or replace function @{Name}() returns trigger",
                    u"as $$",
                    u"declare",
                    u"  --aValue bigint;",
                    u"  --curValue bigint;",
                    u"  tblName varchar;",
                    u"  fldName varchar;",
                    u"  SeqName varchar;",
                    u"begin",
                    u"  SeqName := TG_ARGV[0];",
                    u"  fldName := TG_ARGV[1];",
                    u"  tblName := TG_ARGV[2];",
                    u"  execute format('select setval(%L, (select max(%I) from %I))', SeqName, fldName, "
                    u"tblName);",
                    u"  /*curValue := currval(SeqName);",
                    u"  EXECUTE 'select $1.'||fldName into aValue using new;",
                    u"  if aValue>curValue then",
                    u"    aValue := setval(SeqName, aValue);",
                    u"  end if;*/",
                    u"  return null;",
                    u"end;",
                    u"$$ language plpgsql;"});
}

// A session variable of the namespace "globals", or null when unset. "Syncing" keeps changes out
// of the change log, so it is answered only to members of the sync role.
String GetVarScript(const String& role) {
  // With no role given, membership is checked against the owner of procGetVar itself; otherwise
  // the role is quoted as a literal, so "sync_users" becomes 'sync_users'.
  const String roleText =
      role.empty() ? String(u"(select proowner from pg_proc where oid = 'procGetVar(varchar)'::regprocedure)")
                   : SQLLiteral(role);
  // The second argument of current_setting makes an unset variable give null instead of an error.
  return u"[Script]\r\n" +
         JoinLines({u"create or replace function @{Name}(aName varchar) returns varchar as $$", u"begin"}) +
         Format(u"  if (aName = 'Syncing') and not pg_has_role(session_user, %s, 'member') then\r\n",
                {roleText}) +
         JoinLines({u"    return null;", u"  end if;",
                    u"  return current_setting('globals.' || aName, true);", u"end;",
                    u"$$ language plpgsql;"});
}

TzelSQLItem* AddGlobal(TzelSQLItem& globals, const char16_t* name, const char16_t* classing,
                       const String& text) {
  // The new item is added under the globals and returned so that callers can set further
  // parameters on it.
  TzelSQLItem* item = globals.Add();
  item->SetName(name);
  item->SetClassing(classing);
  item->SetText(text);
  return item;
}

}  // namespace

// ---- names of inherited tables and sequences --------------------------------------------------------

String PGSequenceName(TzelSQLItem* field) {
  // For example, a field shown as "OrderID" with no "SeqName" gives "SeqOrderID".
  const String name = field->GetParam(u"SeqName");
  return name.empty() ? u"Seq" + field->DisplayName() : name;
}

TzelSQLItem* PGInheritedTable(TzelSQLItem* table) {
  const String name = table->GetParam(u"Inherits");
  if (name.empty()) return nullptr;
  // The lookup starts at the root, so a parent anywhere in the tree is found; an unknown name
  // gives nullptr.
  TzelSQLItem* root = table->Root() ? table->Root() : table;
  return root->FindItem(u"Table", name);
}

void PGInheritedFields(TzelSQLItem* table, TzelSQLList& list) {
  int32_t depth = 0;
  // Ancestors are walked nearest first, and each one's fields are appended, so a parent's fields
  // come before a grandparent's. The check for the table itself catches A→B→A; the depth limit
  // catches a loop that does not pass through the table, such as A→B→C→B.
  for (TzelSQLItem* parent = PGInheritedTable(table); parent; parent = PGInheritedTable(parent)) {
    if (parent == table || ++depth > 256)
      throw EzelException(Format(u"Table %s inherits itself", {table->Name()}));
    TzelSQLItem::EnumClassing(list, parent, u"Field");
  }
}

// ---- TPGSQLRootItem ---------------------------------------------------------------------------------

void TPGSQLRootItem::DoCreateGlobals() {
  TzelSQLItem& globals = *Globals();
  AddGlobal(globals, u"trgFixSequence", u"Procedure", FixSequenceScript());
  // Until SetSyncRole runs, procGetVar checks membership against its own owner.
  AddGlobal(globals, u"procGetVar", u"Procedure", GetVarScript(String()));
  // After a pump, on the destination only, the event runs procFixSequences so that sequences catch
  // up with the copied rows.
  AddGlobal(
      globals, u"evntFixSequence", u"Event",
      JoinLines({u"Trigger=AfterPump", u"Affect=Destination", u"[Script]", u"select procFixSequences();"}));
  // The change-log triggers copy a row's code column, whatever its length, into "SclgCode": with
  // a length limit there, a longer code failed the user's own insert or update.
  if (TzelSQLItem* logs = globals.FindItem(u"Table", u"SyncLogs"))
    if (TzelSQLItem* code = logs->FindItem(u"Field", u"SclgCode")) code->SetParam(u"DataType", u"varchar");
}

// Every global named procGetVar is rewritten, so changing the role again replaces the earlier
// text.
void TPGSQLRootItem::SetSyncRole(const String& role) {
  TzelSQLItem& globals = *Globals();
  for (int32_t i = 0; i < globals.Items()->Count(); ++i) {
    TzelSQLItem* item = globals.Items()->Items(i);
    if (item->Name() == u"procGetVar") item->SetText(GetVarScript(role));
  }
}

// ---- TPGSQLMaker ------------------------------------------------------------------------------------

void TPGSQLMaker::AddGenerators() {
  TCustomSQLMaker::AddGenerators();
  // Generators are added in script order: extensions and domains first, sequences and procedures
  // before tables, then views, triggers, rules and indexes, and the root-level procFixSequences
  // and the catalogue rows last.
  GenClasses().Add({SQLGeneratorClassOf<TPGExtensionGenerator>(), SQLGeneratorClassOf<TPGDomainGenerator>(),
                    SQLGeneratorClassOf<TPGSequenceGenerator>(), SQLGeneratorClassOf<TPGProcedureGenerator>(),
                    SQLGeneratorClassOf<TPGTableGenerator>(), SQLGeneratorClassOf<TPGFunctionGenerator>(),
                    SQLGeneratorClassOf<TPGViewGenerator>(), SQLGeneratorClassOf<TPGTriggersGenerator>(),
                    SQLGeneratorClassOf<TPGRulesGenerator>(), SQLGeneratorClassOf<TPGIndexGenerator>(),
                    SQLGeneratorClassOf<TPGFixSequenceGenerator>(),
                    SQLGeneratorClassOf<TPGGuidsGenerator>()});
}

void TPGSQLMaker::GetSQLEngine(TSQLEngine& engine) { engine = PostgreSQLEngine(true); }

void TPGSQLMaker::ConstsItemWritten(TzelSQLItem* item, TStrings& buffer) {
  if (!SameText(item->Classing(), u"Field") || !item->AsBoolean(u"AutoInc")) return;
  if (!item->GetParam(u"SeqName").empty()) return;
  // The constant is padded to 32 characters here, wider than the Firebird maker's.
  buffer.Add(u"\t" + Format(u"sSeq%:-32s = '%s';", {item->DisplayName(), PGSequenceName(item)}));
}

// ---- simple generators ------------------------------------------------------------------------------

void TPGExtensionGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  // The extension name is written bare, as the item names it.
  buffer.Writeln(Format(u"create extension %s;", {item->Name()}));
  buffer.WriteSeparate();
}
void TPGExtensionGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TPGDomainGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  const String dataType = item->GetParam(u"DataType");
  if (dataType.empty()) {
    buffer.Write(item->Text());
    buffer.Writeln();
  } else {
    String line = Format(u"create domain %s as %s", {item->Name(), dataType});
    const String value = item->GetParam(u"Default");
    // Unlike the Firebird domain, a "Default" is appended here; without "DataType" the item's text
    // is used as written.
    if (!value.empty()) line += u" default " + value;
    buffer.Writeln(line);
  }
  buffer.WriteSeparate();
}
void TPGDomainGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TPGSequenceGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions&) {
  buffer.Writeln(Format(u"create sequence %s;", {item->Name()}));
  buffer.WriteSeparate();
}
void TPGSequenceGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

void TPGProcedureGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}
void TPGProcedureGenerator::DoGenerateIndexes(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}

// Views are written only in the index pass, after every table's keys and indexes.
void TPGViewGenerator::DoGenerateCreate(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}
void TPGViewGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  buffer.Write(ItemScript(item));
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}

namespace {
// True only when the nearest enclosing "Table" is flagged "IsBase"; an item outside any table
// gives false.
bool InBaseTable(TzelSQLItem* item) {
  TzelSQLItem* table = item->GetParentItemByClass(u"Table");
  return table && table->AsBoolean(u"IsBase");
}
}  // namespace

void TPGTriggersGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions&) {
  // Triggers of a base table are skipped in both passes; each inheriting table writes its own
  // copies in DoGenerateIndexes.
  if (!item->AsBoolean(u"ActiveOnRebuild") || InBaseTable(item)) return;
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}
void TPGTriggersGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions&) {
  if (item->AsBoolean(u"ActiveOnRebuild") || InBaseTable(item)) return;
  buffer.Write(ScriptText(item));
  buffer.WriteSeparate();
}

void TPGRulesGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  // Rules are split between the passes by "ActiveOnRebuild", the same way triggers are.
  if (!item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ItemScript(item));
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}
void TPGRulesGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  if (item->AsBoolean(u"ActiveOnRebuild")) return;
  buffer.Write(ItemScript(item));
  buffer.Writeln(u";");
  buffer.WriteSeparate();
}

void TPGIndexGenerator::DoGenerateCreate(TzelSQLItem*, TzelSQLBuffer&, const TSQLMakerOptions&) {}
void TPGIndexGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  // No ";" is added, so an index script must end its own statement.
  buffer.Write(ItemScript(item));
  buffer.WriteSeparate();
}

// ---- TPGTableGenerator ------------------------------------------------------------------------------

String TPGTableGenerator::Actions(TzelSQLItem* item) {
  String text;
  // The actions are written as given: no lower-casing, and "restrict" is kept, unlike the Firebird
  // generator.
  const String update = item->GetParam(u"UpdateAction");
  if (!update.empty()) text += Format(u" on update %s", {update});
  const String remove = item->GetParam(u"DeleteAction");
  if (!remove.empty()) text += Format(u" on delete %s", {remove});
  return text;
}

void TPGTableGenerator::DoGenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                         const TSQLMakerOptions& options) {
  const String table = item->DBDisplayName();
  const Owned<TzelSQLList> fields = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*fields, item, u"Field");
  // The inherited fields are used only by the defaults trigger; the server supplies their columns
  // through "inherits".
  const Owned<TzelSQLList> inherited = New<TzelSQLList>();
  PGInheritedFields(item, *inherited);

  // Sequences come before the table because the column defaults below call nextval on them.
  for (TzelSQLItem* field : *fields) {
    if (!field->AsBoolean(u"AutoInc") || !field->GetParam(u"SeqName").empty()) continue;
    buffer.Writeln(Format(u"create sequence %s;", {PGSequenceName(field)}));
    buffer.WriteSeparate();
  }

  buffer.Writeln(Format(u"create table %s", {table}));
  buffer.Writeln(u"(");
  for (int32_t i = 0; i < fields->Count(); ++i) {
    TzelSQLItem* field = (*fields)[i];
    const bool autoInc = field->AsBoolean(u"AutoInc");
    String line = Format(u" %s %s", {field->DBDisplayName(), field->GetParam(u"DataType")});
    const String value = field->GetParam(u"Default");
    // An explicit "Default" wins over the sequence default in the column. The trigger below still
    // gives an AutoInc field nextval, since its AutoInc branch is checked first.
    if (!value.empty())
      line += u" default " + buffer.FixVarText(item, this, value);
    else if (autoInc)
      line += Format(u" default nextval('%s')", {PGSequenceName(field)});
    if (field->AsBoolean(u"NotNull") || autoInc) line += u" not null ";
    if (i < fields->Count() - 1) line += u",";
    buffer.Writeln(line);
  }
  if (options.Mode != dmNone && item->IsSynced() && !item->AsBoolean(u"SyncNoFields")) {
    const String prefix = item->SyncPrefix();
    // The leading comma appears only when columns came before; with no fields the first sync
    // column opens the list.
    buffer.Writeln(
        Format(u"%s %s %s", {fields->Count() > 0 ? u"," : u"", DBName(prefix + u"SyncID"), u"bigint"}));
    buffer.Writeln(Format(u", %s %s", {DBName(prefix + u"SyncMaster"), u"bigint"}));
  }
  buffer.Writeln(u")");
  // Only the direct parent is named; the server brings in its ancestors' columns with it.
  if (TzelSQLItem* parent = PGInheritedTable(item))
    buffer.Writeln(Format(u"inherits (%s)", {parent->DBDisplayName()}));
  buffer.Writeln(u";");
  buffer.WriteSeparate();

  // The default trigger: inherited fields first, then the table's own.
  String body;
  // Only the first matching rule is used, in order AutoInc, Default, DefaultZero, DefaultCalc.
  // DefaultZero also replaces 0, and DefaultCalc overwrites the column on every insert and update.
  // Example: a field with both Default and DefaultCalc only ever gets the null check for its
  // Default.
  auto addLine = [&](TzelSQLItem* field) {
    const String name = field->DBDisplayName();
    String line;
    if (field->AsBoolean(u"AutoInc")) {
      line = Format(u"  if (new.%s is null) then new.%s = nextval('%s'); end if;",
                    {name, name, PGSequenceName(field)});
    } else if (const String value = field->GetParam(u"Default"); !value.empty()) {
      line = Format(u"  if (new.%s is null) then new.%s = %s; end if;",
                    {name, name, buffer.FixVarText(item, this, value)});
    } else if (const String zero = field->GetParam(u"DefaultZero"); !zero.empty()) {
      line = Format(u"  if (new.%s is null) or (new.%s = 0) then new.%s = %s; end if;",
                    {name, name, name, buffer.FixVarText(item, this, zero)});
    } else if (const String calc = field->GetParam(u"DefaultCalc"); !calc.empty()) {
      line = Format(u"  new.%s = %s;", {name, buffer.FixVarText(item, this, calc)});
    }
    if (!line.empty()) body += line + u"\r\n";
  };
  // Inherited fields come first, so their rules run before the table's own.
  for (TzelSQLItem* field : *inherited) addLine(field);
  for (TzelSQLItem* field : *fields) addLine(field);
  // No rule for any field means no function and no trigger.
  if (body.empty()) return;
  const String name = item->DisplayName();
  // The function returns new, so the values it sets are the ones stored; the trigger fires before
  // insert and before update.
  WriteLines(buffer, {Format(u"create or replace function fnFix%sDefaults() returns trigger as", {name}),
                      u"$$", u"begin"});
  buffer.Write(body);
  WriteLines(buffer, {u"  return new;", u"end;", u"$$ language plpgsql;"});
  buffer.WriteSeparate();
  WriteLines(buffer, {Format(u"create trigger atrgFix%sDefaultsBIU", {name}), u"before insert or update",
                      Format(u"on %s", {table}),
                      Format(u"for each row execute procedure fnFix%sDefaults();", {name})});
  buffer.WriteSeparate();
}

// Constraint and index names here are written bare, so the server folds them to lower case, while
// the columns and the referenced table are quoted.
void TPGTableGenerator::WriteFieldKeys(TzelSQLItem* item, TzelSQLList& fields, TzelSQLBuffer& buffer) {
  const String table = item->DBDisplayName();
  for (TzelSQLItem* field : fields) {
    const String foreignTable = field->GetParam(u"ForeignTable");
    const String foreignField = field->GetParam(u"ForeignField");
    if (!foreignTable.empty() && !foreignField.empty()) {
      buffer.Writeln(Format(u"alter table %s add constraint %s foreign key (%s) references %s(%s)",
                            {table, u"fk" + field->DisplayName(), field->DBDisplayName(),
                             DBName(foreignTable), DBNames(foreignField)}) +
                     Actions(field) + u";");
      buffer.WriteSeparate();
    }
    if (field->AsBoolean(u"Indexed")) {
      // In PostgreSQL the sort order follows the column; for example IndexUnique and IndexSortDesc
      // give "create unique index IdxOrdersDate on ... (\"Date\" desc);".
      buffer.Writeln(Format(u"create %s index %s on %s (%s %s);",
                            {field->AsBoolean(u"IndexUnique") ? u"unique" : u"",
                             u"Idx" + item->DisplayName() + field->DisplayName(), table,
                             field->DBDisplayName(), field->AsBoolean(u"IndexSortDesc") ? u"desc" : u""}));
      buffer.WriteSeparate();
    }
  }
}

void TPGTableGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                          const TSQLMakerOptions& options) {
  TCustomTableGenerator::DoGenerateIndexes(item, buffer, options);
  const String table = item->DBDisplayName();
  const String name = item->DisplayName();
  const Owned<TzelSQLList> own = New<TzelSQLList>();
  TzelSQLItem::EnumClassing(*own, item, u"Field");
  const Owned<TzelSQLList> inherited = New<TzelSQLList>();
  PGInheritedFields(item, *inherited);

  String primary;
  // When the table inherits, the primary key is taken only from the inherited fields' Primary
  // flags, and its own fields' flags are ignored. Example: parent field ID flagged and child field
  // Code flagged give "primary key (\"ID\")".
  for (TzelSQLItem* field : inherited->Count() > 0 ? *inherited : *own) {
    if (!field->AsBoolean(u"Primary")) continue;
    if (!primary.empty()) primary += u",";
    primary += field->DBDisplayName();
  }
  if (!primary.empty()) {
    buffer.Writeln(
        Format(u"alter table %s add constraint %s primary key (%s);", {table, u"pk" + name, primary}));
    buffer.WriteSeparate();
  }

  const String foreignTable = item->GetParam(u"ForeignTable");
  const String foreignFields = item->GetParam(u"ForeignFields");
  const String foreignTableFields = item->GetParam(u"ForeignTableFields");
  if (!foreignTable.empty() && !foreignFields.empty() && !foreignTableFields.empty()) {
    // Lists of several columns are quoted name by name (a composite key).
    buffer.Writeln(Format(u"alter table %s add constraint %s foreign key (%s) references %s(%s) ",
                          {table, u"fk" + name, DBNames(foreignFields), DBName(foreignTable),
                           DBNames(foreignTableFields)}) +
                   Actions(item) + u";");
    buffer.WriteSeparate();
  }

  WriteFieldKeys(item, *own, buffer);
  // The server inherits neither primary nor foreign keys, so the ancestors' field keys and indexes
  // are made on this table too.
  if (inherited->Count() > 0) WriteFieldKeys(item, *inherited, buffer);

  // The server does not pass indexes and triggers on to inheriting tables: made again here, their
  // references resolved against this table.
  int32_t depth = 0;
  // By this point a cycle has already thrown in PGInheritedFields, so the depth bound only limits
  // the walk.
  for (TzelSQLItem* parent = PGInheritedTable(item); parent && ++depth <= 256;
       parent = PGInheritedTable(parent)) {
    // The parent's variables are loaded into the buffer before its scripts are written for this
    // table.
    buffer.LoadVariables(parent);
    const Owned<TzelSQLList> indexes = New<TzelSQLList>();
    TzelSQLItem::EnumClassing(*indexes, parent, u"Index");
    for (TzelSQLItem* index : *indexes) {
      // The index script is trimmed and given a line of its own.
      buffer.Writeln(Trim(ItemScript(index)));
      buffer.WriteSeparate();
    }
    const Owned<TzelSQLList> triggers = New<TzelSQLList>();
    TzelSQLItem::EnumClassing(*triggers, parent, u"Trigger");
    for (TzelSQLItem* trigger : *triggers) {
      buffer.Write(ScriptText(trigger));
      buffer.WriteSeparate();
    }
  }

  // The sync triggers come last, after every key and copied trigger of the table.
  WriteSyncTriggers(item, buffer, options);
}

void TPGTableGenerator::WriteSyncTriggers(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                          const TSQLMakerOptions& options) {
  // Nothing is written without a sync mode, for a table that is not synced, or when
  // "SyncNoTrigger" is set; "SyncNoFields" is not checked here.
  if (options.Mode == dmNone || !item->IsSynced() || item->AsBoolean(u"SyncNoTrigger")) return;
  const String table = item->DBDisplayName();
  const String name = item->DisplayName();
  const String guid = SQLLiteral(item->Guid());
  const String prefix = item->SyncPrefix();
  const String syncID = DBName(prefix + u"SyncID");
  const String syncMaster = DBName(prefix + u"SyncMaster");
  // On a slave, only changes made outside a sync session are logged; a master logs every change.
  const bool slave = options.Mode == dmSlave;

  // A row without a sync id gets the next value of SyncSequence, on insert and on update.
  WriteLines(buffer, {Format(u"create or replace function fnFix%sSyncs() returns trigger as", {name}), u"$$",
                      u"begin",
                      Format(u"  if (new.%s is null) then new.%s = nextval('%s'); end if;",
                             {syncID, syncID, u"SyncSequence"}),
                      u"  return new;", u"end;", u"$$ language plpgsql;"});
  buffer.WriteSeparate();
  WriteLines(buffer,
             {Format(u"create trigger trgFix%sSyncsBIU", {name}), u"before insert or update",
              Format(u"on %s", {table}), Format(u"for each row execute procedure fnFix%sSyncs();", {name})});
  buffer.WriteSeparate();

  const String codeField = item->GetParam(u"SyncCodeFld");
  // Without "SyncCodeFld" the log's code column gets null.
  const String newCode = codeField.empty() ? String(u"null") : u"new." + DBName(codeField);
  const String oldCode = codeField.empty() ? String(u"null") : u"old." + DBName(codeField);
  const String logs = DBName(u"SyncLogs");
  const String action = DBName(u"SclgAction");
  const String sync = DBName(u"SclgSync");
  const String logID = DBName(u"SclgSyncID");
  const String insertLog =
      Format(u"insert into %s(%s, %s, %s, %s, %s)",
             {logs, action, DBName(u"SclgGuid"), DBName(u"SclgCode"), logID, DBName(u"SclgSyncMaster")});
  // The current cycle is the highest SyncID in Syncs, or 0 while there is no cycle.
  const String lastSync =
      Format(u"    select coalesce(max(%s), 0) from %s into aID;", {DBName(u"SyncID"), DBName(u"Syncs")});

  // procGetVar answers null to anyone outside the sync role, so such a session always counts as
  // not syncing ('0').
  WriteLines(buffer, {Format(u"create or replace function fn%sSyncsAIUD() returns trigger as", {name}), u"$$",
                      u"declare", u"  aSync char;", u"  aID bigint;", u"  aAction char;", u"begin",
                      u"  aSync = coalesce(procGetVar('Syncing'), '0');"});
  // This condition is closed after the logging block.
  if (slave) buffer.Writeln(u"  if (aSync='0') then");
  // Before the current cycle id is read: a running sync cycle holds the log in share mode until it
  // commits, so the entry is stamped with that cycle's id (or the cycle waits for this change).
  WriteLines(
      buffer,
      {Format(u"  lock table %s in row exclusive mode;", {logs}),
       u"  if (tg_op = 'INSERT') then",
       u"    " + insertLog,
       Format(u"    values('I', %s, %s, new.%s, new.%s);", {guid, newCode, syncID, syncMaster}),
       u"    return new;",
       u"  elseif (tg_op = 'UPDATE') then",
       u"    --aID = currval('SeqSyncID');",
       lastSync,
       Format(u"    if not exists(select 1 from %s where %s = aID and %s = new.%s) then",
              {logs, sync, logID, syncID}),
       u"      " + insertLog,
       Format(u"      values('U', %s, %s, new.%s, new.%s);", {guid, newCode, syncID, syncMaster}),
       u"    end if;",
       u"  elseif (tg_op = 'DELETE') then",
       u"    --aID = currval('SeqSyncID');",
       lastSync,
       Format(u"    select %s from %s where %s = aID and %s = old.%s", {action, logs, sync, logID, syncID}),
       u"    into aAction;",
       u"    if not found then",
       u"      " + insertLog,
       Format(u"      values('D', %s, %s, old.%s, old.%s);", {guid, oldCode, syncID, syncMaster}),
       u"    elseif (aAction = 'U') then",
       Format(u"      update %s set %s = 'D' where %s = aID and %s = old.%s;",
              {logs, action, sync, logID, syncID}),
       u"    elseif (aAction = 'I') then",
       Format(u"      delete from %s where %s = aID and %s = old.%s;", {logs, sync, logID, syncID}),
       u"    end if;",
       u"  end if;"});
  if (slave) buffer.Writeln(u"  end if;");
  // The after trigger's result is not used to change the row; old is given for a delete because
  // new is null then.
  WriteLines(buffer, {u"  if (tg_op = 'DELETE') then", u"    return old;", u"  else", u"    return new;",
                      u"  end if;", u"end;", u"$$ language plpgsql;"});
  buffer.WriteSeparate();

  // The row-level logging runs after the change, once per row.
  WriteLines(buffer,
             {Format(u"create trigger trg%sSyncsAIUD", {name}), u"after insert or update or delete",
              Format(u"on %s", {table}), Format(u"for each row execute procedure fn%sSyncsAIUD();", {name})});
  buffer.WriteSeparate();
  // The same lock before a statement touches any row: a writer that has to wait for a cycle then
  // holds no row the cycle's replay may write (that wait would be a deadlock). A transaction whose
  // snapshot is older than its statement (repeatable read, serializable) would read the cycle id
  // and the log as they were before a cycle it waited for or that ran since it began: its entry
  // would fall behind the next window, or fold into an entry already replayed, and never travel.
  WriteLines(
      buffer,
      {Format(u"create or replace function fn%sSyncsBIUD() returns trigger as", {name}), u"$$", u"begin",
       u"  if current_setting('transaction_isolation') not in ('read committed', 'read uncommitted') then",
       u"    raise exception 'changes of the replicated table % need a read committed transaction, not %',",
       u"      tg_table_name, current_setting('transaction_isolation');", u"  end if;",
       Format(u"  lock table %s in row exclusive mode;", {logs}), u"  return null;", u"end;",
       u"$$ language plpgsql;"});
  buffer.WriteSeparate();
  WriteLines(buffer, {Format(u"create trigger trg%sSyncsBIUD", {name}), u"before insert or update or delete",
                      Format(u"on %s", {table}),
                      Format(u"for each statement execute procedure fn%sSyncsBIUD();", {name})});
  buffer.WriteSeparate();
}

void TPGTableGenerator::DoGenerateTableExtras(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                              const TSQLMakerOptions&) {
  // The view joins the table to the Guids catalogue on the log's guid, so each entry shows which
  // item it belongs to.
  const String name = item->DisplayName();
  const String table = item->DBDisplayName();
  WriteLines(buffer, {u"create or replace view viewSyncLogs as", u"select *", Format(u"from %s", {table}),
                      Format(u"left join %s on %s = %s",
                             {DBName(u"Guids"), DBName(u"GudGuid"), DBName(u"SclgGuid")})});
  buffer.WriteSeparate();
  // Outside a sync session the new row is stamped with the latest cycle id; inside one it takes
  // the session's "SyncID" variable, and '0' when that variable is unset.
  WriteLines(buffer, {Format(u"create or replace function fn%sBI() returns trigger as", {name}), u"$$",
                      u"declare", u"  aSync integer;", u"  aSyncID bigint;", u"begin",
                      u"  aSync = coalesce(procGetVar('Syncing'), '0');",
                      u"  aSyncID = coalesce(procGetVar('SyncID'), '0');", u"  if (aSync=0) then",
                      Format(u"    select coalesce(max(%s), 0) from %s into new.%s;",
                             {DBName(u"SyncID"), DBName(u"Syncs"), DBName(u"SclgSync")}),
                      u"  else", Format(u"    new.%s = aSyncID;", {DBName(u"SclgSync")}), u"  end if;",
                      u"  return new;", u"end;", u"$$ language plpgsql;"});
  buffer.WriteSeparate();
  WriteLines(buffer, {Format(u"create trigger trg%sAI", {name}), u"before insert", Format(u"on %s", {table}),
                      Format(u"for each row execute procedure fn%sBI();", {name})});
  buffer.WriteSeparate();
}

// ---- TPGFixSequenceGenerator ------------------------------------------------------------------------

bool TPGFixSequenceGenerator::DoSupportItem(TzelSQLItem* item) {
  // Only the root item is supported, so procFixSequences is written exactly once per script.
  return dynamic_cast<TzelSQLRootItem*>(item) != nullptr;
}

void TPGFixSequenceGenerator::GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                             const TSQLMakerOptions& options) {
  // aSync starts at 0, so empty tables leave it there.
  WriteLines(buffer, {u"create or replace function procFixSequences() returns void as $$", u"declare",
                      u"  aSeq bigint;", u"  aSync bigint;", u"  aID bigint;", u"begin", u"  aSync = 0;"});
  const Owned<TzelSQLList> sequences = item->EnumClassing(u"Sequence");
  for (TzelSQLItem* sequence : *sequences) {
    // A sequence's "Fix" text is copied into the body as it stands, one line per sequence.
    const String fix = sequence->GetParam(u"Fix");
    if (!fix.empty()) buffer.Writeln(fix);
  }
  if (options.Mode != dmNone) {
    const Owned<TzelSQLList> tables = item->EnumClassing(u"Table");
    std::vector<TzelSQLItem*> synced;
    // Only tables that will be generated, are synced and carry the sync columns are included, the
    // same ones that get the columns in DoGenerateCreate.
    for (TzelSQLItem* table : *tables)
      if (CanGenerate(table, options) && table->IsSynced() && !table->AsBoolean(u"SyncNoFields"))
        synced.push_back(table);
    // aSync becomes the highest sync id across these tables; max over an empty table is null and
    // greatest ignores it.
    for (TzelSQLItem* table : synced)
      buffer.Writeln(Format(u"  select greatest(max(%s), aSync) from %s into aSync;",
                            {DBName(table->SyncPrefix() + u"SyncID"), table->DBDisplayName()}));
    buffer.Writeln();
    buffer.Writeln(Format(u"  select last_value from %s into aSeq;", {u"SyncSequence"}));
    buffer.Writeln(Format(u"  select greatest(max(%s), max(%s), aSync) from %s into aSync;",
                          {DBName(u"SyncID"), DBName(u"SyncFinal"), DBName(u"Syncs")}));
    // The sequence moves only when it lags; for example last_value 100 and highest id 120 give
    // setval 120, so the next nextval gives 121.
    buffer.Writeln(
        Format(u"  if (aSync >= aSeq) then perform setval('%s', aSync); end if;", {u"SyncSequence"}));
    // Rows without a sync id are numbered only after the sequence has moved, so they cannot take
    // ids already in use.
    for (TzelSQLItem* table : synced) {
      const String syncID = DBName(table->SyncPrefix() + u"SyncID");
      buffer.Writeln(Format(u"  update %s set %s = nextval('%s') where %s is null;",
                            {table->DBDisplayName(), syncID, u"SyncSequence", syncID}));
    }
  }
  const Owned<TzelSQLList> fields = item->EnumClassing(u"Field");
  for (TzelSQLItem* field : *fields) {
    // Only AutoInc fields whose field and table are both generated are fixed.
    if (!CanGenerate(field, options) || !field->AsBoolean(u"AutoInc")) continue;
    TzelSQLItem* table = field->GetParentItemByClass(u"Table");
    if (!table || !CanGenerate(table, options)) continue;
    const String sequence = PGSequenceName(field);
    buffer.Writeln();
    buffer.Writeln(Format(u"  select last_value from %s into aSeq;", {sequence}));
    buffer.Writeln(
        Format(u"  select max(%s) from %s into aID;", {field->DBDisplayName(), table->DBDisplayName()}));
    // For an empty table aID is null and the condition is not true, so the sequence stays where it
    // is.
    buffer.Writeln(Format(u"  if (aID >= aSeq) then perform setval('%s', aID); end if;", {sequence}));
  }
  WriteLines(buffer, {u"end;", u"$$ language plpgsql;"});
  buffer.WriteSeparate();
}

// ---- TPGGuidsGenerator ------------------------------------------------------------------------------

void TPGGuidsGenerator::DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                        const TSQLMakerOptions& options) {
  // Unlike the Firebird generator, the fields of every ancestor are listed, nearest first, each
  // under this table's guid and owner guid.
  TCustomGuidsGenerator::DoGenerateGuids(item, buffer, options);
  if (item->Classing() != u"Table") return;
  const Owned<TzelSQLList> inherited = New<TzelSQLList>();
  PGInheritedFields(item, *inherited);
  for (TzelSQLItem* field : *inherited) {
    buffer.Write(Row(field->Version(), field->Classing(), field->DisplayName(), field->Guid(), item->Guid(),
                     item->OwnerGuid(), field->GetParam(u"DataType"), field->GetParam(u"Title"),
                     field->GetParam(u"Caption")));
    buffer.WriteSeparate();
  }
}

}  // namespace vantrel
