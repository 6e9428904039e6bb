/*
 * Implements the metadata item lists and the enumerator that reads the catalogue with queries.
 * Item lists grow only by appending, and a clone copies each name and value pair into new entries.
 * Query keeps one prepared command per SQL text and reuses it while the linked transaction stays
 * the same. EnumSQL and ValueList call Query, then Execute, then read fields and call Next until
 * Done, adding one item or one line per row.
 */
#include "database/qucMeta.h"

#include <algorithm>

namespace vantrel {

namespace {

// The texts are in TmetaKind's order, so a kind's value is its index here; a new kind needs its
// text at the same position.
const char16_t* const kMetaKindTexts[] = {
    u"None",       u"Meta",     u"Data",      u"Host",     u"Schema",  u"Database", u"Table",   u"View",
    u"Procedure",  u"Function", u"Exception", u"Role",     u"Trigger", u"Sequence", u"Foreign", u"Index",
    u"Constraint", u"Field",    u"Operator",  u"Property", u"Type",    u"Domain"};

}  // namespace

String MetaKindText(TmetaKind kind) {
  // A value outside the table gives an empty string, not a read past the array; for example
  // sokTable is 6 and gives "Table".
  const auto index = static_cast<size_t>(kind);
  return index < std::size(kMetaKindTexts) ? String(kMetaKindTexts[index]) : String();
}

// ---- items ----------------------------------------------------------------------------------------

TqucMetaAttribute::~TqucMetaAttribute() = default;
TqucMetaAttributes::~TqucMetaAttributes() = default;
TqucMetaItem::~TqucMetaItem() = default;
TqucMetaItems::~TqucMetaItems() = default;

void TqucMetaItem::Clear() {
  FName.clear();
  FSQLName.clear();
  FDefinitions.Clear();
  FAttributes.Clear();
}

// Clear runs first so that a clone onto a used item keeps nothing of its own. Kind and SQLType are
// not copied and stay as they were.
void TqucMetaItem::Clone(const TqucMetaItem& item) {
  Clear();
  FName = item.Name();
  FSQLName = item.SQLName();
  for (TqucMetaAttribute* a : item.Attributes()) FAttributes.Add(a->Name(), a->Value());
  for (TqucMetaAttribute* d : item.Definitions()) FDefinitions.Add(d->Name(), d->Value());
}

// Example: this item has Type=Table and the other has Type=View and Owner=X. Without force the
// result is Type=Table, Owner=X; with force it is Type=View, Owner=X.
void TqucMetaItem::CopyDefinitions(const TqucMetaItem& item, bool force) {
  for (TqucMetaAttribute* d : item.Definitions()) {
    TqucMetaAttribute* own = FDefinitions.Find(d->Name());
    if (!own)
      FDefinitions.Add(d->Name(), d->Value());
    else if (force)
      own->SetValue(d->Value());
  }
}

TqucMetaItem* TqucMetaItems::Add(const String& name) {
  Owned<TqucMetaItem> item = New<TqucMetaItem>();
  item->SetName(name);
  // The pointer is taken before the move, because `item` is empty afterwards; the list owns the
  // item.
  TqucMetaItem* view = item.get();
  TquNamedObjectList<TqucMetaItem>::Add(std::move(item));
  return view;
}

void TqucMetaItems::Clone(const TqucMetaItems& items) {
  Clear();
  // Each copy starts with an empty name that Clone fills in; Kind and SQLType keep their defaults
  // because Clone does not copy them.
  for (TqucMetaItem* item : items) Add(String())->Clone(*item);
}

// ---- TqucMeta -------------------------------------------------------------------------------------

TqucMeta::~TqucMeta() = default;

void TqucMeta::BeforeDestruction() noexcept {
  // The transaction is read before SetLink(nullptr) clears the link, and it is freed only after
  // detaching, so the link never points at a freed object.
  TqucTransaction* transaction = Transaction();
  SetLink(nullptr);
  if (FOwnTransaction) FreeObject(transaction);  // owned since CreateMeta handed it over
  TqucLinkObject::BeforeDestruction();
}

TqucTransaction* TqucMeta::Transaction() const { return dynamic_cast<TqucTransaction*>(Link()); }

String TqucMeta::GetNewFieldSQL(const String& tableName) {
  return u"alter table " + tableName + u" add ?FieldName ?FieldType";
}

void TqucMeta::EnumObjects(TqucMetaItems& meta, TmetaKind kind, const String& sqlName,
                           TmetaEnumOptions options) {
  switch (kind) {
    case sokTable: EnumTables(meta, sqlName, options); break;
    case sokView: EnumViews(meta, options); break;
    case sokProcedure: EnumProcedures(meta, options); break;
    case sokFunction: EnumFunctions(meta, options); break;
    case sokException: EnumExceptions(meta, options); break;
    case sokTrigger: EnumTriggers(meta, sqlName, options); break;
    case sokSequence: EnumSequences(meta, options); break;
    case sokIndex: EnumIndices(meta, sqlName, options); break;
    case sokConstraint: EnumConstraints(meta, sqlName, options); break;
    case sokField: EnumFields(meta, sqlName, options); break;
    case sokDomain: EnumDomains(meta, options); break;
    default: break;
  }
}

// ---- TqucSQLMeta ----------------------------------------------------------------------------------

TqucSQLMeta::~TqucSQLMeta() = default;

void TqucSQLMeta::BeforeDestruction() noexcept {
  // The kept commands were made on the transaction, so they go first, before the base class may
  // free that transaction.
  FCommands.clear();
  TqucMeta::BeforeDestruction();
}

TqucSQLTransaction* TqucSQLMeta::Transaction() const { return dynamic_cast<TqucSQLTransaction*>(Link()); }

String TqucSQLMeta::OrderBy(TmetaEnumOptions options, const String& column) {
  return options.Contains(ekSort) ? u" order by " + column : String();
}

TqucSQLCommand& TqucSQLMeta::Query(const String& sql, const String& param) {
  TqucSQLTransaction* transaction = Transaction();
  if (!transaction) throw EqucException(msg::SqucTransactionNotAssigned);
  auto kept =
      std::find_if(FCommands.begin(), FCommands.end(), [&](const auto& entry) { return entry.first == sql; });
  // A command kept for another transaction is dropped and prepared again on the current one.
  if (kept != FCommands.end() && kept->second->Transaction() != transaction) {
    FCommands.erase(kept);
    kept = FCommands.end();
  }
  if (kept == FCommands.end()) {
    Owned<TqucSQLCommand> command = transaction->CreateCommand(sql);
    command->Prepare();
    FCommands.emplace_back(sql, std::move(command));
    // emplace_back may invalidate earlier iterators, so `kept` is set again to the new last entry.
    kept = FCommands.end() - 1;
  }
  TqucSQLCommand& command = *kept->second;
  // A query text without "?Name" ignores `param`.
  if (TqucParam* name = command.GetParam(u"Name")) name->SetAsString(param);
  return command;
}

int32_t TqucSQLMeta::EnumSQL(TqucMetaItems& meta, TmetaKind kind, const String& nameField,
                             const String& sqlType, const String& sql, const std::vector<String>& fields,
                             const String& param) {
  // The count before appending is the first new index: with 3 items and 2 rows, it returns 3 and
  // the new items are 3 and 4.
  const int32_t first = meta.Count();
  TqucSQLCommand& command = Query(sql, param);
  command.Execute();
  while (!command.Done()) {
    TqucField* nameValue = command.GetField(nameField);
    TqucMetaItem* item = meta.Add(nameValue ? nameValue->GetAsString() : String());
    item->SetSQLName(SQLNameOf(item->Name()));
    item->SetKind(kind);
    item->SetSQLType(sqlType);
    // With an empty sqlType no definitions are added. With "Table" and the name ORDERS they are
    // Type=Table and Table=ORDERS.
    if (!sqlType.empty()) {
      item->Definitions().SetValues(u"Type", sqlType);
      item->Definitions().SetValues(sqlType, item->Name());
    }
    for (const String& column : fields) {
      TqucField* value = command.GetField(column);
      item->Attributes().Add(column, value ? value->GetAsString() : String());
    }
    command.Next();
  }
  return first;
}

int32_t TqucSQLMeta::EnumSQL(TqucMetaItems& meta, TmetaKind kind, const String& nameField, const String& sql,
                             const String& param) {
  // A kind outside the text table gives an empty SQLType, so those items get no definitions.
  return EnumSQL(meta, kind, nameField, MetaKindText(kind), sql, {}, param);
}

int32_t TqucSQLMeta::EnumNames(TqucMetaItems& meta, TmetaKind kind, const String& sql, const String& param) {
  return EnumSQL(meta, kind, u"name", sql, param);
}

void TqucSQLMeta::ValueList(TStrings& strings, const String& column, const String& sql, const String& param) {
  TqucSQLCommand& command = Query(sql, param);
  command.Execute();
  while (!command.Done()) {
    TqucField* value = command.GetField(column);
    strings.Add(value ? value->GetAsString() : String());
    command.Next();
  }
}

void TqucSQLMeta::SortFrom(TqucMetaItems& meta, int32_t first) {
  // This is an insertion sort that stops on a strict `<`, so equal names keep their order. Example
  // from first=0 with B,A,B: A moves to 0, giving A,B,B, and the last B stays in place.
  for (int32_t i = first + 1; i < meta.Count(); ++i) {
    const String& name = meta.GetItem(i)->Name();
    int32_t at = i;
    while (at > first && name < meta.GetItem(at - 1)->Name()) --at;
    if (at != i) meta.Move(i, at);
  }
}

}  // namespace vantrel
