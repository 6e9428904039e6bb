// zelSQL: the SQL text builder.
//
//   TSQLEngine     a dialect: identifier quoting, the texts of false and true, ISO or US date
//                  patterns and paging. The neutral value (also DefaultSQLEngine) quotes nothing,
//                  writes "False"/"True", ISO dates and LIMIT/OFFSET paging.
//   TSQLGather     the statement builder, a value: fields, joins, conditions, order, group,
//                  having, window, with and paging parts, rendered as select, view, insert,
//                  update and delete texts with "?Name" parameters.
//   TSQLRecent     the recent-statement log every rendered text is appended to (bounded, locked).
//
// Values and names in the texts:
//   - Every value a condition or filter writes as a text literal goes through SQLLiteral: a single
//     quote, the value with each single quote doubled, a single quote ('O''Neil'). LIKE patterns
//     escape "%", "_" (and the escape character "!") of the value and add " escape '!'" when the
//     value holds "%", "_" or a backslash; other values give the plain pattern.
//   - Texts documented as SQL (FilterCustom, the text forms of FilterIn, RegisterJoin's custom
//     condition, RegisterHaving, AddWhere, MakeInsertSQL's values, WriteSQLText) are SQL written by
//     the program and go in as they stand: never pass a user's value through them.
//   - DBName quotes names written in the program (a name holding the quote character or "(" is
//     taken as already quoted or as an expression). StrictDBName is for names that come from data
//     (schema files, JSON field lists, table names handed to helpers): the whole name becomes one
//     identifier, embedded quote characters doubled; in a dialect that does not quote, a plain name
//     (ASCII letter or "_", then letters, digits, "_") stays as it is and any other is enclosed in
//     double quotes.
//   - Numbers are written with "." as the decimal separator whatever the process settings say.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Json.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SSQLLikeOperator = u"Operator \"%s\" cannot be used with like";
inline constexpr const char16_t* SSQLNotANumber = u"'%s' is not a valid number";
}  // namespace msg

using TStringArray = std::vector<String>;
using TFormatArgs = std::initializer_list<FormatArg>;

// ---- dialects -------------------------------------------------------------------------------------

struct TSQLEngine {
  String Name;     // "postgresql", "firebird", "sqlite"; "" neutral
  Char Quote = 0;  // identifier quote, 0 for none
  bool UseQuote = false;
  std::array<String, 2> Bools{u"False", u"True"};  // text of false, of true
  bool IsoSQL = true;                              // ISO dates and LIMIT/OFFSET, else US and FIRST

  // The name enclosed in Quote, unless quoting is off, the name is "*", or it already holds the
  // quote character or "(".
  String DBName(StringView name) const;
  // The name as one identifier, for names from data (see the head of this file).
  String StrictDBName(StringView name) const;
  bool NumericBoolean() const { return Bools[1] == u"1"; }
  String DateFormat() const { return IsoSQL ? u"yyyy-mm-dd" : u"mm/dd/yyyy"; }
  String DateTimeFormat() const { return IsoSQL ? u"yyyy-mm-dd hh:nn:ss" : u"mm/dd/yyyy hh:nn:ss"; }

  String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys) const;
  String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys,
                   const TStringArray& order) const;
};
using PSQLEngine = const TSQLEngine*;

TSQLEngine PostgreSQLEngine(bool useQuote);
TSQLEngine FirebirdSQLEngine(bool useQuote);
TSQLEngine SQLiteSQLEngine();

// The process-wide neutral dialect; it never changes.
const TSQLEngine& DefaultSQLEngine();

String QuoteEngineDBName(StringView name, const TSQLEngine& engine);
String QuoteDBName(StringView name);  // through DefaultSQLEngine: the name unchanged
String QuoteStrictDBName(StringView name, const TSQLEngine& engine);
String EngineBoolStr(bool value, const TSQLEngine& engine);
String SQLBoolStr(bool value);
// A single quote, the value in the default dialect's date (date-time) pattern, a single quote.
String SQLDate(TDateTime value);
String SQLDateTime(TDateTime value);
// The one literal writer: "'" + value with every single quote doubled + "'".
String SQLLiteral(StringView value);
// Numbers as SQL texts, "." as decimal separator: up to 15 significant digits; currency with up
// to four decimals.
String SQLFloat(double value);
String SQLCurrency(Currency value);
// A variant as SQL: integers and Booleans as their text, doubles and currency as SQLFloat and
// SQLCurrency, dates as SQLDate (no time of day) or SQLDateTime, anything else as the
// SQLLiteral of its text. False (and `text` empty) for an unassigned or null value and for a
// value whose text is empty.
bool VariantToSQL(const Variant& value, String& text);

String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys);
String ForSelect(const String& table, const TStringArray& fields, const TStringArray& keys,
                 const TStringArray& order);
// Extras are "function->column" texts (Algorithms of the insert and update texts).
String ForInsert(const String& table, const TStringArray& fields, const TStringArray& returns,
                 const TStringArray& extras);
String ForUpdate(const String& table, const TStringArray& fields, const TStringArray& keys,
                 const TStringArray& returns, const TStringArray& extras);
String ForUpdate(const String& table, const TStringArray& fields, const TStringArray& keys);

// The process-wide date 3000-12-31 that stands for an open upper bound.
inline constexpr TDateTime MaxDate = 402133.0;

// ---- the statement builder ------------------------------------------------------------------------

struct TSQLFieldInfo {
  String Name;
  String Alias;
  bool IsKey = false;
  String Source;
  const String& DisplayName() const { return Alias.empty() ? Name : Alias; }
};

enum TJoinType : int32_t { jtLeft, jtInner };  // any other value is no join type
String JoinTypeText(TJoinType type);           // "left", "inner", else ""

struct TSQLGather;
using PSQLGather = TSQLGather*;

struct TSQLGather {
 private:
  TSQLEngine FSQLEngine;
  String FStackWhere;

 public:
  std::vector<TSQLFieldInfo> Fields;
  String Params;
  String Joins;
  String Where;
  String Window;
  String WithStatement;
  String Limit;
  String Skip;
  String OrderBy;
  String GroupBy;
  String Having;
  String TableName;
  bool InBrackets = false;
  int64_t Tag = 0;

  TSQLGather() = default;
  explicit TSQLGather(const String& tableName);
  TSQLGather(const String& format, TFormatArgs args);

  // ---- lifecycle and dialect ----
  void Clear();  // keeps the dialect and the bracket state
  void SetSQLEngine(const TSQLEngine& engine) { FSQLEngine = engine; }
  PSQLEngine SQLEngine() const;  // the own dialect when it has a Name, else DefaultSQLEngine
  PSQLGather Pointer() { return this; }
  int32_t FieldsCount() const { return static_cast<int32_t>(Fields.size()); }

  // ---- names ----
  String DBName(StringView name) const;
  // The select item: the field text as is when it holds '"', ':', '.' or '(', else its DBName;
  // a blank; the DBName of the alias (nothing when empty).
  String DBName(StringView field, StringView alias) const;
  String DBName(int32_t index) const;
  String DBName(const TStringArray& names) const;
  String StrictDBName(StringView name) const;

  // ---- registering ----
  void RegisterField(const String& vField, bool vIsKey = false, const String& vAlias = u"",
                     const String& vSource = u"");
  void RegisterField(const String& vField, TFormatArgs args, bool vIsKey, const String& vAlias);
  void RegisterField(const TStringArray& vFields);
  void RegisterFieldGroupBy(const String& vField, bool vOrderBy, const String& vAlias);
  void RegisterFieldGroupBy(const TStringArray& vFields, bool vOrderBy);
  void RegisterAggregate(const String& vName, const String& vField, const String& vAlias);
  void RegisterAggregate(const String& vName, const TStringArray& vFields);
  void RegisterGroup(const String& vGroup);
  void RegisterGroup(const TStringArray& vGroups);
  void RegisterOrder(const String& vField);  // a leading "-" orders the rest descending
  void RegisterOrder(const String& vField, bool vDesc);
  void RegisterOrder(const String& vField, TFormatArgs args, bool vDesc);
  void RegisterOrder(const TStringArray& vOrderBy, bool vDesc);
  void RegisterLimit(int32_t value);
  void RegisterLimit(const String& value);
  void RegisterSkip(int32_t value);
  void RegisterSkip(const String& value);
  void RegisterJoin(const String& vJoin, bool vAddFirst);
  void RegisterJoin(const String& vJoin, TFormatArgs args, bool vAddFirst);
  void RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld, TJoinType vType,
                    bool vAddFirst, const String& vSource);
  void RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                    const String& vAndCustom, TJoinType vType, bool vAddFirst);
  void RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                    const String& vAndCustom, TFormatArgs args, TJoinType vType, bool vAddFirst);
  void RegisterJoin(const String& vTable, const String& vField, const String& vLinkFld,
                    const String& vExField, const String& vExLinkFld, TJoinType vType, bool vAddFirst,
                    const String& vSource);
  void RegisterWithStatement(const String& vWith, bool vRecursive);
  void RegisterWithStatement(const String& vName, const String& vSQL, bool vRecursive);
  void RegisterWithStatement(const String& vWith, TFormatArgs args, bool vRecursive);
  void RegisterWindow(const String& vWindow);
  void RegisterWindow(const String& vWindow, TFormatArgs args);
  void RegisterHaving(const String& vHaving);
  void RegisterHaving(const String& vHaving, TFormatArgs args);

  // ---- rendering (each text is logged) ----
  String MakeSelectSQL(bool WithKeys, bool ForUpdate, bool NoWait) const;
  String MakeSelectSQL(bool WithKeys, bool ForUpdate) const {
    return MakeSelectSQL(WithKeys, ForUpdate, false);
  }
  String MakeSelectSQL() const { return MakeSelectSQL(false, false, false); }
  String FlatSelectSQL() const;
  String AsWithStatment(const String& vName, bool vFlat) const;
  String MakeViewSQL(const String& vName, bool vIsReplace, bool vIsTemp) const;
  void CopyToJson(TJSONObject& json) const;
  String MakeInsertSQL(const TStringArray& vFields, const TStringArray& Values,
                       const TStringArray& Returns) const;
  String MakeInsertSQL(const TStringArray& vFields, const TStringArray& Values) const;
  String MakeInsertSQL() const;
  // The extra columns get their values as text literals.
  String MakeUpdateSQL(const TStringArray& vFields, const TStringArray& Values) const;
  String MakeUpdateSQL() const;
  String MakeDeleteSQL() const;

  // ---- joining and groups ----
  void JoinAndOr(const String& vAndOr);
  void OpenBrackets();
  void CloseBrackets(const String& vAndOr);
  void AppendBrackets();

  // ---- filters: one condition each, nothing when the value is empty ----
  void FilterCustom(const String& vCustStr, const String& vAndOr);  // SQL text
  void FilterCustom(const String& vCustStr, TFormatArgs args, const String& vAndOr);
  void FilterCustom(bool vCheck, const String& vCustStr, TFormatArgs args, const String& vAndOr);
  void FilterText(const String& vFieldName, const String& Value, const String& vAndOr);
  void FilterLike(const String& vFieldName, const String& Value, const String& vAndOr,
                  const String& vFunction = u"");
  void FilterLike(const TStringArray& vFields, const String& Value, const String& vAndOr,
                  const String& vFunction = u"");
  void FilterLeftLike(const String& vFieldName, const String& Value, const String& vAndOr);
  void FilterNotLike(const String& vFieldName, const String& Value, const String& vAndOr);
  void FilterLikeWords(const String& vFieldName, const String& Value, const String& vAndOr);
  // The text forms take the list as SQL text ("1, 2, 3" or a sub-select).
  void FilterIn(const String& vFieldName, const String& Value, const String& vIn, const String& vAndOr);
  void FilterIn(const String& vFieldName, const String& Value, TFormatArgs args, const String& vIn,
                const String& vAndOr);
  // Each value becomes a text literal.
  void FilterIn(const String& vFieldName, const TStringArray& Values, const String& vIn,
                const String& vAndOr);
  void FilterStr(const String& vFieldName, const String& Value, const String& vEqual, const String& vAndOr);
  // Texts and dates as literals, numbers as numbers, Booleans as "True"/"False".
  void FilterVariant(const String& vFieldName, const Variant& Value, const String& vEqual,
                     const String& vAndOr);
  void FilterNumber(const String& vFieldName, int64_t vNumber, const String& vEqual, const String& vAndOr);
  void FilterNumber(const String& vFieldName, Currency vNumber, const String& vEqual, const String& vAndOr);
  void FilterRangeNumber(const String& vFieldName, int64_t vFromNumber, int64_t vToNumber);
  // -1: is not null, -2: is null, 0: nothing.
  void FilterData(const String& vFieldName, int64_t Value, const String& vEqual, const String& vAndOr);
  void FilterData(const String& vFieldName, int64_t vFrom, int64_t vTo, const String& vAndOr);
  void FilterRangeData(const String& vFieldName, int64_t vFromNumber, int64_t vToNumber);
  void FilterBool(const String& vFieldName, bool vCheck, bool AValue, const String& vAndOr);
  void FilterBool(const String& vFieldName, bool AValue, const String& vAndOr);
  void FilterAny(const String& vFieldName, const String& Value, const String& vEqual, const String& vAndOr);
  void FilterAny(const String& vFieldName, const String& Value, TFormatArgs args, const String& vEqual,
                 const String& vAndOr);
  void FilterAny(const String& vFieldName, const std::vector<int32_t>& Value, const String& vEqual,
                 const String& vAndOr);
  void FilterOverlaps(const String& vFieldName, const String& Value, const String& vAndOr);
  void FilterFromTo(const String& vField, const String& Text, const String& vAndOr);
  void FilterParam(const String& vFieldName, const String& vEqual, const String& vAndOr);
  void FilterParam(const TStringArray& vFields, const String& vEqual, const String& vAndOr);
  // A bracket group of conditions from the JSON object's values (names through StrictDBName).
  void FilterParam(const TStringArray& vFields, const TJSONValue* vData, const String& vAndOr);
  void FilterParam(const TStringArray& vFields, const TStringArray& vDateFields, const TJSONValue* vData,
                   const String& vAndOr);

  // ---- operator operations over a value typed by a user ("<5", ">=x", "<>abc") ----
  // The rest must read as a number ("." decimal separator); else EzelException SSQLNotANumber.
  void AddNumber(const String& vAndOr, const String& vFieldName, const String& Value);
  void AddAbsolute(const String& vAndOr, const String& vFieldName, const String& Value);
  // Operators "=" and "<>" only; any other raises EzelException SSQLLikeOperator.
  void AddLike(const String& vAndOr, const String& vFieldName, const String& Value);
  void AddData(const String& vAndOr, const String& vFieldName, int32_t Value);
  // The rest read as "yyyy-mm-dd" in the current calendar (UniISOStrToDate), written by SQLDate.
  void AddDate(const String& vAndOr, const String& vFieldName, const String& Value);
  // Splits the operator off the front of Value and returns it ("=" when there is none).
  static String CheckEquals(String& Value);

  // ---- other condition operations ----
  static void AddAndOr(String& vSQL, const String& S, const String& vAndOr);
  void AddWhere(const String& vWhere, bool Brackets);  // SQL text
  void AppendWhere();
  void AppendWhere(String& vSQL) const;
  String PlainWhere();
  String SqlFormatData(const String& FieldName, int64_t vData, const String& vEqual);
  String SqlFormatNumber(const String& FieldName, Currency vData, const String& vEqual);
  bool FindField(const String& vField, const String& vSource) const;
  static String JoinFields(const TStringArray& vFields);
  // The fields joined with single blanks, NULLs left out: "concat_ws(' ', A, B)"; in the SQLite
  // dialect (which has no concat_ws) "substr(coalesce(' ' || A, '') || coalesce(' ' || B, ''), 2)".
  static String LikeConcat(const TStringArray& vFields);
  static String LikeConcat(const TStringArray& vFields, const String& Value);
  static String LikeConcat(const TStringArray& vFields, const TSQLEngine& engine);
  static String LikeConcat(const TStringArray& vFields, const String& Value, const TSQLEngine& engine);

  // ---- date, time and JSON filters ----
  void FilterDate(const String& vFieldName, TDateTime vDate, const String& vEqual, const String& vAndOr,
                  bool vTime);
  void FilterEqualDateTime(const String& vFieldName, TDateTime vDate, const String& vAndOr);
  void FilterToDateTime(const String& vFieldName, TDateTime vDate, const String& vAndOr);
  void FilterRangeDate(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate);
  void FilterDateEx(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate, const String& vAndOr,
                    bool vCastToDate);
  void FilterDateTime(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate, const String& vAndOr);
  void FilterNotDate(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate, const String& vAndOr);
  void FilterBetweenDateTime(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate,
                             const String& vAndOr);
  void FilterTime(const String& vFieldName, TDateTime vFromTime, TDateTime vToTime, const String& vAndOr);
  void FilterDateTime(TDateTime vDate, const String& vFromFieldName, const String& vToFieldName,
                      const String& vAndOr);
  void FilterOverlaps(const String& vFromFieldName, const String& vToFieldName, TDateTime vFromDate,
                      TDateTime vToDate, const String& vAndOr);
  String SqlFormatDate(const String& FieldName, TDateTime FromDate, TDateTime ToDate);

 private:
  // The filters over a field text already quoted (F).
  void DoFilterLike(const String& F, const String& Value, const String& vAndOr, const String& vFunction);
  void DoFilterNumber(const String& F, const String& number, const String& vEqual, const String& vAndOr);
  void DoFilterBool(const String& F, bool AValue, const String& vAndOr);
  void DoFilterDate(const String& F, TDateTime vDate, const String& vEqual, const String& vAndOr, bool vTime);
  void DoFilterRange(const String& G, TDateTime vFromDate, TDateTime vToDate, const String& lower,
                     const String& upper, const String& vAndOr);
  void AddOperatorJoin(const String& vAndOr);
};

// ---- the recent-statement log ---------------------------------------------------------------------

// Each statement is appended as a line of 58 "*", an empty line, the statement without "^" and an
// empty line (CR LF line ends). The log keeps at most Limit characters: the oldest entries go
// first, and a statement longer than the limit on its own is kept cut to it. Appends and Text are
// locked; read the log through Text.
class TSQLRecent : public TzelBuffer {
 public:
  static constexpr int64_t kDefaultLimit = int64_t(1) << 20;  // characters

  void Recent(StringView statement);
  String Text() const;
  int64_t Limit() const;
  void SetLimit(int64_t value);  // at least 1024 characters

 private:
  mutable std::mutex FLock;
  int64_t FLimit = kDefaultLimit;
  std::vector<int64_t> FEntries;  // character length of each entry, oldest first
};

// The process-wide log, created on first use; nil after shutdown.
TSQLRecent* SQLRecent();
void LogRecentSQL(StringView statement);

}  // namespace vantrel
