/*
 * Models a database schema as a tree of named nodes and turns it into SQL text through generator
 * classes looked up per node class. The root, TqucORM, keeps an ordered registry of
 * node-class-to-generator pairs, and each SQL node takes its generator class from that registry
 * when it is created. GenerateSQL runs Check over the whole tree first, which resolves reference
 * names into links and counts keys. It then creates a fresh generator for each node it writes.
 * Generators emit their text through a TCallbackObject; TSQLCallbackObject buffers the pieces into
 * lines of a TStrings and writes a "^" line after each statement.
 */
#include "database/qucORM.h"

#include "database/zelSQL.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// Puts the separator only between items, so an empty vector gives an empty string and {"A","B"}
// with ", " gives "A, B".
String JoinNames(const std::vector<String>& names, const String& separator) {
  String out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += separator;
    out += names[i];
  }
  return out;
}

}  // namespace

// ---- callbacks ----------------------------------------------------------------------------------------

TCallbackObject::~TCallbackObject() = default;

void TCallbackObject::AfterConstruction() {
  TObject::AfterConstruction();
  // The params list is made here rather than in the constructor, so Params() only works on an
  // object that was built through New.
  FParams = New<TStringList>();
}

void TCallbackObject::Add(int32_t level, const String& s, TCallbackObjectOptions options) {
  // A negative level counts as 0; level 2 puts 8 blanks in front of the text.
  Add(String(static_cast<size_t>(level > 0 ? level : 0) * 4, u' ') + s, options);
}

TSQLCallbackObject::~TSQLCallbackObject() = default;

void TSQLCallbackObject::BeforeDestruction() noexcept {
  // A piece added without an end option stays in Buffer. It is flushed here as a last line so the
  // final text is not lost when the object is freed.
  if (!Buffer.empty()) {
    try {
      // The call is wrapped because BeforeDestruction is noexcept and the target list may throw.
      Add(String(), {cboEndLine});
    } catch (...) {
      // the list refused the line; nothing else to do while freeing
    }
  }
  TCallbackObject::BeforeDestruction();
}

void TSQLCallbackObject::Add(const String& s, TCallbackObjectOptions options) {
  // Pieces build up in one line: Add("create table T", {}) and then Add("(", {cboEndLine}) give
  // the single line "create table T(".
  Buffer += s;
  if (options.Contains(cboEndLine) || options.Contains(cboEndChunk)) {
    if (!Buffer.empty()) SQL->Add(Buffer);
    Buffer.clear();
  }
  // "^" is written only after at least one line exists, so a chunk end before any text adds no
  // separator.
  if (options.Contains(cboEndChunk) && SQL->Count() > 0) SQL->Add(u"^");
}

// ---- nodes --------------------------------------------------------------------------------------------

TormObject::TormObject(TormObject* parent, const String& name)
    : TquObjectList<TormObject>(true),
      FName(name),
      FParent(parent),
      FRoot(parent ? parent->Root() : nullptr) {}

TormObject::~TormObject() = default;

void TormObject::Check() {
  // The base Check only walks the children; subclasses do their own work before or after calling
  // it.
  for (TormObject* child : *this) child->Check();
}

TormObject* TormObject::Find(const String& name) const {
  for (TormObject* child : *this)
    if (SameText(child->Name(), name)) return child;
  return nullptr;
}

TListIndex TormObject::IndexOfName(const String& name) const {
  // An empty name answers -1 at once, even though nameless children such as TFields exist.
  if (name.empty()) return -1;
  TormObject* found = Find(name);
  return found ? IndexOf(found) : -1;
}

TormObject* TormObject::FindObject(TormClass objectClass, const String& name, bool raise) const {
  // Direct children are tested first, and only then does the search go depth first into each
  // child. The nested calls never raise, so only the outermost call reports a miss, naming this
  // node.
  for (TormObject* child : *this)
    if (objectClass->IsInstance(child) && SameText(child->Name(), name)) return child;
  for (TormObject* child : *this)
    if (TormObject* found = child->FindObject(objectClass, name, false)) return found;
  if (raise) throw Exception(Format(msg::SormNotExists, {String(objectClass->Name), name, FName}));
  return nullptr;
}

TormSQLObject::~TormSQLObject() = default;

void TormSQLObject::Created() {
  TormObject::Created();
  // Without a root the generator class is null; for a table this makes SetGeneratorClass throw.
  SetGeneratorClass(FRoot ? FRoot->FindGenerator(this) : nullptr);
}

String TormSQLObject::QuotedSQLName() const {
  // Example with quote `"` and name a"b: the result is "a""b", wrapped in quotes.
  const String& quote = FRoot ? FRoot->QuoteChar() : String();
  if (quote.empty()) return SQLName();
  // A quote character inside the name is doubled, so the name stays one identifier.
  return quote + StringReplace(SQLName(), quote, quote + quote) + quote;
}

void TormSQLObject::GenerateSQL(TCallbackObject& sql, int32_t level) {
  if (!FGeneratorClass) return;
  // A new generator is created for every call and freed when the call ends, so generators keep no
  // state between nodes.
  Owned<TormGenerator> generator = FGeneratorClass->Create();
  generator->GenerateSQL(this, sql, level);
}

// ---- the root -----------------------------------------------------------------------------------------

TqucORM::TqucORM(const String& name) : TormObject(nullptr, name) { FRoot = this; }
TqucORM::~TqucORM() = default;

void TqucORM::BeforeDestruction() noexcept {
  // The registry is emptied before the base class frees the tree.
  FObjectClasses.clear();
  TormObject::BeforeDestruction();
}

void TqucORM::RegisterGenerator(TormClass objectClass, TormGeneratorClass generatorClass) {
  // Registrations are kept in order and never deduplicated. Lookups return the first match, so a
  // registration for a base class placed earlier hides a later one for a derived class.
  FObjectClasses.push_back({objectClass, generatorClass});
}

TormGeneratorClass TqucORM::FindGenerator(const TormObject* object) const {
  // Matching uses IsInstance, so a registration for TormSQLObject also matches every table, field
  // and database.
  for (const TRegObject& reg : FObjectClasses)
    if (reg.ObjectClass->IsInstance(object)) return reg.GeneratorClass;
  // The fallback TormGenerator writes no text of its own but passes through to the children. It is
  // not a table generator, so a table that gets it fails in SetGeneratorClass.
  return ormGeneratorClassOf<TormGenerator>();
}

TormGeneratorClass TqucORM::FindGenerator(TormClass objectClass) const {
  for (const TRegObject& reg : FObjectClasses)
    for (TormClass c = objectClass; c; c = c->Parent)
      if (c == reg.ObjectClass) return reg.GeneratorClass;
  return ormGeneratorClassOf<TormGenerator>();
}

TormClass TqucORM::FindDerived(TormClass objectClass) const {
  for (const TRegObject& reg : FObjectClasses)
    if (reg.ObjectClass->Parent == objectClass) return reg.ObjectClass;
  return nullptr;
}

TqucORM::TDatabase* TqucORM::AddDatabase(const String& name) { return Make<TDatabase>(this, name); }

TqucORM::TSchema* TqucORM::AddSchema(TDatabase* database, const String& name) {
  return Make<TSchema>(database, name);
}

TqucORM::TTable* TqucORM::AddTable(TSchema* schema, const String& name, const String& prefix) {
  // The TFields child is made right after the table. Its Created hook stores it in table->Fields,
  // which AddField relies on.
  TTable* table = Make<TTable>(schema, name, prefix);
  Make<TFields>(table);
  return table;
}

TqucORM::TField* TqucORM::AddField(TTable* table, const String& name, TormFieldType fieldType,
                                   TormFieldOptions options) {
  // The field's parent is the table's TFields node, not the table itself.
  return Make<TField>(table->Fields, name, fieldType, options);
}

TqucORM::TInsertData* TqucORM::AddInsertData(TDatabase* database, const String& tableName) {
  return Make<TInsertData>(database, tableName);
}

bool TqucORM::GenerateSQL(TStrings& sql) {
  // The callback is freed when this call returns, which flushes any pending buffered line into
  // sql.
  Owned<TSQLCallbackObject> callback = New<TSQLCallbackObject>(&sql);
  return GenerateSQL(*callback);
}

bool TqucORM::GenerateSQL(TCallbackObject& callback) {
  // Check runs before any text is written, so an unresolved reference throws while sql is still
  // untouched.
  Check();
  for (TormObject* child : *this) {
    auto* database = dynamic_cast<TormSQLObject*>(child);
    // Only direct children that are SQL objects and have a generator are written; each starts at
    // level 0.
    if (database && database->GeneratorClass()) database->GenerateSQL(callback, 0);
  }
  return true;
}

// ---- model classes --------------------------------------------------------------------------------------

TqucORM::TDatabase::~TDatabase() = default;
TqucORM::TSchema::~TSchema() = default;
TqucORM::TTable::~TTable() = default;
TqucORM::TFields::~TFields() = default;
TqucORM::TVirtualFields::~TVirtualFields() = default;
TqucORM::TIndexes::~TIndexes() = default;
TqucORM::TReferences::~TReferences() = default;
TqucORM::TField::~TField() = default;
TqucORM::TFieldValue::~TFieldValue() = default;
TqucORM::TInsertData::~TInsertData() = default;

void TqucORM::TTable::SetGeneratorClass(TormGeneratorClass value) {
  // Rejects null too, so a table can only be made once a table generator is registered for its
  // class or an ancestor.
  if (!value || !value->IsTableGenerator) throw Exception(msg::SormGeneratorNotTable);
  TormSQLObject::SetGeneratorClass(value);
}

String TqucORM::TTable::SelectSQL(TFieldFilter filter, const std::vector<String>& keys,
                                  const std::vector<String>& extraFields) {
  if (!FGeneratorClass) return String();
  Owned<TormGenerator> generator = FGeneratorClass->Create();
  // The cast holds because SetGeneratorClass accepts only table generator classes for tables.
  return static_cast<TormTableGenerator&>(*generator).SelectText(this, filter, keys, extraFields);
}

String TqucORM::TTable::SaveSQL(bool updating, bool returning, TFieldFilter filter,
                                const std::vector<String>& keys) {
  if (!FGeneratorClass) return String();
  Owned<TormGenerator> generator = FGeneratorClass->Create();
  return static_cast<TormTableGenerator&>(*generator).SaveText(this, filter, updating, returning, keys);
}

void TqucORM::TTable::GenAliases(TStringList& strings) const {
  if (!Fields) return;
  for (TormObject* child : *Fields) {
    // Every child of Fields is treated as a TField here, without a type check.
    auto* field = static_cast<TField*>(child);
    strings.Add(field->SQLName() + u"=" + field->Title());
  }
}

void TqucORM::TFields::Created() {
  TormSQLObject::Created();
  auto* table = dynamic_cast<TTable*>(FParent);
  if (!table) return;
  // The exact class decides which slot is filled, so a TVirtualFields does not overwrite
  // table->Fields.
  if (dynamic_cast<TVirtualFields*>(this))
    table->VirtualFields = this;
  else
    table->Fields = this;
}

TqucORM::TField* TqucORM::TFields::Field(TListIndex index) const {
  return static_cast<TField*>(GetItem(index));
}

void TqucORM::TFields::Check() {
  // The children are checked first so their references are resolved before the foreign-key count
  // reads ReferenceInfo.Table. The counts are reset on every Check, so repeated checks do not add
  // up.
  TormSQLObject::Check();
  FPrimaryKeys = 0;
  FForignKeys = 0;
  for (TormObject* child : *this) {
    auto* field = dynamic_cast<TField*>(child);
    if (!field) continue;
    if (field->Primary()) ++FPrimaryKeys;
    if (field->ReferenceInfo.Table) ++FForignKeys;
  }
}

void TqucORM::TIndexes::Created() {
  TormSQLObject::Created();
  if (auto* table = dynamic_cast<TTable*>(FParent)) table->Indexes = this;
}

void TqucORM::TReferences::Created() {
  TormSQLObject::Created();
  if (auto* table = dynamic_cast<TTable*>(FParent)) table->References = this;
}

TqucORM::TField::TField(TormObject* fields, const String& name, TormFieldType fieldType,
                        TormFieldOptions options)
    : TormSQLObject(fields, name),
      FFieldType(fieldType),
      FFilter{ffSelect, ffView, ffData},
      FOptions(options),
      FTitle(name) {
  // Only string fields get a default size; every other type starts at 0.
  if (fieldType == ftString) FFieldSize = 60;
}

TqucORM::TTable* TqucORM::TField::Table() const {
  // A field sits under TFields, which sits under the table, so the table is the grandparent.
  return FParent ? dynamic_cast<TTable*>(FParent->Parent()) : nullptr;
}

String TqucORM::TField::SQLName() const {
  TTable* table = Table();
  // UsePrefexes is on by default. Example: prefix "CUS_" and name "ID" give "CUS_ID".
  return table && FRoot && FRoot->UsePrefexes() ? table->Prefix + FName : FName;
}

String TqucORM::TField::FullPathName() const {
  TTable* table = Table();
  // Joined with no separator: table "Orders" and field "ID" give "OrdersID".
  return (table ? table->Name() : String()) + FName;
}

void TqucORM::TField::ReferenceTo(const String& tableName, const String& fieldName,
                                  TormReferenceOption updateOption, TormReferenceOption deleteOption) {
  // Only names are stored here; Check turns them into links, so the target table may be added
  // later.
  ReferenceInfoStr = {tableName, fieldName, updateOption, deleteOption};
}

void TqucORM::TField::ReferenceTo(const String& tableName, const String& fieldName,
                                  TormReferenceType option) {
  // Both types cascade on update; they differ only in the delete action.
  if (option == rfRestrict)
    ReferenceTo(tableName, fieldName, rfoCascade, rfoRestrict);
  else
    ReferenceTo(tableName, fieldName, rfoCascade, rfoCascade);
}

void TqucORM::TField::SetOption(TormFieldOption option, bool value) {
  if (value)
    FOptions.Include(option);
  else
    FOptions.Exclude(option);
}

void TqucORM::TField::Check() {
  if (!ReferenceInfoStr.Table.empty()) {
    // The search starts at the root and raises, so a missing table stops Check with an exception.
    TTable* table = FRoot->FindObject<TTable>(ReferenceInfoStr.Table, true);
    ReferenceInfo.Table = table;
    if (!ReferenceInfoStr.Field.empty()) {
      ReferenceInfo.Field = table->FindObject<TField>(ReferenceInfoStr.Field, true);
    } else {
      // Without a field name the reference goes to the table's one primary-key field.
      TField* primary = nullptr;
      int32_t count = 0;
      // The primary-key count is taken here instead of from FPrimaryKeys, which may not have been
      // computed yet for the target table.
      if (table->Fields)
        for (TormObject* child : *table->Fields)
          if (auto* field = dynamic_cast<TField*>(child); field && field->Primary()) {
            primary = field;
            ++count;
          }
      TTable* own = Table();
      // Exactly one key is required. For example, a table with a two-field primary key gives count
      // 2 and raises with this field's table and name.
      if (count != 1)
        throw Exception(Format(msg::SormReferenceFieldMissing, {own ? own->Name() : String(), FName}));
      ReferenceInfo.Field = primary;
    }
    ReferenceInfo.UpdateOption = ReferenceInfoStr.UpdateOption;
    ReferenceInfo.DeleteOption = ReferenceInfoStr.DeleteOption;
  }
  TormSQLObject::Check();
}

void TqucORM::TInsertData::Check() {
  TormSQLObject::Check();
  // The table is looked up by the node's own name only once; a table already set is kept.
  if (!FTable) FTable = FRoot->FindObject<TTable>(FName, true);
}

TqucORM::TFieldValue* TqucORM::TInsertData::AddValue(const String& fieldName, const Variant& fieldValue) {
  TFieldValue* value = Make<TFieldValue>(this, fieldName);
  value->Value = fieldValue;
  return value;
}

// ---- generators ---------------------------------------------------------------------------------------

TormGenerator::~TormGenerator() = default;
TormTableGenerator::~TormTableGenerator() = default;

String TormGenerator::FormatValue(const Variant& value) {
  // Only Booleans, texts and values that convert to a non-zero 64-bit integer give "True"; a value
  // that fails TryAsInt64 gives "False".
  if (VarKindOf(value) == vkBoolean) return value.AsBoolean() ? u"True" : u"False";
  if (VarIsStr(value)) return value.AsString();
  int64_t number = 0;
  return value.TryAsInt64(number) && number != 0 ? u"True" : u"False";
}

void TormGenerator::GenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) {
  // A generator that writes its own text must also write the children itself; otherwise the
  // children are written at the same level, not one deeper.
  if (DoGenerateSQL(object, sql, level)) return;
  for (TormObject* child : *object)
    if (auto* node = dynamic_cast<TormSQLObject*>(child)) node->GenerateSQL(sql, level);
}

TormTableGenerator::TFieldNames TormTableGenerator::IncludedFields(TqucORM::TTable* table,
                                                                   TFieldFilter filter) {
  TFieldNames names;
  if (!table->Fields) return names;
  for (TormObject* child : *table->Fields) {
    auto* field = dynamic_cast<TqucORM::TField*>(child);
    if (!field) continue;
    bool included = true;
    // A field needs every kind named in filter. Example: filter {ffSelect} excludes a field whose
    // Filter is {ffView, ffData}.
    for (TFieldFilterKind kind : filter)
      if (!field->Filter().Contains(kind)) included = false;
    if (included) names.push_back(field->SQLName());
  }
  return names;
}

String TormTableGenerator::SelectText(TqucORM::TTable* table, TFieldFilter filter, const TFieldNames& keys,
                                      const TFieldNames& extraFields) {
  // Extra fields come before the filtered fields in the column list.
  TFieldNames names = extraFields;
  for (String& name : IncludedFields(table, filter)) names.push_back(std::move(name));
  String text = u"select " + JoinNames(names, u", ") + u" from " + table->SQLName() + u" ";
  for (size_t i = 0; i < keys.size(); ++i)
    text += (i == 0 ? u" where " : u" and ") + keys[i] + u"=?" + keys[i];
  return text;
}

String TormTableGenerator::InsertText(TqucORM::TTable* table, TFieldFilter filter,
                                      const TFieldNames& extraFields) {
  TFieldNames names = extraFields;
  for (String& name : IncludedFields(table, filter)) names.push_back(std::move(name));
  TFieldNames values;
  // Each column is matched by a ?name parameter in the same order as the column list.
  for (const String& name : names) values.push_back(u"?" + name);
  return u"insert into " + table->SQLName() + u" (" + JoinNames(names, u", ") + u") \rvalues (" +
         JoinNames(values, u", ") + u")";
}

String TormTableGenerator::UpdateText(TqucORM::TTable* table, TFieldFilter filter, const TFieldNames& keys,
                                      const TFieldNames& extraFields) {
  TFieldNames names = extraFields;
  for (String& name : IncludedFields(table, filter)) names.push_back(std::move(name));
  TFieldNames sets;
  for (const String& name : names) sets.push_back(name + u"=?" + name);
  String text = u"update " + table->SQLName() + u" set \r" + JoinNames(sets, u", ");
  for (size_t i = 0; i < keys.size(); ++i)
    text += (i == 0 ? u"\rwhere " : u" and ") + keys[i] + u"=?" + keys[i];
  return text;
}

String TormTableGenerator::SaveText(TqucORM::TTable* table, TFieldFilter filter, bool updating,
                                    bool returning, const TFieldNames& keys) {
  // Save texts pass no extra fields. The keys feed the where clause for an update, and the
  // returning clause for an insert only when returning is set and keys are given.
  if (updating) return UpdateText(table, filter, keys, {});
  String text = InsertText(table, filter, {});
  if (returning && !keys.empty()) text += u"\rreturning " + JoinNames(keys, u", ");
  return text;
}

// ---- standard generators ------------------------------------------------------------------------------

TIndexGroup::~TIndexGroup() = default;
TIndexGroups::~TIndexGroups() = default;
TqucStdORM::~TqucStdORM() = default;
TqucStdORM::TTableStd::~TTableStd() = default;
TqucStdORM::TFieldsStd::~TFieldsStd() = default;
TqucStdORM::TFieldStd::~TFieldStd() = default;

bool TqucStdORM::TTableStd::DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) {
  auto* table = static_cast<TTable*>(object);
  TFields* fields = table->Fields;
  sql.Add(level, u"create table " + table->QuotedSQLName(), {});
  sql.Add(u"(", {cboEndLine});
  // Field generators can read the "Table" param while the body is written; it is deleted again
  // after the closing ")".
  sql.Params().SetValues(u"Table", table->SQLName());

  String keys;
  Owned<TIndexGroups> groups = New<TIndexGroups>();
  if (fields) {
    for (TormObject* child : *fields) {
      auto* field = dynamic_cast<TField*>(child);
      if (!field) continue;
      if (field->Primary()) keys += (keys.empty() ? u"" : u", ") + field->QuotedSQLName();
      // A field gets an index entry only when it has an IndexName, or when it is Indexed and not
      // Primary.
      if (field->IndexName().empty() && !(field->Indexed() && !field->Primary())) continue;
      const String name =
          field->IndexName().empty() ? u"IDX_" + table->Name() + u"_" + field->SQLName() : field->IndexName();
      TIndexGroup* group = groups->Find(name);
      if (!group) {
        Owned<TIndexGroup> made = New<TIndexGroup>();
        made->SetName(name);
        // Unique is taken from the first field that creates the group; later fields sharing the
        // name do not change it.
        made->Unique = field->Unique();
        group = made.get();
        groups->Add(std::move(made));
      }
      group->Fields += (group->Fields.empty() ? u"" : u" ,") + field->SQLName();
    }
    // The field definitions come one level deeper. The last one is left in the buffer, so the
    // lines below begin with a "," line end.
    fields->GenerateSQL(sql, level + 1);
  }
  // PrimaryKeys comes from TFields::Check, so this relies on Check having run first, as
  // TqucORM::GenerateSQL ensures.
  const int32_t primaryKeys = fields ? fields->PrimaryKeys() : 0;
  // With gnpAttribute the constraint line is still written when the key has more than one field.
  if ((GenerateOptions.PK == gnpInternal || (GenerateOptions.PK == gnpAttribute && primaryKeys > 1)) &&
      !keys.empty()) {
    sql.Add(u",", {cboEndLine});
    sql.Add(level + 1, GenPrimaryKey(table, keys), {});
  }
  if (GenerateOptions.FK == gnpInternal && fields) GenInternalForignKeys(fields, sql, level);
  if (GenerateOptions.Indexes == gnpInternal && groups->Count() > 0)
    GenInternalIndexes(table, *groups, sql, level);
  // Ends whatever line is pending before the closing ")", which is followed by a "^" statement
  // separator.
  sql.Add(String(), {cboEndLine});
  sql.Add(u")", {cboEndLine, cboEndChunk});
  const int32_t tableParam = sql.Params().IndexOfName(u"Table");
  if (tableParam >= 0) sql.Params().Delete(tableParam);

  if (GenerateOptions.PK == gnpExternal && !keys.empty()) {
    // The external primary-key constraint is written unindented as a chunk of its own.
    sql.Add(GenPrimaryKey(table, keys), {});
    sql.Add(String(), {cboEndChunk});
  }
  if (GenerateOptions.FK == gnpExternal && fields && fields->ForignKeys() > 0) {
    GenExternalForignKeys(fields, sql, level);
    sql.Add(String(), {cboEndChunk});
  }
  if (GenerateOptions.Indexes == gnpExternal && groups->Count() > 0)
    GenExternalIndexes(table, *groups, sql, level);
  return true;
}

String TqucStdORM::TTableStd::GenPrimaryKey(TTable* table, const String& keys) {
  return u"constraint PK_" + table->Name() + u" primary key (" + keys + u")";
}

String TqucStdORM::TTableStd::GenForignKey(TField* field, bool /*external*/) {
  // Uses the resolved ReferenceInfo links, which are set only after Check.
  return u"foreign key (" + field->QuotedSQLName() + u") references " +
         field->ReferenceInfo.Table->QuotedSQLName() + u"(" + field->ReferenceInfo.Field->QuotedSQLName() +
         u")";
}

void TqucStdORM::TTableStd::GenInternalForignKeys(TFields* fields, TCallbackObject& sql, int32_t level) {
  for (TormObject* child : *fields) {
    auto* field = dynamic_cast<TField*>(child);
    if (!field || !field->ReferenceInfo.Table) continue;
    sql.Add(u",", {cboEndLine});
    String text = GenForignKey(field, false);
    // rfoNothing, rfoRestrict and rfoSetDefault add no clause.
    if (field->ReferenceInfo.DeleteOption == rfoCascade)
      text += u" on delete cascade";
    else if (field->ReferenceInfo.DeleteOption == rfoSetNull)
      text += u" on delete set null";
    if (field->ReferenceInfo.UpdateOption == rfoCascade)
      text += u" on update cascade";
    else if (field->ReferenceInfo.UpdateOption == rfoSetNull)
      text += u" on update set null";
    sql.Add(level + 1, text, {});
  }
}

void TqucStdORM::TTableStd::GenInternalIndexes(TTable* /*table*/, TIndexGroups& indexList,
                                               TCallbackObject& sql, int32_t level) {
  for (TIndexGroup* group : indexList) {
    sql.Add(u",", {cboEndLine});
    // Written inside the table body, as "unique index NAME(fields)" or "index NAME(fields)".
    sql.Add(level + 1,
            (group->Unique ? u"unique " : u"") + (u"index " + group->Name()) + u"(" + group->Fields + u")",
            {});
  }
}

void TqucStdORM::TTableStd::GenExternalIndexes(TTable* table, TIndexGroups& indexList, TCallbackObject& sql,
                                               int32_t level) {
  // Each external index is a separate "create [unique ]index NAME on TABLE(fields)" statement
  // followed by "^".
  for (TIndexGroup* group : indexList)
    sql.Add(level,
            u"create " + String(group->Unique ? u"unique " : u"") + u"index " + group->Name() + u" on " +
                table->SQLName() + u"(" + group->Fields + u")",
            {cboEndLine, cboEndChunk});
}

bool TqucStdORM::TFieldsStd::DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) {
  bool first = true;
  for (TormObject* child : *object) {
    auto* field = dynamic_cast<TormSQLObject*>(child);
    if (!field) continue;
    // The comma ends the previous field's line, so the last field's text stays in the buffer for
    // the table generator to end.
    if (!first) sql.Add(u",", {cboEndLine});
    first = false;
    field->GenerateSQL(sql, level);
  }
  return true;
}

}  // namespace vantrel
