/*
 * Generates SQLite table definitions and insert statements from the schema model. Created
 * registers a SQLite generator for each model class after the standard setup, and each generator
 * writes its object's SQL into a TCallbackObject. TypeText and ValueText turn field types and
 * values into the dialect's text, and both the field generator and the insert generator use them.
 * The database, schema and fields generators add nothing beyond their bases.
 */
#include "database/qucSQLiteORM.h"

#include "database/zelSQL.h"

namespace vantrel {

TqucSQLiteORM::~TqucSQLiteORM() = default;
TqucSQLiteORM::TDatabaseSQLite::~TDatabaseSQLite() = default;
TqucSQLiteORM::TSchemaSQLite::~TSchemaSQLite() = default;
TqucSQLiteORM::TTableSQLite::~TTableSQLite() = default;
TqucSQLiteORM::TFieldsSQLite::~TFieldsSQLite() = default;
TqucSQLiteORM::TFieldSQLite::~TFieldSQLite() = default;
TqucSQLiteORM::TInsertDataSQLite::~TInsertDataSQLite() = default;

void TqucSQLiteORM::Created() {
  TqucStdORM::Created();
  RegisterGenerator<TDatabase, TDatabaseSQLite>();
  RegisterGenerator<TSchema, TSchemaSQLite>();
  RegisterGenerator<TTable, TTableSQLite>();
  RegisterGenerator<TFields, TFieldsSQLite>();
  RegisterGenerator<TField, TFieldSQLite>();
  RegisterGenerator<TInsertData, TInsertDataSQLite>();
}

TqucSQLiteORM::TTableSQLite::TTableSQLite() {
  GenerateOptions.PK = gnpAttribute;
  GenerateOptions.FK = gnpInternal;
  GenerateOptions.Indexes = gnpExternal;
}

String TqucSQLiteORM::TTableSQLite::GenForignKey(TField* field, bool /*external*/) {
  TTable* own = field->Table();
  TTable* table = field->ReferenceInfo.Table;
  TField* target = field->ReferenceInfo.Field;
  // The name joins the owning table, an underscore, then the referenced table and field with no
  // separator. A field of Orders that points to Customers.ID gives RF_Orders_CustomersID, and a
  // field with no table gives RF__ followed by the rest.
  return u"constraint RF_" + (own ? own->Name() : String()) + u"_" + table->Name() + target->Name() +
         u" foreign key (" + field->QuotedSQLName() + u") references " + table->QuotedSQLName() + u"(" +
         target->QuotedSQLName() + u")";
}

String TqucSQLiteORM::TypeText(const TField& field) {
  switch (field.FieldType()) {
    // String fields carry their size, so a size of 60 gives varchar(60).
    case ftString: return u"varchar(" + IntToStr(field.FieldSize()) + u")";
    case ftBoolean: return u"boolean";
    case ftSmallInteger: return u"smllint";
    case ftInteger: return u"integer";
    case ftBigInteger: return u"bigint";
    case ftCurrency: return u"decimal(12, 4)";
    case ftFloat: return u"float";
    case ftDate: return u"date";
    case ftTime: return u"time";
    case ftDateTime: return u"datetime";
    // Long text and binary data both map to the text type.
    case ftText:
    case ftBlob: return u"text";
  }
  // A type not listed gives empty text, so the column line holds little more than the quoted name.
  return String();
}

String TqucSQLiteORM::ValueText(const Variant& value, bool numericBoolean) {
  switch (VarKindOf(value)) {
    // An unassigned value becomes an empty string literal rather than null.
    case vkEmpty: return u"''";
    case vkNull: return u"null";
    case vkString: return SQLLiteral(value.AsString());
    case vkBoolean:
      // Column defaults pass true and get 1 or 0. Insert data passes false and gets VarToStr's
      // text.
      if (numericBoolean) return value.AsBoolean() ? u"1" : u"0";
      return VarToStr(value);
    default: return VarToStr(value);
  }
}

bool TqucSQLiteORM::TFieldSQLite::DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql, int32_t level) {
  auto* field = static_cast<TField*>(object);
  sql.Add(level, field->QuotedSQLName() + u" " + TypeText(*field), {});
  // A primary-key column is always written not null, even without foNotNull.
  if (field->Options().Contains(foNotNull) || field->Primary()) sql.Add(u" not null", {});
  TFields* fields = field->Fields();
  // Only a single-column key is written on the column line; a composite key gets no clause here.
  if (field->Primary() && fields && fields->PrimaryKeys() == 1) sql.Add(u" primary key", {});
  // The order of these Adds puts autoincrement after the key clause, as in integer not null
  // primary key autoincrement.
  if (field->Sequenced()) sql.Add(u" autoincrement", {});
  const Variant& value = field->DefaultValue();
  if (!value.IsEmpty()) sql.Add(u" default " + ValueText(value, true), {});
  return true;
}

bool TqucSQLiteORM::TInsertDataSQLite::DoGenerateSQL(TormSQLObject* object, TCallbackObject& sql,
                                                     int32_t /*level*/) {
  auto* data = static_cast<TInsertData*>(object);
  TTable* table = data->Table();
  // Column names take the table's prefix. Without a table the prefix is empty and the statement
  // names the data object itself as the target.
  const String prefix = table ? table->Prefix : String();
  sql.Add(u"insert into " + (table ? table->QuotedSQLName() : data->Name()) + u"(", {});
  bool first = true;
  for (TormObject* child : *data) {
    if (!first) sql.Add(u",", {});
    first = false;
    sql.Add(prefix + child->Name(), {});
  }
  sql.Add(u") values (", {});
  first = true;
  for (TormObject* child : *data) {
    if (!first) sql.Add(u",", {});
    first = false;
    // A child that is not a TFieldValue writes '' from an empty Variant, which keeps the values
    // lined up with the column list.
    auto* value = dynamic_cast<TFieldValue*>(child);
    sql.Add(ValueText(value ? value->Value : Variant(), false), {});
  }
  // The closing bracket also ends the line and the chunk, so each insert is a statement of its
  // own.
  sql.Add(u")", {cboEndLine, cboEndChunk});
  return true;
}

}  // namespace vantrel
