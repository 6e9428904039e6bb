/*
 * Turns schema items into SQL text. A maker keeps generator classes, filled by AddGenerators.
 * GenerateSQL gives each class that supports an item its own generator, attaches it to the item's
 * root while it writes create and index statements into one shared TzelSQLBuffer, and detaches it
 * afterwards. Classing generators write the items of their classing, optionally through a child
 * buffer whose references get expanded; the Guids generator writes catalogue insert rows, and the
 * flat table generator writes create table, key and index statements. SQLMakers() is a
 * process-wide registry that finds maker classes by GUID.
 */
#include "schema/zelSQLClasses_makers.h"

#include <utility>

#include "platform/Format.h"
#include "platform/Scope.h"

namespace vantrel {

namespace {

// The replication objects, made only when a database takes part in replication.
bool IsReplicationName(StringView name) {
  // Compared without regard to case. CanGenerate drops only these three names, and only in mode
  // dmNone.
  return SameText(name, u"Syncs") || SameText(name, u"SyncLogs") || SameText(name, u"viewSyncLogs");
}

// Substrings searched for in an upper-cased data type, with the kind they give, which is a 1-based
// index into kKindNames.
struct TKindRow {
  std::initializer_list<const char16_t*> Contains;
  int32_t Kind;
};

// Tested in order on the upper-cased type; the first row with a match decides (kind 1 without).
const TKindRow kKindRows[] = {
    {{u"[]"}, 1},
    {{u"INTEGER", u"SMALLINT", u"SMALL_ID"}, 4},
    {{u"AUTOINC", u"DYNAMICINC"}, 4},
    {{u"BIGINT", u"BIG_ID"}, 5},
    {{u"COLOR"}, 4},
    {{u"FLOAT", u"DOUBLE", u"EXCHANGE"}, 10},
    {{u"RATE", u"EXTENDED"}, 10},
    {{u"NUMERIC"}, 6},
    {{u"AMOUNT", u"CURRENCY"}, 6},
    {{u"DATE", u"TIMESTAMP"}, 8},
    {{u"TIME"}, 9},
    {{u"BOOLEAN"}, 7},
    {{u"MEMO", u"NOTE", u"BLOB"}, 3},
    {{u"GUIDSTRING", u"CODE", u"DOC", u"NAME"}, 2},
};

struct TKindNames {
  const char16_t* TypeName;
  const char16_t* Accessor;
};

// Kinds 1..10.
const TKindNames kKindNames[] = {
    {u"string", u"AsString"},   {u"string", u"AsString"},      {u"string", u"AsString"},
    {u"Integer", u"AsInteger"}, {u"Int64", u"AsInt64"},        {u"Currency", u"AsCurrency"},
    {u"Boolean", u"AsBoolean"}, {u"TDateTime", u"AsDateTime"}, {u"TTime", u"AsTime"},
    {u"Double", u"AsDouble"},
};

// Kinds are 1-based, so kind 4 reads kKindNames[3], which is Integer and AsInteger. Anything
// outside 1..10 raises; every kind DataTypeKind returns lies in range.
const TKindNames& KindNames(int32_t kind) {
  if (kind < 1 || kind > 10) throw EzelException(msg::SDataTypeNotSupported);
  return kKindNames[kind - 1];
}

// A quoted value of a catalogue row; "null" for an empty text.
String RowValue(StringView value) { return value.empty() ? String(u"null") : SQLLiteral(value); }

}  // namespace

// ---- TzelSQLItem names ----------------------------------------------------------------------------

String TzelSQLItem::DBName() {
  // When SQLGenerator() gives null, the raw name is returned; otherwise that generator's DBName
  // converts it.
  TCustomSQLGenerator* generator = SQLGenerator();
  return generator ? generator->DBName(Info.Name) : Info.Name;
}

String TzelSQLItem::DBDisplayName() {
  TCustomSQLGenerator* generator = SQLGenerator();
  return generator ? generator->DBName(DisplayName()) : DisplayName();
}

// ---- TSQLGenClasses -------------------------------------------------------------------------------

int32_t TSQLGenClasses::Add(TSQLGeneratorClass generatorClass) {
  // A null class adds nothing and gives -1. Duplicates are accepted here, unlike in
  // TSQLMakers::Add.
  if (!generatorClass) return -1;
  FItems.push_back(generatorClass);
  return Count() - 1;
}

void TSQLGenClasses::Add(std::initializer_list<TSQLGeneratorClass> generatorClasses) {
  for (TSQLGeneratorClass generatorClass : generatorClasses) Add(generatorClass);
}

// ---- TCustomSQLMaker ------------------------------------------------------------------------------

void TCustomSQLMaker::AfterConstruction() {
  // FGenClasses must exist before AddGenerators fills it through GenClasses(). The virtual
  // GetSQLEngine fills the engine into a local, which is then moved in.
  TObject::AfterConstruction();
  FGenClasses = New<TSQLGenClasses>();
  AddGenerators();
  FOptions = TSQLMakerOptions();
  TSQLEngine engine;
  GetSQLEngine(engine);
  FSQLEngine = std::move(engine);
}

void TCustomSQLMaker::BeforeDestruction() noexcept {
  FGenClasses.reset();
  TObject::BeforeDestruction();
}

void TCustomSQLMaker::GetSQLEngine(TSQLEngine& engine) { engine.Name = u"Plan"; }

// Because matching is by substring, row order decides the result. "timestamp" gives 8 from the
// DATE/TIMESTAMP row, which comes before the TIME row. "bigint" gives 5, "integer[]" gives 1
// through the "[]" row, and "varchar(50)" matches no row and gives 1.
int32_t TCustomSQLMaker::DataTypeKind(StringView dataType) {
  const String upper = UpperCase(dataType);
  for (const TKindRow& row : kKindRows) {
    for (const char16_t* part : row.Contains) {
      if (upper.find(part) != String::npos) return row.Kind;
    }
  }
  return 1;
}

String TCustomSQLMaker::KindTypeName(int32_t kind) { return KindNames(kind).TypeName; }

String TCustomSQLMaker::KindAccessorName(int32_t kind) { return KindNames(kind).Accessor; }

// Every class that supports the item, in list order, gets its own generator, and all of them write
// into the same buffer. While a generator runs, a TzelSQLRootItem root points at it. The guard
// detaches it even on an exception, and the generator is destroyed at the end of each pass.
void TCustomSQLMaker::GenerateSQL(TzelSQLItem* item, const TSQLMakerOptions& options, TzelSQLBuffer& buffer) {
  if (!item) return;
  for (TSQLGeneratorClass generatorClass : *FGenClasses) {
    if (!generatorClass->SupportItem(item)) continue;
    Owned<TCustomSQLGenerator> generator = generatorClass->Create(this);
    auto* root = dynamic_cast<TzelSQLRootItem*>(item->Root());
    if (root) root->SetSQLGenerator(generator.get());
    auto detach = OnScopeExit([root]() noexcept {
      if (root) root->SetSQLGenerator(nullptr);
    });
    generator->GenerateSQL(item, buffer, options);
  }
}

Owned<TzelSQLBuffer> TCustomSQLMaker::GenerateSQL(TzelSQLItem* item, const TSQLMakerOptions& options) {
  Owned<TzelSQLBuffer> buffer = New<TzelSQLBuffer>();
  buffer->SetSeparator(options.Separator);
  GenerateSQL(item, options, *buffer);  // on an error the buffer goes with the unwinding
  return buffer;
}

Owned<TCustomSQLMaker> CreateSQLMaker(TCustomSQLMakerClass makerClass, TzelSQLItem* item,
                                      const TSQLMakerOptions& options) {
  Owned<TCustomSQLMaker> maker = makerClass->Create();
  maker->SetItem(item);
  maker->SetOptions(options);
  return maker;
}

// ---- TSQLMakers -----------------------------------------------------------------------------------

int32_t TSQLMakers::Add(TCustomSQLMakerClass makerClass) {
  // Null and an already listed class both give -1, so each maker class is registered at most once.
  if (!makerClass) return -1;
  for (TCustomSQLMakerClass listed : FItems)
    if (listed == makerClass) return -1;
  FItems.push_back(makerClass);
  return Count() - 1;
}

TCustomSQLMakerClass TSQLMakers::FindClass(StringView guid) const {
  for (TCustomSQLMakerClass makerClass : FItems)
    if (SameText(makerClass->Guid(), guid)) return makerClass;
  return nullptr;
}

Owned<TzelSQLBuffer> TSQLMakers::MakeSQL(TzelSQLItem* item, const TSQLMakerOptions& options,
                                         TCustomSQLMakerClass makerClass) {
  // An unknown GUID arrives here as null from FindClass and yields null without creating a maker.
  if (!makerClass) return nullptr;
  Owned<TCustomSQLMaker> maker = CreateSQLMaker(makerClass, item, options);
  return maker->GenerateSQL(item, options);
}

Owned<TzelSQLBuffer> TSQLMakers::MakeSQL(TzelSQLItem* item, const TSQLMakerOptions& options,
                                         StringView guid) {
  return MakeSQL(item, options, FindClass(guid));
}

TSQLMakers& SQLMakers() {
  // Created on the first call with TFlatSQLMaker as its only maker class, and never freed.
  static TSQLMakers* makers = [] {
    auto* created = new TSQLMakers();  // process-wide, lives until exit
    created->Add(SQLMakerClassOf<TFlatSQLMaker>());
    return created;
  }();
  return *makers;
}

// ---- TCustomSQLGenerator --------------------------------------------------------------------------

void TCustomSQLGenerator::GenerateSQL(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                      const TSQLMakerOptions& options) {
  // smfOnlyIndexes wins when both flags are set. With neither flag, create statements come before
  // indexes.
  if (!CanGenerate(item, options)) return;
  if (options.Flags.Contains(smfOnlyIndexes)) {
    GenerateIndexes(item, buffer, options);
  } else if (options.Flags.Contains(smfNoIndexes)) {
    GenerateCreate(item, buffer, options);
  } else {
    GenerateCreate(item, buffer, options);
    GenerateIndexes(item, buffer, options);
  }
}

// AcceptItem is checked first. The replication names are then dropped only when the mode is
// dmNone.
bool TCustomSQLGenerator::CanGenerate(TzelSQLItem* item, const TSQLMakerOptions& options) {
  if (!AcceptItem(item, options)) return false;
  if (options.Mode != dmNone) return true;
  return !IsReplicationName(item->Name());
}

String TCustomSQLGenerator::DBName(StringView name) const {
  // A lone "*" is kept unchanged; every other name needs FSQLMaker to be set.
  if (name == u"*") return String(name);
  return FSQLMaker->SQLEngine().StrictDBName(name);
}

// Splits on commas, trims and converts each part, and rejoins the parts with ", ". Example: " a
// ,b" gives DBName("a") + ", " + DBName("b"). An empty input yields DBName of the empty string.
String TCustomSQLGenerator::DBNames(StringView names) const {
  String result;
  size_t pos = 0;
  for (;;) {
    const size_t comma = names.find(u',', pos);
    const String name = Trim(names.substr(pos, comma == StringView::npos ? StringView::npos : comma - pos));
    if (!result.empty()) result += u", ";
    result += DBName(name);
    if (comma == StringView::npos) break;
    pos = comma + 1;
  }
  return result;
}

String TCustomSQLGenerator::ItemSupportName() const {
  return FClassType ? FClassType->SupportName() : String();
}

// ---- TCustomClassingGenerator ---------------------------------------------------------------------

String TCustomClassingGenerator::ItemScript(TzelSQLItem* item) {
  String text;
  const TStringList& lines = item->Script();
  for (int32_t i = 0; i < lines.Count(); ++i) text += lines[i] + u"\r\n";
  return text;
}

// With a Model parameter, the text comes from the item that root->FindItem returns for that model,
// or is empty if there is none. It is then edited by Replaces, a ";"-separated list of "from,to"
// pairs. Example: "T1,Orders;x," turns T1 into Orders and ignores "x," because its target is
// empty. An entry without a comma is also ignored.
String TCustomClassingGenerator::ScriptText(TzelSQLItem* item) {
  const String model = item->GetParam(u"Model");
  if (model.empty()) return ItemScript(item);
  TzelSQLItem* root = item->Root() ? item->Root() : item;
  TzelSQLItem* source = root->FindItem(u"Model", model);
  String text = source ? ItemScript(source) : String();
  const String replaces = item->GetParam(u"Replaces");
  size_t pos = 0;
  // The <= visits an empty entry after a trailing ";" or for an empty Replaces, and that entry
  // changes nothing. pos = end + 1 then passes the size and ends the loop.
  while (pos <= replaces.size()) {
    size_t end = replaces.find(u';', pos);
    if (end == String::npos) end = replaces.size();
    const StringView entry = StringView(replaces).substr(pos, end - pos);
    const size_t comma = entry.find(u',');
    if (comma != StringView::npos) {
      const String from(entry.substr(0, comma));
      const String to(entry.substr(comma + 1));
      // Each pair works on the text as already changed by the pairs before it.
      if (!from.empty() && !to.empty()) text = StringReplace(text, from, to);
    }
    pos = end + 1;
  }
  return text;
}

// Each item of this generator's classing is written straight to buffer. When UseVariables allows,
// it is written instead into a child buffer with its "var" parameters loaded, expanded for that
// item with this generator, and appended, so references resolve per item.
void TCustomClassingGenerator::WriteItems(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                          const TSQLMakerOptions& options, TStep step) {
  const Owned<TzelSQLList> list = item->EnumClassing(ItemSupportName());
  for (TzelSQLItem* listed : *list) {
    if (!CanGenerate(listed, options)) continue;
    if (!UseVariables(listed, buffer, options)) {
      (this->*step)(listed, buffer, options);
      continue;
    }
    Scoped<TzelSQLBuffer> expanded;
    expanded.SetSeparator(buffer.Separator());
    expanded.LoadVariables(listed);
    (this->*step)(listed, expanded, options);
    expanded.ExpandVariables(listed, this);
    buffer.Write(expanded.AsString());
  }
}

void TCustomClassingGenerator::GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                              const TSQLMakerOptions& options) {
  WriteItems(item, buffer, options, &TCustomClassingGenerator::DoGenerateCreate);
}

void TCustomClassingGenerator::GenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                               const TSQLMakerOptions& options) {
  WriteItems(item, buffer, options, &TCustomClassingGenerator::DoGenerateIndexes);
}

// ---- TCustomTableGenerator ------------------------------------------------------------------------

void TCustomTableGenerator::DoGenerateIndexes(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                              const TSQLMakerOptions& options) {
  // Only the item named exactly SyncLogs gets the table extras, after its normal indexes.
  TCustomClassingGenerator::DoGenerateIndexes(item, buffer, options);
  if (item->Name() == u"SyncLogs") DoGenerateTableExtras(item, buffer, options);
}

// ---- TCustomGuidsGenerator ------------------------------------------------------------------------

bool TCustomGuidsGenerator::DoSupportItem(TzelSQLItem* item) {
  // Only a root item is supported, so catalogue rows are made from a whole schema.
  return dynamic_cast<TzelSQLRootItem*>(item) != nullptr;
}

void TCustomGuidsGenerator::GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                           const TSQLMakerOptions& options) {
  // Items of the three classings are written unless CanGenerate rejects them or NoGuids is set, as
  // it is on the built-in Guids table.
  const Owned<TzelSQLList> list = item->EnumClassing({u"Database", u"Table", u"Field"});
  for (TzelSQLItem* listed : *list) {
    if (!CanGenerate(listed, options) || listed->AsBoolean(u"NoGuids")) continue;
    DoGenerateGuids(listed, buffer, options);
  }
}

// Twelve columns take twelve values: 0 into GudInteger, then the version, classing into
// GudClassGuid, name, guid, and the parent and owner GUIDs. After those come null for GudUpgrade,
// data type into GudString, title, caption, and null for GudOptions. Empty texts become null
// through RowValue.
String TCustomGuidsGenerator::Row(uint32_t version, StringView classing, StringView name, StringView guid,
                                  StringView parentGuid, StringView ownerGuid, StringView dataType,
                                  StringView title, StringView caption) {
  String values = u"0, " + UIntToStr(version);
  for (const StringView value :
       {classing, name, guid, parentGuid, ownerGuid, StringView(), dataType, title, caption, StringView()})
    values += u", " + RowValue(value);
  return Format(u"insert into %s (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s) values (%s);\r\n",
                {DBName(u"Guids"), DBName(u"GudInteger"), DBName(u"GudVersion"), DBName(u"GudClassGuid"),
                 DBName(u"GudName"), DBName(u"GudGuid"), DBName(u"GudParentGuid"), DBName(u"GudOwnerGuid"),
                 DBName(u"GudUpgrade"), DBName(u"GudString"), DBName(u"GudTitle"), DBName(u"GudCaption"),
                 DBName(u"GudOptions"), values});
}

String TCustomGuidsGenerator::GuidsRow(TzelSQLItem* item) {
  return Row(item->Version(), item->Classing(), item->DisplayName(), item->Guid(), item->ParentGuid(),
             item->OwnerGuid(), item->GetParam(u"DataType"), item->GetParam(u"Title"),
             item->GetParam(u"Caption"));
}

// Outside dmNone, a synced item also gets Field rows for its two sync columns, named prefix +
// "SyncID" and prefix + "SyncMaster". Their GUIDs are "01_" and "02_" put before the item's GUID,
// and the item is their parent. Example: prefix "Ord" gives OrdSyncID.
void TCustomGuidsGenerator::DoGenerateGuids(TzelSQLItem* item, TzelSQLBuffer& buffer,
                                            const TSQLMakerOptions& options) {
  buffer.Write(GuidsRow(item));
  buffer.WriteSeparate();
  if (options.Mode == dmNone || !item->IsSynced()) return;
  const String prefix = item->SyncPrefix();
  for (const auto& [name, mark] :
       {std::pair<StringView, StringView>{u"SyncID", u"01_"}, {u"SyncMaster", u"02_"}}) {
    buffer.Write(Row(0, u"Field", prefix + String(name), String(mark) + item->Guid(), item->Guid(),
                     item->OwnerGuid(), u"bigint", name, name));
    buffer.WriteSeparate();
  }
}

// ---- TFlatTableGenerator --------------------------------------------------------------------------

void TFlatTableGenerator::WriteForeignKey(TzelSQLBuffer& buffer, StringView table, StringView name,
                                          StringView fields, StringView foreignTable,
                                          StringView foreignFields, TzelSQLItem* actions) {
  // Builds one statement from several writes after a separator. table and fields are used as
  // given, so callers pass converted names, while name, foreignTable and foreignFields are
  // converted here. UpdateAction and DeleteAction come from actions.
  buffer.WriteSeparate();
  buffer.Write(
      Format(u"alter table %s add constraint %s foreign key (%s) references %s(%s)",
             {String(table), DBName(name), String(fields), DBName(foreignTable), DBNames(foreignFields)}));
  const String update = actions->GetParam(u"UpdateAction");
  if (!update.empty()) buffer.Write(Format(u" on update %s", {update}));
  const String remove = actions->GetParam(u"DeleteAction");
  if (!remove.empty()) buffer.Write(Format(u" on delete %s", {remove}));
  buffer.Writeln();
}

// For each table, writes the create statement, then the primary key, the table-level foreign key,
// the field foreign keys and the indexes, each after a separator, and a closing separator. The
// options are not used.
void TFlatTableGenerator::GenerateCreate(TzelSQLItem* item, TzelSQLBuffer& buffer, const TSQLMakerOptions&) {
  const Owned<TzelSQLList> tables = item->EnumClassing(u"Table");
  for (TzelSQLItem* table : *tables) {
    const String name = table->DBDisplayName();
    const Owned<TzelSQLList> fields = New<TzelSQLList>();
    TzelSQLItem::EnumClassing(*fields, table, u"Field");

    buffer.Writeln(Format(u"create table %s", {name}));
    buffer.Writeln(u"(");
    String primary;
    for (int32_t i = 0; i < fields->Count(); ++i) {
      TzelSQLItem* field = (*fields)[i];
      String line = Format(u" %s %s", {field->DBDisplayName(), field->GetParam(u"DataType")});
      // A default is written only for a NotNull field whose Default parameter exists.
      if (field->AsBoolean(u"NotNull")) {
        if (field->IsExist(u"Default")) line += u" default " + field->GetParam(u"Default");
        line += u" not null ";
      }
      if (i < fields->Count() - 1) line += u",";
      buffer.Writeln(line);
      // Primary fields are joined in field order, so System gets a key over SysSection,SysIdent
      // after conversion.
      if (field->AsBoolean(u"Primary")) {
        if (!primary.empty()) primary += u",";
        primary += field->DBDisplayName();
      }
    }
    buffer.Writeln(u")");
    buffer.WriteSeparate();
    if (!primary.empty())
      buffer.Writeln(Format(u"alter table %s add constraint %s primary key (%s)",
                            {name, DBName(u"pk" + table->DisplayName()), primary}));
    const String foreignTable = table->GetParam(u"ForeignTable");
    const String foreignFields = table->GetParam(u"ForeignFields");
    const String foreignTableFields = table->GetParam(u"ForeignTableFields");
    // All three parameters are needed. ForeignFields are this table's columns, and
    // ForeignTableFields are the referenced ones.
    if (!foreignTable.empty() && !foreignFields.empty() && !foreignTableFields.empty())
      WriteForeignKey(buffer, name, u"fk" + table->DisplayName(), DBNames(foreignFields), foreignTable,
                      foreignTableFields, table);
    for (TzelSQLItem* field : *fields) {
      const String fieldTable = field->GetParam(u"ForeignTable");
      const String fieldForeign = field->GetParam(u"ForeignField");
      if (fieldTable.empty() || fieldForeign.empty()) continue;
      WriteForeignKey(buffer, name, u"fk" + field->DisplayName(), field->DBDisplayName(), fieldTable,
                      fieldForeign, field);
    }
    // Each Indexed field gets its own single-column index, named "Idx" plus its display name.
    for (TzelSQLItem* field : *fields) {
      if (!field->AsBoolean(u"Indexed")) continue;
      buffer.WriteSeparate();
      String kind = u"create ";
      if (field->AsBoolean(u"UniqueIndex")) kind += u" unique ";
      kind += field->AsBoolean(u"Descending") ? u" descending " : u" ascending ";
      buffer.Writeln(Format(u"%s index %s on %s (%s)",
                            {kind, DBName(u"Idx" + field->DisplayName()), name, field->DBDisplayName()}));
    }
    buffer.WriteSeparate();
  }
}

// ---- TFlatSQLMaker --------------------------------------------------------------------------------

void TFlatSQLMaker::AddGenerators() { GenClasses().Add(SQLGeneratorClassOf<TFlatTableGenerator>()); }

TCustomSQLGenerator::~TCustomSQLGenerator() = default;

}  // namespace vantrel
