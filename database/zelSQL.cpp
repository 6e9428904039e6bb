// zelSQL: dialects, the statement builder's names, registration and rendering, the free
// statement routines and the recent-statement log. The conditions and filters are in
// zelSQL_filters.cpp.
#include "database/zelSQL.h"

#include <algorithm>

#include "framework/zelStrings.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

// The settings object is built once, on the first call, and then shared by SQLFloat and
// SQLCurrency. It fixes the decimal separator to '.' and the thousands separator to ',', so
// numeric literals come out the same whatever the process locale is.
const TFormatSettings& NumberSettings() {
  static const TFormatSettings& settings =
      *new TFormatSettings([] {  // leaked on purpose: no exit-time destructor
        TFormatSettings s;
        s.DecimalSeparator = u'.';
        s.ThousandSeparator = u',';
        return s;
      }());
  return settings;
}

bool Contains(StringView text, Char c) { return text.find(c) != StringView::npos; }

// The first character must be an ASCII letter or an underscore, and later ones may also be digits.
// For example, "_a1" and "Name" pass, while "1a", "a-b" and an empty name fail.
bool IsPlainIdentifier(StringView name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const Char c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Each quote character inside the name is doubled. For example, Enclose("a'b", '\'') yields
// 'a''b'. Nothing else is escaped.
String Enclose(StringView name, Char quote) {
  String result(1, quote);
  for (Char c : name) {
    result += c;
    if (c == quote) result += c;
  }
  result += quote;
  return result;
}

// The separator goes only between items, so the first item gets no leading separator. An empty
// item still adds a separator once the list is non-empty.
void Append(String& list, StringView separator, StringView item) {
  if (!list.empty()) list += separator;
  list += item;
}

// "function->column": false for an entry without "->" or with nothing on either side.
bool SplitExtra(const String& extra, String& function, String& column) {
  // Only the first "->" splits the entry. For example, "upper->code" gives function "upper" and
  // column "code", while "->code" returns false.
  const size_t at = extra.find(u"->");
  if (at == String::npos) return false;
  function = extra.substr(0, at);
  column = extra.substr(at + 2);
  return !function.empty() && !column.empty();
}

}  // namespace

// ---- dialects -------------------------------------------------------------------------------------

String TSQLEngine::DBName(StringView name) const {
  // The name is returned unchanged when quoting is off, when Quote is 0, for "*", or when it
  // already holds the quote character or '('. Otherwise it is wrapped without doubling anything.
  // With Quote '"', Orders becomes "Orders" and count(x) stays as it is.
  if (!UseQuote || Quote == 0 || name == u"*") return String(name);
  if (Contains(name, Quote) || Contains(name, u'(')) return String(name);
  String result(1, Quote);
  result += name;
  result += Quote;
  return result;
}

// Unlike DBName, this encloses every name when the engine quotes, doubling embedded quotes.
// Without quoting, plain identifiers pass through and anything else, such as "my col", is enclosed
// in double quotes.
String TSQLEngine::StrictDBName(StringView name) const {
  if (UseQuote && Quote != 0) return Enclose(name, Quote);
  if (IsPlainIdentifier(name)) return String(name);
  return Enclose(name, u'"');
}

String TSQLEngine::ForSelect(const String& table, const TStringArray& fields,
                             const TStringArray& keys) const {
  return ForSelect(table, fields, keys, {});
}

// A throwaway gather bound to this engine does the work. Each key goes to FilterParam with "=" and
// "and", the order list is registered ascending, and MakeSelectSQL also records the statement in
// the recent log.
String TSQLEngine::ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys,
                             const TStringArray& order) const {
  TSQLGather gather(table);
  gather.SetSQLEngine(*this);
  gather.RegisterField(fields);
  for (const String& key : keys) gather.FilterParam(key, u"=", u"and");
  gather.RegisterOrder(order, false);
  return gather.MakeSelectSQL();
}

// The two dialects differ in their boolean literals and in IsoSQL. MakeSelectSQL reads IsoSQL from
// DefaultSQLEngine() to decide between "first n" and "limit/offset".
TSQLEngine PostgreSQLEngine(bool useQuote) {
  TSQLEngine engine;
  engine.Name = u"postgresql";
  engine.Quote = u'"';
  engine.UseQuote = useQuote;
  engine.Bools = {u"false", u"true"};
  engine.IsoSQL = true;
  return engine;
}

TSQLEngine FirebirdSQLEngine(bool useQuote) {
  TSQLEngine engine;
  engine.Name = u"firebird";
  engine.Quote = u'"';
  engine.UseQuote = useQuote;
  engine.Bools = {u"0", u"1"};
  engine.IsoSQL = false;
  return engine;
}

// Only Name is set here, and the other settings keep their defaults. A non-empty Name is what
// makes a gather use its own engine instead of the default one (see TSQLGather::SQLEngine).
TSQLEngine SQLiteSQLEngine() {
  TSQLEngine engine;
  engine.Name = u"sqlite";
  return engine;
}

// The engine is built lazily on the first call and shared by every free routine in this file that
// does not take an engine.
const TSQLEngine& DefaultSQLEngine() {
  // Never destroyed, so statements built by static destructors still find it.
  static const TSQLEngine* engine = new TSQLEngine();
  return *engine;
}

String QuoteEngineDBName(StringView name, const TSQLEngine& engine) { return engine.DBName(name); }
String QuoteDBName(StringView name) { return DefaultSQLEngine().DBName(name); }
String QuoteStrictDBName(StringView name, const TSQLEngine& engine) { return engine.StrictDBName(name); }
// Bools holds the false literal at index 0 and the true literal at index 1. For example, Firebird
// renders true as 1.
String EngineBoolStr(bool value, const TSQLEngine& engine) { return engine.Bools[value ? 1 : 0]; }
String SQLBoolStr(bool value) { return EngineBoolStr(value, DefaultSQLEngine()); }

// The default engine's DateFormat decides the layout, and the result is wrapped in single quotes.
// The datetime variant below does the same with DateTimeFormat.
String SQLDate(TDateTime value) {
  return u"'" + FormatDateTime(DefaultSQLEngine().DateFormat(), value) + u"'";
}

String SQLDateTime(TDateTime value) {
  return u"'" + FormatDateTime(DefaultSQLEngine().DateTimeFormat(), value) + u"'";
}

// Embedded apostrophes are doubled, so O'Brien becomes 'O''Brien'.
String SQLLiteral(StringView value) { return Enclose(value, u'\''); }

String SQLFloat(double value) { return FloatToStr(value, NumberSettings()); }
String SQLCurrency(Currency value) { return CurrToStr(value, NumberSettings()); }

// The routine returns true only when it produced a non-empty literal. Empty and null variants
// return false. Integers and booleans come out unquoted through VarToStr, and floats and currency
// use the fixed '.' separator. A date whose time part is 0 renders as a date only, otherwise as a
// datetime. An empty string yields false rather than ''.
bool VariantToSQL(const Variant& value, String& text) {
  text.clear();
  switch (VarKindOf(value)) {
    case vkEmpty:
    case vkNull: return false;
    case vkInteger:
    case vkBoolean: text = VarToStr(value); break;
    case vkFloat: text = SQLFloat(value.AsDouble()); break;
    case vkCurrency: text = SQLCurrency(value.AsCurrency()); break;
    case vkDate: {
      const TDateTime date = value.AsDateTime();
      text = TimeOf(date) == 0 ? SQLDate(date) : SQLDateTime(date);
      break;
    }
    case vkBytes:  // no text: raises, not "no literal" (a script would write null in its place)
      RaiseVarFailure(vfTypeCast, value.VarType(), varUString);
    case vkString:
    case vkInterface: {
      String plain;
      if (value.TryAsString(plain) && !plain.empty()) text = SQLLiteral(plain);
      break;
    }
  }
  return !text.empty();
}

String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys) {
  return DefaultSQLEngine().ForSelect(table, fields, keys);
}

String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys,
                 const TStringArray& order) {
  return DefaultSQLEngine().ForSelect(table, fields, keys, order);
}

// All quoting here comes from the default engine. Each non-empty field becomes a column with a
// parameter named after it, and each valid extra becomes function(?column). With quoting off,
// fields {id, name} and extras {"upper->code"} give: insert into t(id, name, code) values ( ?id,
// ?name, upper(?code)). A non-empty returns array adds a returning clause on a new line.
String ForInsert(const String& table, const TStringArray& fields, const TStringArray& returns,
                 const TStringArray& extras) {
  String columns, values;
  for (const String& field : fields) {
    if (field.empty()) continue;
    Append(columns, u", ", QuoteDBName(field));
    Append(values, u", ", u" ?" + field);
  }
  for (const String& extra : extras) {
    String function, column;
    if (!SplitExtra(extra, function, column)) continue;
    columns += u", " + QuoteDBName(column);
    values += u", " + function + u"(?" + column + u")";
  }
  String result = Format(u"insert into %s(%s) values (%s)", {QuoteDBName(table), columns, values});
  if (!returns.empty()) {
    String list;
    for (const String& r : returns)
      if (!r.empty()) Append(list, u", ", QuoteDBName(r));
    result += u"\rreturning " + list;
  }
  return result;
}

// Non-empty fields become "col= ?col" pairs, and extras become "col = fn(?col)". Keys are joined
// with " and " after a leading where. With quoting off, ForUpdate("t", {"a"}, {"id"}) yields
// update t set \r a= ?a\rwhere id= ?id. The returning clause is added only if some return name is
// non-empty.
String ForUpdate(const String& table, const TStringArray& fields, const TStringArray& keys,
                 const TStringArray& returns, const TStringArray& extras) {
  String result = u"update " + QuoteDBName(table) + u" set \r";
  String sets;
  for (const String& field : fields)
    if (!field.empty()) Append(sets, u", ", QuoteDBName(field) + u"= ?" + field);
  for (const String& extra : extras) {
    String function, column;
    if (!SplitExtra(extra, function, column)) continue;
    Append(sets, u", ", QuoteDBName(column) + u" = " + function + u"(?" + column + u")");
  }
  result += sets;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty()) continue;
    result += i == 0 ? u"\rwhere " : u" and ";
    result += QuoteDBName(keys[i]) + u"= ?" + keys[i];
  }
  String list;
  for (const String& r : returns)
    if (!r.empty()) Append(list, u",", QuoteDBName(r));
  if (!list.empty()) result += u" returning " + list;
  return result;
}

String ForUpdate(const String& table, const TStringArray& fields, const TStringArray& keys) {
  return ForUpdate(table, fields, keys, {}, {});
}

// Only left and inner have text. Any other value yields an empty string, so the join starts with "
// join".
String JoinTypeText(TJoinType type) {
  switch (type) {
    case jtLeft: return u"left";
    case jtInner: return u"inner";
  }
  return u"";
}

// ---- the builder: lifecycle and names -------------------------------------------------------------

TSQLGather::TSQLGather(const String& tableName) { TableName = tableName; }

// The format is expanded first, and the result becomes the table name.
TSQLGather::TSQLGather(const String& format, TFormatArgs args) : TSQLGather(Format(format, args)) {}

// Every clause, the field list, the table name and Tag are reset. The bound engine (FSQLEngine) is
// left alone, so the gather keeps its dialect.
void TSQLGather::Clear() {
  Params.clear();
  Joins.clear();
  Where.clear();
  Window.clear();
  WithStatement.clear();
  Limit.clear();
  Skip.clear();
  OrderBy.clear();
  GroupBy.clear();
  Having.clear();
  TableName.clear();
  Tag = 0;
  Fields.clear();
}

// An engine with an empty Name counts as unset, and the gather falls back to the shared default.
PSQLEngine TSQLGather::SQLEngine() const {
  return FSQLEngine.Name.empty() ? &DefaultSQLEngine() : &FSQLEngine;
}

String TSQLGather::DBName(StringView name) const { return SQLEngine()->DBName(name); }

// A field containing any of '"', ':', '.' or '(' is used verbatim, and other fields go through
// engine quoting. A space is always appended, followed by the quoted alias if there is one. For
// example, ("t.id", "x") gives "t.id x" when quoting is off.
String TSQLGather::DBName(StringView field, StringView alias) const {
  const bool asIs = field.find_first_of(u"\":.(") != StringView::npos;
  String result = asIs ? String(field) : DBName(field);
  result += u' ';
  if (!alias.empty()) result += DBName(alias);
  return result;
}

// The index picks a registered field by position and renders it with its alias.
String TSQLGather::DBName(int32_t index) const {
  const TSQLFieldInfo& field = Fields.at(static_cast<size_t>(index));
  return DBName(field.Name, field.Alias);
}

// Each name is quoted separately and the results are joined with ", ". An empty array gives an
// empty string.
String TSQLGather::DBName(const TStringArray& names) const {
  String result;
  for (const String& name : names) Append(result, u", ", DBName(name));
  return result;
}

String TSQLGather::StrictDBName(StringView name) const { return SQLEngine()->StrictDBName(name); }

// ---- registering ------------------------------------------------------------------------------------

void TSQLGather::RegisterField(const String& vField, bool vIsKey, const String& vAlias,
                               const String& vSource) {
  // Empty names are ignored, and duplicates are kept as separate entries. vSource is later written
  // as a "source." prefix before the field in the select list.
  if (vField.empty()) return;
  Fields.push_back(TSQLFieldInfo{vField, vAlias, vIsKey, vSource});
}

void TSQLGather::RegisterField(const String& vField, TFormatArgs args, bool vIsKey, const String& vAlias) {
  RegisterField(Format(vField, args), vIsKey, vAlias, u"");
}

void TSQLGather::RegisterField(const TStringArray& vFields) {
  for (const String& field : vFields) RegisterField(field, false, u"", u"");
}

// The field is selected and grouped on, and it is also ordered ascending when vOrderBy is set. An
// empty name registers nothing at all.
void TSQLGather::RegisterFieldGroupBy(const String& vField, bool vOrderBy, const String& vAlias) {
  if (vField.empty()) return;
  RegisterField(vField, false, vAlias, u"");
  RegisterGroup(vField);
  if (vOrderBy) RegisterOrder(vField);
}

void TSQLGather::RegisterFieldGroupBy(const TStringArray& vFields, bool vOrderBy) {
  for (const String& field : vFields) RegisterFieldGroupBy(field, vOrderBy, u"");
}

// The alias defaults to the field only when the field has no '('. For example, ("sum", "amount")
// with quoting off registers "sum (amount )" aliased amount, because DBName(field, "") leaves a
// trailing space. Aggregates are not added to GroupBy.
void TSQLGather::RegisterAggregate(const String& vName, const String& vField, const String& vAlias) {
  String alias = vAlias;
  if (alias.empty() && !Contains(vField, u'(')) alias = vField;
  Fields.push_back(TSQLFieldInfo{vName + u" (" + DBName(vField, u"") + u")", alias, false, u""});
}

void TSQLGather::RegisterAggregate(const String& vName, const TStringArray& vFields) {
  for (const String& field : vFields) RegisterAggregate(vName, field, u"");
}

void TSQLGather::RegisterGroup(const String& vGroup) {
  if (vGroup.empty()) return;
  Append(GroupBy, u", ", DBName(vGroup));
}

void TSQLGather::RegisterGroup(const TStringArray& vGroups) {
  for (const String& group : vGroups) RegisterGroup(group);
}

// A leading '-' means descending, so "-created" renders as "created desc". A lone "-" ends up
// registering nothing.
void TSQLGather::RegisterOrder(const String& vField) {
  if (!vField.empty() && vField[0] == u'-')
    RegisterOrder(vField.substr(1), true);
  else
    RegisterOrder(vField, false);
}

// Each call appends to OrderBy in call order, with " desc" placed after that field only.
void TSQLGather::RegisterOrder(const String& vField, bool vDesc) {
  if (vField.empty()) return;
  Append(OrderBy, u", ", DBName(vField));
  if (vDesc) OrderBy += u" desc";
}

void TSQLGather::RegisterOrder(const String& vField, TFormatArgs args, bool vDesc) {
  RegisterOrder(Format(vField, args), vDesc);
}

void TSQLGather::RegisterOrder(const TStringArray& vOrderBy, bool vDesc) {
  for (const String& field : vOrderBy) RegisterOrder(field, vDesc);
}

// Limit and Skip are kept as text and overwritten by each call. Where they land depends on IsoSQL
// in MakeSelectSQL.
void TSQLGather::RegisterLimit(int32_t value) { Limit = IntToStr(value); }
void TSQLGather::RegisterLimit(const String& value) { Limit = value; }
void TSQLGather::RegisterSkip(int32_t value) { Skip = IntToStr(value); }
void TSQLGather::RegisterSkip(const String& value) { Skip = value; }

// Joins are separated by CRLF. Prepending puts the new join ahead of all earlier ones, which
// matters when a later join refers to a table this one brings in.
void TSQLGather::RegisterJoin(const String& vJoin, bool vAddFirst) {
  if (vJoin.empty()) return;
  if (vAddFirst)
    Joins = vJoin + u"\r\n" + Joins;
  else
    Joins += u"\r\n" + vJoin;
}

void TSQLGather::RegisterJoin(const String& vJoin, TFormatArgs args, bool vAddFirst) {
  RegisterJoin(Format(vJoin, args), vAddFirst);
}

// With vSource, the table gets that alias and vField is qualified by it, e.g. "left join t s on
// s.id = x". vSource itself is inserted without quoting. Without vSource, both sides are written
// as given.
void TSQLGather::RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                              TJoinType vType, bool vAddFirst, const String& vSource) {
  if (!vSource.empty())
    RegisterJoin(Format(u"%s join %s %s on %s.%s = %s", {JoinTypeText(vType), DBName(vTable), vSource,
                                                         vSource, DBName(vField), DBName(vLinkFld)}),
                 vAddFirst);
  else
    RegisterJoin(Format(u"%s join %s on %s = %s",
                        {JoinTypeText(vType), DBName(vTable), DBName(vField), DBName(vLinkFld)}),
                 vAddFirst);
}

// vAndCustom is appended raw after "and" as an extra join condition. When it is empty, the plain
// single-column join is used instead.
void TSQLGather::RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                              const String& vAndCustom, TJoinType vType, bool vAddFirst) {
  if (vAndCustom.empty()) {
    RegisterJoin(vTable, vField, vLinkFld, vType, vAddFirst, u"");
    return;
  }
  RegisterJoin(Format(u"%s join %s on %s = %s and %s",
                      {JoinTypeText(vType), DBName(vTable), DBName(vField), DBName(vLinkFld), vAndCustom}),
               vAddFirst);
}

void TSQLGather::RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                              const String& vAndCustom, TFormatArgs args, TJoinType vType, bool vAddFirst) {
  RegisterJoin(vTable, vField, vLinkFld, Format(vAndCustom, args), vType, vAddFirst);
}

// Both extra columns must be non-empty to add the second equality. If either is missing, this
// falls back to the single-column form with the same source alias.
void TSQLGather::RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                              const String& vExField, const String& vExLinkFld, TJoinType vType,
                              bool vAddFirst, const String& vSource) {
  if (vExField.empty() || vExLinkFld.empty()) {
    RegisterJoin(vTable, vField, vLinkFld, vType, vAddFirst, vSource);
    return;
  }
  if (!vSource.empty())
    RegisterJoin(Format(u"%s join %s %s on %s.%s = %s and %s.%s = %s",
                        {JoinTypeText(vType), DBName(vTable), vSource, vSource, DBName(vField),
                         DBName(vLinkFld), vSource, DBName(vExField), DBName(vExLinkFld)}),
                 vAddFirst);
  else
    RegisterJoin(Format(u"%s join %s on %s = %s and %s = %s",
                        {JoinTypeText(vType), DBName(vTable), DBName(vField), DBName(vLinkFld),
                         DBName(vExField), DBName(vExLinkFld)}),
                 vAddFirst);
}

// CTEs are separated by ",\r". A recursive request prefixes " recursive " once to the whole list,
// and any later call finds the word and does not add it again. MakeSelectSQL then writes "with "
// plus this text.
void TSQLGather::RegisterWithStatement(const String& vWith, bool vRecursive) {
  if (vWith.empty()) return;
  if (!WithStatement.empty()) WithStatement += u",\r";
  if (vRecursive && WithStatement.find(u"recursive") == String::npos)
    WithStatement = u" recursive " + WithStatement;
  WithStatement += vWith;
}

void TSQLGather::RegisterWithStatement(const String& vName, const String& vSQL, bool vRecursive) {
  RegisterWithStatement(Format(u"%s as (%s)", {DBName(vName), vSQL}), vRecursive);
}

void TSQLGather::RegisterWithStatement(const String& vWith, TFormatArgs args, bool vRecursive) {
  RegisterWithStatement(Format(vWith, args), vRecursive);
}

// Unlike the other registrations, empty text is not skipped. Entries are separated by carriage
// returns and rendered verbatim after the where clause.
void TSQLGather::RegisterWindow(const String& vWindow) {
  if (!Window.empty()) Window += u'\r';
  Window += vWindow;
}

void TSQLGather::RegisterWindow(const String& vWindow, TFormatArgs args) {
  RegisterWindow(Format(vWindow, args));
}

// Each condition is parenthesised and the conditions are ANDed. Registering "a" and then "b" gives
// " ( a )  and  ( b ) ".
void TSQLGather::RegisterHaving(const String& vHaving) {
  if (vHaving.empty()) return;
  if (!Having.empty()) Having += u" and ";
  Having += u" ( " + vHaving + u" ) ";
}

void TSQLGather::RegisterHaving(const String& vHaving, TFormatArgs args) {
  RegisterHaving(Format(vHaving, args));
}

// ---- rendering --------------------------------------------------------------------------------------

String TSQLGather::MakeSelectSQL(bool WithKeys, bool ForUpdate, bool NoWait) const {
  const bool iso = DefaultSQLEngine().IsoSQL;
  String R;
  if (!WithStatement.empty()) R = u"with " + WithStatement + u"\r";
  R += u"select ";
  if (!iso && !Limit.empty()) R += u" first " + Limit + u" ";

  // Key conditions are added to a copy, so Where itself is unchanged and the method can stay
  // const.
  String W = Where;
  String L;
  for (const TSQLFieldInfo& field : Fields) {
    if (!L.empty()) L += u",\r";
    L += u"  ";
    if (!field.Source.empty()) L += field.Source + u".";
    L += DBName(field.Name, field.Alias);
    // With WithKeys, each key field adds "name = ?name", ANDed onto the existing filter.
    if (WithKeys && field.IsKey) Append(W, u" and ", DBName(field.Name) + u" = ?" + field.Name);
  }
  R += u"\r" + L + u"\rfrom " + DBName(TableName);
  if (!Joins.empty()) R += u"\r" + Joins;
  if (!W.empty()) {
    // Filter text that already starts with "where" (ignoring case and surrounding spaces) is not
    // given a second keyword.
    if (SameText(Trim(W).substr(0, 5), u"where"))
      R += u"\r" + W;
    else
      R += u"\rwhere " + W;
  }
  if (!Window.empty()) R += u"\r" + Window;
  if (!GroupBy.empty()) R += u"\rgroup by " + GroupBy;
  if (!Having.empty()) R += u"\rhaving " + Having;
  if (!OrderBy.empty()) R += u"\rorder by " + OrderBy;
  if (iso) {
    if (!Limit.empty()) R += u"\r limit " + Limit + u" ";
    if (!Skip.empty()) R += u"\r offset " + Skip + u" ";
  }
  if (ForUpdate) {
    R += u"\rfor update";
    if (NoWait) R += u" nowait";
  }
  LogRecentSQL(R);
  return R;
}

String TSQLGather::FlatSelectSQL() const { return FlattenLines(MakeSelectSQL()); }

// The result has the "name as (select ...)" shape that another gather's RegisterWithStatement
// takes. vFlat chooses the flattened select over the multi-line one.
String TSQLGather::AsWithStatment(const String& vName, bool vFlat) const {
  if (vFlat) return Format(u"%s as (%s)", {DBName(vName), FlatSelectSQL()});
  return Format(u"%s as (\r%s\r)", {DBName(vName), MakeSelectSQL()});
}

// Unset options leave empty slots, so the result may read "create   view v as". The inner select
// is logged by MakeSelectSQL, and the whole view statement is logged again here.
String TSQLGather::MakeViewSQL(const String& vName, bool vIsReplace, bool vIsTemp) const {
  const String result = Format(
      u"create %s %s view %s as\r%s",
      {vIsReplace ? u"or replace" : u"", vIsTemp ? u"temporary" : u"", DBName(vName), MakeSelectSQL()});
  LogRecentSQL(result);
  return result;
}

// Only each field's Name and Alias go to JSON. IsKey, Source and Tag are not written.
void TSQLGather::CopyToJson(TJSONObject& json) const {
  json.AddPair(u"TableName", TableName);
  json.AddPair(u"Joins", Joins);
  json.AddPair(u"Where", Where);
  json.AddPair(u"Window", Window);
  json.AddPair(u"WithStatement", WithStatement);
  json.AddPair(u"Limit", Limit);
  json.AddPair(u"Skip", Skip);
  json.AddPair(u"OrderBy", OrderBy);
  json.AddPair(u"GroupBy", GroupBy);
  json.AddPair(u"Having", Having);
  Owned<TJSONArray> fields = New<TJSONArray>();
  for (const TSQLFieldInfo& field : Fields) {
    Owned<TJSONObject> item = New<TJSONObject>();
    item->AddPair(u"Name", field.Name);
    item->AddPair(u"Alias", field.Alias);
    fields->Add(std::move(item));
  }
  json.AddPair(u"Fields", std::move(fields));
}

// Registered fields become "?name" parameters. Each extra column takes its value from Values at
// the same index, inserted verbatim and unquoted, or empty if Values is shorter. MakeUpdateSQL, by
// contrast, quotes its extra values.
String TSQLGather::MakeInsertSQL(const TStringArray& vFields, const TStringArray& Values,
                                 const TStringArray& Returns) const {
  String C, V;
  for (const TSQLFieldInfo& field : Fields) {
    Append(C, u",", DBName(field.Name));
    Append(V, u",", u"?" + field.Name);
  }
  for (size_t i = 0; i < vFields.size(); ++i) {
    C += u"," + DBName(vFields[i]);
    V += u"," + (i < Values.size() ? Values[i] : String());
  }
  String result = Format(u"insert into %s (%s) values (%s)", {DBName(TableName), C, V});
  String list;
  for (const String& r : Returns)
    if (!r.empty()) Append(list, u",", DBName(r));
  if (!list.empty()) result += u"returning " + list;
  LogRecentSQL(result);
  return result;
}

String TSQLGather::MakeInsertSQL(const TStringArray& vFields, const TStringArray& Values) const {
  return MakeInsertSQL(vFields, Values, {});
}

String TSQLGather::MakeInsertSQL() const { return MakeInsertSQL({}, {}, {}); }

// Key fields go into the where part joined by " and ", and the other fields go into set. Extra
// values are quoted with SQLLiteral. With quoting off, key id and field a give "update t set a =
// ?a where id = ?id ".
String TSQLGather::MakeUpdateSQL(const TStringArray& vFields, const TStringArray& Values) const {
  String S, K;
  for (const TSQLFieldInfo& field : Fields) {
    const String item = DBName(field.Name) + u" = ?" + field.Name;
    if (field.IsKey)
      Append(K, u" and ", item);
    else
      Append(S, u",", item);
  }
  for (size_t i = 0; i < vFields.size(); ++i)
    Append(S, u",", DBName(vFields[i]) + u" = " + SQLLiteral(i < Values.size() ? Values[i] : String()));
  const String result = Format(u"update %s set %s where %s ", {DBName(TableName), S, K});
  LogRecentSQL(result);
  return result;
}

String TSQLGather::MakeUpdateSQL() const { return MakeUpdateSQL({}, {}); }

// Only key fields build the condition, each as "name = ?name".
String TSQLGather::MakeDeleteSQL() const {
  String K;
  for (const TSQLFieldInfo& field : Fields)
    if (field.IsKey) Append(K, u" and ", DBName(field.Name) + u" = ?" + field.Name);
  const String result = Format(u"delete from %s where %s", {DBName(TableName), K});
  LogRecentSQL(result);
  return result;
}

// ---- the recent-statement log -------------------------------------------------------------------------

void TSQLRecent::Recent(StringView statement) {
  // Each entry is a line of 58 asterisks, a blank line, the statement with every '^' removed, and
  // a trailing blank line.
  if (statement.empty()) return;
  String entry = StringOfChar(u'*', 58) + u"\r\n\r\n";
  for (Char c : statement)
    if (c != u'^') entry += c;
  entry += u"\r\n\r\n";

  std::lock_guard<std::mutex> lock(FLock);
  // A single entry never exceeds the limit; a longer one is cut to FLimit characters.
  if (static_cast<int64_t>(entry.size()) > FLimit) entry.resize(static_cast<size_t>(FLimit));
  const int64_t length = static_cast<int64_t>(entry.size());
  // FEntries holds each stored entry's length in order, so the oldest entries can be dropped
  // whole. For example, with FLimit 1024, 900 chars held and a new entry of 200: keep = 1024 - 256
  // - 200 = 568. Entries are dropped until at most 568 remain, leaving at most 768 (3/4 of the
  // limit) after the write.
  if (CharCount() + length > FLimit) {
    // Drop the oldest entries down to three quarters of the limit, so trimming stays rare.
    const int64_t keep = FLimit - FLimit / 4 - length;
    int64_t total = CharCount();
    size_t drop = 0;
    while (drop < FEntries.size() && total > std::max<int64_t>(keep, 0)) total -= FEntries[drop++];
    // The kept tail begins after the dropped characters. It is copied out before ClearData and
    // then written back, followed by removal of the matching lengths.
    const String rest = AsString().substr(static_cast<size_t>(CharCount() - total));
    ClearData();
    Write(rest);
    FEntries.erase(FEntries.begin(), FEntries.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  Write(entry);
  FEntries.push_back(length);
}

String TSQLRecent::Text() const {
  // The content is read under the same lock that Recent writes under.
  std::lock_guard<std::mutex> lock(FLock);
  return AsString();
}

int64_t TSQLRecent::Limit() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FLimit;
}

void TSQLRecent::SetLimit(int64_t value) {
  std::lock_guard<std::mutex> lock(FLock);
  // Values below 1024 are raised to 1024. The new limit takes effect at the next Recent.
  FLimit = std::max<int64_t>(value, 1024);
}

namespace {

// The holder's mutex guards creating and releasing Log, while each TSQLRecent locks its own
// content with FLock.
struct TRecentHolder {
  std::mutex Lock;
  Owned<TSQLRecent> Log;
};

TRecentHolder& RecentHolder() {
  static TRecentHolder* holder = new TRecentHolder();  // never destroyed: see the finaliser
  return *holder;
}

// The log is moved out under the lock and destroyed when the local goes out of scope, after the
// lock is released.
void FreeRecent() {
  TRecentHolder& holder = RecentHolder();
  Owned<TSQLRecent> log;
  {
    std::lock_guard<std::mutex> lock(holder.Lock);
    log = std::move(holder.Log);
  }
}

// Under the holder's lock.
TSQLRecent* EnsureRecent(TRecentHolder& holder) {
  // Once the runtime is finalized, no log is created again, so logging after FreeRecent does
  // nothing.
  if (RuntimeFinalized()) return nullptr;
  if (!holder.Log) holder.Log = New<TSQLRecent>();
  return holder.Log.get();
}

// The finaliser is registered on the first use of either entry point, and only once.
void EnsureFinalizer() {
  static std::once_flag registered;
  std::call_once(registered, [] { AddFinalizer(rsServices, FreeRecent); });
}

}  // namespace

// The result can be null after runtime finalization. The holder's lock is released on return, so
// it does not cover the caller's use of the pointer.
TSQLRecent* SQLRecent() {
  EnsureFinalizer();
  TRecentHolder& holder = RecentHolder();
  std::lock_guard<std::mutex> lock(holder.Lock);
  return EnsureRecent(holder);
}

// The holder's lock stays held across Recent, so FreeRecent cannot take and destroy the log during
// the write.
void LogRecentSQL(StringView statement) {
  if (statement.empty()) return;
  EnsureFinalizer();
  TRecentHolder& holder = RecentHolder();
  std::lock_guard<std::mutex> lock(holder.Lock);
  if (TSQLRecent* log = EnsureRecent(holder)) log->Recent(statement);
}

}  // namespace vantrel
