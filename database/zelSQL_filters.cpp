// zelSQL (conditions): joining, bracket groups, the value filters, the operator operations and the
// date, time and JSON filters of TSQLGather.
#include <algorithm>

#include "base/UniDates.h"
#include "base/quUtils.h"
#include "base/tavClasses.h"
#include "database/zelSQL.h"
#include "framework/zelStrings.h"

namespace vantrel {

namespace {

// The escape character written into LIKE patterns; it has to stay the same character as the one
// EscapeClause names.
constexpr Char kLikeEscape = u'!';

// The pattern literal of a LIKE over `value` with "%" before and after as asked. A value holding
// "%", "_" or a backslash gets its "%", "_" and "!" escaped with "!", and `escaped` is set: the
// caller writes EscapeClause after the pattern.
String LikePattern(StringView value, bool leading, bool trailing, bool& escaped) {
  // Escaping is all or nothing: a value holding none of the three characters is copied unchanged,
  // so a "!" in it stays a plain character. Example: "5%" with both ends asked gives the body
  // "%5!%%" and sets escaped.
  escaped = value.find_first_of(u"%_\\") != StringView::npos;
  String body;
  if (leading) body += u'%';
  for (Char c : value) {
    if (escaped && (c == u'%' || c == u'_' || c == kLikeEscape)) body += kLikeEscape;
    body += c;
  }
  if (trailing) body += u'%';
  return SQLLiteral(body);
}

// Empty when no escaping was done, so plain patterns carry no escape clause.
String EscapeClause(bool escaped) { return escaped ? String(u" escape '!'") : String(); }

// Settings whose decimal separator is a dot, so AddNumber reads "1.5" the same whatever a default
// TFormatSettings holds.
const TFormatSettings& DotSettings() {
  static const TFormatSettings& settings =
      *new TFormatSettings([] {  // leaked on purpose: no exit-time destructor
        TFormatSettings s;
        s.DecimalSeparator = u'.';
        return s;
      }());
  return settings;
}

// D, DT and T turn a TDateTime into an SQL date, timestamp or time literal; the formats of D and
// DT come from SQLDate and SQLDateTime.
String D(TDateTime value) { return SQLDate(value); }
String DT(TDateTime value) { return SQLDateTime(value); }
// The last millisecond of the day: 23:59:59.999 on the date part of value, whatever time value
// held.
TDateTime EndOfDay(TDateTime value) { return DateOf(value) + EncodeTime(23, 59, 59, 999); }
// Whole seconds only: milliseconds are dropped, so 08:30:15.750 gives '08:30:15'.
String T(TDateTime value) { return u"'" + FormatDateTime(u"hh:nn:ss", value) + u"'"; }

// The words of FilterLikeWords: cut at blanks, CR and LF outside single or double quotes (the
// quotes stay in the word), trimmed, empty ones dropped.
TStringArray LikeWords(StringView value) {
  // Example: `ab "c d"  e` gives the three words ab, "c d" and e; the doubled blank makes an empty
  // word that is dropped. An unclosed quote runs to the end of the text.
  TStringArray words;
  String word;
  // Holds the opening quote character while inside a quoted part, 0 outside.
  Char quote = 0;
  auto flush = [&] {
    String trimmed = Trim(word);
    if (!trimmed.empty()) words.push_back(std::move(trimmed));
    word.clear();
  };
  for (Char c : value) {
    if (quote != 0) {
      word += c;
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
      word += c;
    } else if (c == u' ' || c == u'\r' || c == u'\n') {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return words;
}

// A part of FilterFromTo is kept when it reads as a decimal integer other than 0.
bool KeepPart(const String& part) {
  // Example: "12" is kept, while "0" and "x" are not, so FilterFromTo treats them as missing.
  int64_t value = 0;
  return TryStrToDecimal(part, value) && value != 0;
}

}  // namespace

// ---- joining and groups ---------------------------------------------------------------------------

void TSQLGather::JoinAndOr(const String& vAndOr) {
  // Nothing is written before the first condition, so the gathered text never starts with an
  // operator.
  if (Where.empty()) return;
  // Inside a bracket group conditions stay on one line; outside, each join starts a new line
  // indented by six blanks.
  Where += InBrackets ? u" " : u"\r      ";
  Where += vAndOr;
}

// One level only: FStackWhere holds a single saved text, so a second OpenBrackets before
// CloseBrackets replaces it. The group is built in an emptied Where, and every JoinAndOr meanwhile
// sees InBrackets set.
void TSQLGather::OpenBrackets() {
  InBrackets = true;
  FStackWhere = Where;
  Where.clear();
}

void TSQLGather::CloseBrackets(const String& vAndOr) {
  // Without an open group nothing changes, so an extra call does nothing.
  if (!InBrackets) return;
  InBrackets = false;
  // The group comes first: Where becomes "(group)" and the saved text is added after it through
  // FilterCustom, joined by vAndOr on a new line and wrapped in its own brackets.
  if (!Where.empty()) {
    Where = u"(" + Where + u")";
    // InBrackets is already cleared here, so this join uses the line-break form.
    FilterCustom(FStackWhere, vAndOr);
  } else {
    // An empty group restores the saved text untouched.
    Where = FStackWhere;
  }
  FStackWhere.clear();
}

void TSQLGather::AppendBrackets() {
  // Wraps everything gathered so far in one pair of brackets, e.g. before more conditions are
  // joined with "or".
  if (!Where.empty()) Where = u"(" + Where + u")";
}

// ---- filters ----------------------------------------------------------------------------------------

void TSQLGather::FilterCustom(const String& vCustStr, const String& vAndOr) {
  // An empty condition is skipped with no join, so callers can pass conditions that may be empty.
  if (vCustStr.empty()) return;
  JoinAndOr(vAndOr);
  Where += u" (" + vCustStr + u")";
}

void TSQLGather::FilterCustom(const String& vCustStr, TFormatArgs args, const String& vAndOr) {
  // The condition text is a format string expanded with args before use.
  FilterCustom(Format(vCustStr, args), vAndOr);
}

void TSQLGather::FilterCustom(bool vCheck, const String& vCustStr, TFormatArgs args, const String& vAndOr) {
  if (vCheck) FilterCustom(vCustStr, args, vAndOr);
}

void TSQLGather::FilterText(const String& vFieldName, const String& Value, const String& vAndOr) {
  // Nothing is written when the field or the value is empty; the value is quoted through
  // SQLLiteral.
  if (vFieldName.empty() || Value.empty()) return;
  JoinAndOr(vAndOr);
  Where += u" (" + DBName(vFieldName) + u" = " + SQLLiteral(Value) + u")";
}

// F is already a database name or expression. With vFunction both sides are wrapped in it, giving
// "(fn(F) like fn('%x%'))", and the escape clause follows the wrapped pattern.
void TSQLGather::DoFilterLike(const String& F, const String& Value, const String& vAndOr,
                              const String& vFunction) {
  bool escaped = false;
  const String pattern = LikePattern(Value, true, true, escaped);
  JoinAndOr(vAndOr);
  if (vFunction.empty())
    Where += u" (" + F + u" like " + pattern + EscapeClause(escaped) + u")";
  else
    Where += u" (" + vFunction + u"(" + F + u") like " + vFunction + u"(" + pattern + u")" +
             EscapeClause(escaped) + u")";
}

void TSQLGather::FilterLike(const String& vFieldName, const String& Value, const String& vAndOr,
                            const String& vFunction) {
  // Skips an empty field or value; the value may appear anywhere in the field, with % at both
  // ends.
  if (vFieldName.empty() || Value.empty()) return;
  DoFilterLike(DBName(vFieldName), Value, vAndOr, vFunction);
}

void TSQLGather::FilterLike(const TStringArray& vFields, const String& Value, const String& vAndOr,
                            const String& vFunction) {
  // The fields are joined into one blank-separated expression for the connection's engine; an
  // empty list gives an empty expression, which the called overload skips.
  FilterLike(LikeConcat(vFields, *SQLEngine()), Value, vAndOr, vFunction);
}

void TSQLGather::FilterLeftLike(const String& vFieldName, const String& Value, const String& vAndOr) {
  // Matches values that start with Value, with only a trailing %; unlike FilterLike the field name
  // is not checked for empty.
  if (Value.empty()) return;
  bool escaped = false;
  const String pattern = LikePattern(Value, false, true, escaped);
  JoinAndOr(vAndOr);
  Where += u" (" + DBName(vFieldName) + u" like " + pattern + EscapeClause(escaped) + u")";
}

void TSQLGather::FilterNotLike(const String& vFieldName, const String& Value, const String& vAndOr) {
  if (Value.empty()) return;
  bool escaped = false;
  const String pattern = LikePattern(Value, true, true, escaped);
  JoinAndOr(vAndOr);
  Where += u" (" + DBName(vFieldName) + u" not like " + pattern + EscapeClause(escaped) + u")";
}

// Each word must match somewhere in the field, the matches joined by vAndOr inside one pair of
// brackets; e.g. "ab cd" with "and" gives a like for '%ab%' and one for '%cd%'. Quoted words keep
// their quotes and are matched with them.
void TSQLGather::FilterLikeWords(const String& vFieldName, const String& Value, const String& vAndOr) {
  const TStringArray words = LikeWords(Value);
  if (words.empty()) return;
  const String F = DBName(vFieldName);
  JoinAndOr(vAndOr);
  // The bracket is written without a blank; DoFilterLike then finds Where non-empty and, given an
  // empty vAndOr, adds only the line separator.
  Where += u"(";
  for (size_t i = 0; i < words.size(); ++i) {
    // The operator between words is written here, because DoFilterLike is given an empty vAndOr.
    if (i > 0) Where += u" " + vAndOr;
    DoFilterLike(F, words[i], u"", u"");
  }
  Where += u")";
}

void TSQLGather::FilterIn(const String& vFieldName, const String& Value, const String& vIn,
                          const String& vAndOr) {
  // Value is a ready list written as is, e.g. "1, 2, 3"; vIn is the operator placed before the
  // brackets.
  if (Value.empty()) return;
  JoinAndOr(vAndOr);
  Where += u" (" + DBName(vFieldName) + u" " + vIn + u" (" + Value + u"))";
}

void TSQLGather::FilterIn(const String& vFieldName, const String& Value, TFormatArgs args, const String& vIn,
                          const String& vAndOr) {
  FilterIn(vFieldName, Format(Value, args), vIn, vAndOr);
}

void TSQLGather::FilterIn(const String& vFieldName, const TStringArray& Values, const String& vIn,
                          const String& vAndOr) {
  // Each value is quoted with SQLLiteral and joined by ", "; an empty array writes nothing.
  if (Values.empty()) return;
  String list;
  for (const String& value : Values) {
    if (!list.empty()) list += u", ";
    list += SQLLiteral(value);
  }
  FilterIn(vFieldName, list, vIn, vAndOr);
}

void TSQLGather::FilterStr(const String& vFieldName, const String& Value, const String& vEqual,
                           const String& vAndOr) {
  if (Value.empty()) return;
  JoinAndOr(vAndOr);
  // An empty vEqual means "="; no blanks are put around the operator.
  Where += u" (" + DBName(vFieldName) + (vEqual.empty() ? String(u"=") : vEqual) + SQLLiteral(Value) + u")";
}

void TSQLGather::FilterVariant(const String& vFieldName, const Variant& Value, const String& vEqual,
                               const String& vAndOr) {
  String text;
  // A variant that VariantToSQL cannot turn into SQL text gives no condition.
  if (!VariantToSQL(Value, text)) return;
  JoinAndOr(vAndOr);
  Where += u" (" + DBName(vFieldName) + (vEqual.empty() ? String(u"=") : vEqual) + text + u")";
}

void TSQLGather::DoFilterNumber(const String& F, const String& number, const String& vEqual,
                                const String& vAndOr) {
  // No empty or zero check: every call writes a condition.
  JoinAndOr(vAndOr);
  Where += u" (" + F + vEqual + number + u")";
}

void TSQLGather::FilterNumber(const String& vFieldName, int64_t vNumber, const String& vEqual,
                              const String& vAndOr) {
  DoFilterNumber(DBName(vFieldName), IntToStr(vNumber), vEqual, vAndOr);
}

void TSQLGather::FilterNumber(const String& vFieldName, Currency vNumber, const String& vEqual,
                              const String& vAndOr) {
  DoFilterNumber(DBName(vFieldName), SQLCurrency(vNumber), vEqual, vAndOr);
}

void TSQLGather::FilterRangeNumber(const String& vFieldName, int64_t vFromNumber, int64_t vToNumber) {
  // Both bounds are always written, 0 included, each joined with "and".
  FilterNumber(vFieldName, vFromNumber, u">=", u"and");
  FilterNumber(vFieldName, vToNumber, u"<=", u"and");
}

void TSQLGather::FilterData(const String& vFieldName, int64_t Value, const String& vEqual,
                            const String& vAndOr) {
  // Value picks the case: 0 writes nothing, -1 writes "is not null", -2 writes "is null", and any
  // other value is compared with vEqual, "=" by default. So ids -1 and -2 cannot be matched by
  // value here.
  if (vFieldName.empty() || Value == 0) return;
  const String F = DBName(vFieldName);
  JoinAndOr(vAndOr);
  if (Value == -1)
    Where += u" (" + F + u" is not null)";
  else if (Value == -2)
    Where += u" (" + F + u" is null)";
  else
    Where += u" (" + F + (vEqual.empty() ? String(u"=") : vEqual) + IntToStr(Value) + u")";
}

void TSQLGather::FilterData(const String& vFieldName, int64_t vFrom, int64_t vTo, const String& vAndOr) {
  // A zero bound is open: both set gives between, only vFrom gives >=, only vTo gives <=, both
  // zero write nothing. Negative bounds are written as numbers, not as the null tests.
  if (vFieldName.empty() || (vFrom == 0 && vTo == 0)) return;
  const String F = DBName(vFieldName);
  JoinAndOr(vAndOr);
  if (vFrom != 0 && vTo != 0)
    Where += u" (" + F + u" between " + IntToStr(vFrom) + u" and " + IntToStr(vTo) + u")";
  else if (vFrom != 0)
    Where += u" (" + F + u">=" + IntToStr(vFrom) + u")";
  else
    Where += u" (" + F + u"<=" + IntToStr(vTo) + u")";
}

void TSQLGather::FilterRangeData(const String& vFieldName, int64_t vFromNumber, int64_t vToNumber) {
  // Each bound goes through the single-value FilterData, so 0 skips that bound and -1 or -2 turn
  // it into a null test.
  FilterData(vFieldName, vFromNumber, u">=", u"and");
  FilterData(vFieldName, vToNumber, u"<=", u"and");
}

void TSQLGather::DoFilterBool(const String& F, bool AValue, const String& vAndOr) {
  JoinAndOr(vAndOr);
  // On engines that store booleans as numbers, any non-zero value counts as true, so "<> 0" is
  // written rather than an equality.
  if (DefaultSQLEngine().NumericBoolean())
    Where += AValue ? u" (" + F + u" <> 0)" : u" (" + F + u" = 0)";
  else
    Where += u" (" + F + u" = " + SQLBoolStr(AValue) + u")";
}

void TSQLGather::FilterBool(const String& vFieldName, bool vCheck, bool AValue, const String& vAndOr) {
  // vCheck false writes nothing, letting callers pass a condition flag straight through.
  if (vCheck) DoFilterBool(DBName(vFieldName), AValue, vAndOr);
}

void TSQLGather::FilterBool(const String& vFieldName, bool AValue, const String& vAndOr) {
  FilterBool(vFieldName, true, AValue, vAndOr);
}

void TSQLGather::FilterAny(const String& vFieldName, const String& Value, const String& vEqual,
                           const String& vAndOr) {
  if (Value.empty()) return;
  const String op = vEqual.empty() ? String(u"=") : vEqual;
  const String F = DBName(vFieldName);
  JoinAndOr(vAndOr);
  // Value is an array literal such as "{1,2}". F <> any(...) would hold when F differs from at
  // least one element, so "<>" is written as not (F = any(...)), true when no element equals F.
  if (op == u"<>")
    Where += u" not (" + F + u" = " + u" any(" + SQLLiteral(Value) + u"))";
  else
    Where += u" (" + F + u" " + op + u" any(" + SQLLiteral(Value) + u"))";
}

void TSQLGather::FilterAny(const String& vFieldName, const String& Value, TFormatArgs args,
                           const String& vEqual, const String& vAndOr) {
  FilterAny(vFieldName, Format(Value, args), vEqual, vAndOr);
}

void TSQLGather::FilterAny(const String& vFieldName, const std::vector<int32_t>& Value, const String& vEqual,
                           const String& vAndOr) {
  if (Value.empty()) return;
  // Example: {3, 7} gives the text "{3,7}", which the string overload quotes and compares with
  // any.
  String list = u"{";
  for (size_t i = 0; i < Value.size(); ++i) {
    if (i > 0) list += u',';
    list += IntToStr(Value[i]);
  }
  list += u'}';
  FilterAny(vFieldName, list, vEqual, vAndOr);
}

void TSQLGather::FilterOverlaps(const String& vFieldName, const String& Value, const String& vAndOr) {
  if (Value.empty()) return;
  JoinAndOr(vAndOr);
  // "&&" is the array-overlap operator: true when both arrays share an element.
  Where += u" (" + DBName(vFieldName) + u" && " + SQLLiteral(Value) + u")";
}

void TSQLGather::FilterFromTo(const String& vField, const String& Text, const String& vAndOr) {
  // Reads a range text split at "-". Both parts kept give between, e.g. "10-20"; only the lower
  // one gives >= when the text ends in "-" and = otherwise; only the upper one gives <=, e.g.
  // "0-20" drops the "0" and gives F<=20. With no part kept the range is empty and FilterCustom
  // writes nothing.
  const String T = Trim(Text);
  if (T.empty()) return;
  String A = GetSplitPart(T, u'-', 0, u'"');
  String B = GetSplitPart(T, u'-', 1, u'"');
  if (!KeepPart(A)) A.clear();
  if (!KeepPart(B)) B.clear();
  const String F = DBName(vField);
  String range;
  if (!A.empty() && !B.empty())
    range = F + u" between " + A + u" and  " + B;
  else if (!A.empty())
    range = F + (T.back() == u'-' ? u">=" : u"=") + A;
  else if (!B.empty())
    range = F + u"<=" + B;
  FilterCustom(range, vAndOr);
}

void TSQLGather::FilterParam(const String& vFieldName, const String& vEqual, const String& vAndOr) {
  JoinAndOr(vAndOr);
  // The column goes through DBName, but the parameter name after "?" is vFieldName as given, e.g.
  // "(F = ?name)".
  Where += u" (" + DBName(vFieldName) + u" " + vEqual + u" ?" + vFieldName + u")";
}

void TSQLGather::FilterParam(const TStringArray& vFields, const String& vEqual, const String& vAndOr) {
  // One condition per field, all with the same operator and join.
  for (const String& field : vFields) FilterParam(field, vEqual, vAndOr);
}

void TSQLGather::FilterParam(const TStringArray& vFields, const TJSONValue* vData, const String& vAndOr) {
  // No date fields: every field is handled by its JSON kind.
  FilterParam(vFields, TStringArray(), vData, vAndOr);
}

void TSQLGather::FilterParam(const TStringArray& vFields, const TStringArray& vDateFields,
                             const TJSONValue* vData, const String& vAndOr) {
  // Builds one bracket group from the fields present in vData, so it must not be called while
  // another group is open.
  if (vFields.empty() || vData == nullptr) return;
  OpenBrackets();
  for (const String& name : vFields) {
    // Date fields are left to the second loop.
    if (tvu::Contains(vDateFields, name)) continue;
    const TJSONValue* value = vData->FindValue(name);
    if (value == nullptr) continue;
    const String F = StrictDBName(name);
    // By JSON kind: numbers compare equal through Currency, booleans go through DoFilterBool,
    // non-empty strings match anywhere with LIKE; other kinds are skipped.
    switch (value->Kind()) {
      case jvkNumber:
        DoFilterNumber(F, SQLCurrency(TJSONValueHelper::GetCurrency(vData, name)), u"=", u"and");
        break;
      case jvkBool: DoFilterBool(F, TJSONValueHelper::GetBoolean(vData, name), u"and"); break;
      case jvkString:
        if (!value->Value().empty()) DoFilterLike(F, value->Value(), u"and", u"");
        break;
      default: break;
    }
  }
  for (const String& name : vDateFields) {
    if (vData->FindValue(name) == nullptr) continue;
    const TDateTime date = TJSONValueHelper::GetDateTime(vData, name);
    // A zero date counts as unset.
    if (date == 0) continue;
    const String F = StrictDBName(name);
    // A date with a time of day gives F >= that day's date, the unused upper literal left empty; a
    // date without time compares equal to the date.
    if (TimeOf(date) != 0)
      DoFilterRange(F, date, 0, D(date), String(), u"and");
    else
      DoFilterDate(F, date, u"=", u"and", false);
  }
  // The group is joined to what came before with vAndOr; an empty group leaves Where as it was.
  CloseBrackets(vAndOr);
}

// ---- operator operations ----------------------------------------------------------------------------

String TSQLGather::CheckEquals(String& Value) {
  // Takes a leading comparison operator off Value and returns it, "=" when there is none; a second
  // character is taken only after "<" or ">". Examples: ">=5" gives ">=" and leaves "5"; "><5"
  // gives "<>"; "=>5" gives "=" and leaves ">5"; "5" gives "=" and leaves "5".
  if (Value.empty()) return u"=";
  auto isOp = [](Char c) { return c == u'<' || c == u'=' || c == u'>'; };
  if (!isOp(Value[0])) return u"=";
  String op(1, Value[0]);
  if ((Value[0] == u'<' || Value[0] == u'>') && Value.size() > 1 && isOp(Value[1])) op += Value[1];
  Value.erase(0, op.size());
  if (op == u"><") op = u"<>";
  return op;
}

void TSQLGather::AddOperatorJoin(const String& vAndOr) {
  // Unlike JoinAndOr the operator stays on the same line with a blank on each side; an empty
  // vAndOr writes nothing between conditions.
  if (!vAndOr.empty() && !Where.empty()) Where += u" " + vAndOr + u" ";
}

void TSQLGather::AddNumber(const String& vAndOr, const String& vFieldName, const String& Value) {
  String rest = Value;
  const String op = CheckEquals(rest);
  const String N = ExtractNumberChars(rest);
  double number = 0;
  // The number is only checked here: the text N, not the parsed double, goes into the SQL, and a
  // failure raises before Where is touched, naming the whole original Value.
  if (!TryStrToFloat(N, number, DotSettings())) throw EzelException(Format(msg::SSQLNotANumber, {Value}));
  AddOperatorJoin(vAndOr);
  Where += u"(" + DBName(vFieldName) + op + N + u")";
}

void TSQLGather::AddAbsolute(const String& vAndOr, const String& vFieldName, const String& Value) {
  String rest = Value;
  const String op = CheckEquals(rest);
  // The square of the field is compared with the square of the number, so the sign drops out: "-3"
  // and "3" both compare F*F with 9.
  const double number = EvalStrToFloat(rest, 0);
  const String F = DBName(vFieldName);
  AddOperatorJoin(vAndOr);
  Where += u"((" + F + u"*" + F + u")" + op + SQLFloat(number * number) + u")";
}

void TSQLGather::AddLike(const String& vAndOr, const String& vFieldName, const String& Value) {
  String rest = Value;
  const String op = CheckEquals(rest);
  // Only "=" (like) and "<>" (not like) are accepted; any other operator raises, naming it.
  if (op != u"=" && op != u"<>") throw EzelException(Format(msg::SSQLLikeOperator, {op}));
  bool escaped = false;
  const String pattern = LikePattern(rest, true, true, escaped);
  AddOperatorJoin(vAndOr);
  if (op == u"=")
    Where += u"(" + DBName(vFieldName) + u" like " + pattern + EscapeClause(escaped) + u")";
  else
    Where += u"( not " + DBName(vFieldName) + u" like " + pattern + EscapeClause(escaped) + u")";
}

void TSQLGather::AddData(const String& vAndOr, const String& vFieldName, int32_t Value) {
  // Always equality; no operator is read.
  AddOperatorJoin(vAndOr);
  Where += u"(" + DBName(vFieldName) + u"=" + IntToStr(Value) + u")";
}

void TSQLGather::AddDate(const String& vAndOr, const String& vFieldName, const String& Value) {
  String rest = Value;
  const String op = CheckEquals(rest);
  // Read before anything is written: a text that cannot be read raises and leaves Where alone.
  const TDateTime date = UniISOStrToDate(rest, u'-', 0, false);
  AddOperatorJoin(vAndOr);
  Where += u"(" + DBName(vFieldName) + op + SQLDate(date) + u")";
}

// ---- other condition operations -------------------------------------------------------------------

void TSQLGather::AddAndOr(String& vSQL, const String& S, const String& vAndOr) {
  // Works on the caller's text, not on Where, and skips an empty S. The operator is followed
  // directly by the bracket, e.g. "(a) and(b)".
  if (S.empty()) return;
  if (!vSQL.empty()) vSQL += u" " + vAndOr;
  vSQL += u"(" + S + u")";
}

void TSQLGather::AddWhere(const String& vWhere, bool Brackets) {
  // The first call makes Where a full clause starting with "where"; later calls join with " and".
  // A blank is added unless vWhere begins with CR or a blank.
  if (vWhere.empty()) return;
  if (!Where.empty())
    Where += u" and";
  else
    Where = u"where";
  if (vWhere[0] != u'\r' && vWhere[0] != u' ') Where += u' ';
  Where += Brackets ? u"(" + vWhere + u")" : vWhere;
}

void TSQLGather::AppendWhere() {
  // Turns the gathered conditions into a where clause in Where itself; the const overload below
  // adds it to vSQL and leaves Where as it is.
  if (!Where.empty()) Where = u"\rwhere " + Where;
}

void TSQLGather::AppendWhere(String& vSQL) const {
  if (!Where.empty()) vSQL += u"\rwhere " + Where;
}

String TSQLGather::PlainWhere() {
  // The flattened text replaces Where as well as being returned.
  Where = FlattenLines(Where);
  return Where;
}

String TSQLGather::SqlFormatData(const String& FieldName, int64_t vData, const String& vEqual) {
  // Returns the whole of Where, earlier conditions included, not only the new one.
  FilterData(FieldName, vData, vEqual, u"and");
  return Where;
}

String TSQLGather::SqlFormatNumber(const String& FieldName, Currency vData, const String& vEqual) {
  FilterNumber(FieldName, vData, vEqual, u"and");
  return Where;
}

bool TSQLGather::FindField(const String& vField, const String& vSource) const {
  // A field matches only when both its name and its source are equal.
  return std::any_of(Fields.begin(), Fields.end(), [&](const TSQLFieldInfo& field) {
    return field.Name == vField && field.Source == vSource;
  });
}

String TSQLGather::JoinFields(const TStringArray& vFields) {
  String result;
  for (const String& field : vFields) {
    // Empty names are skipped; each other name is quoted.
    if (field.empty()) continue;
    if (!result.empty()) result += u", ";
    result += QuoteDBName(field);
  }
  return result;
}

String TSQLGather::LikeConcat(const TStringArray& vFields) { return LikeConcat(vFields, DefaultSQLEngine()); }

String TSQLGather::LikeConcat(const TStringArray& vFields, const TSQLEngine& engine) {
  // In SQLite ' ' || NULL is NULL, so coalesce turns a null field into '' and its blank goes with
  // it; substr(..., 2) then drops the blank before the first present value. E.g. with fields a and
  // b and a null, the result is just b's value.
  if (engine.Name == u"sqlite") {
    // Each present value with a blank before it, the first blank cut off.
    String joined;
    for (const String& field : vFields) {
      if (field.empty()) continue;
      if (!joined.empty()) joined += u" || ";
      joined += u"coalesce(' ' || " + QuoteDBName(field) + u", '')";
    }
    return joined.empty() ? String() : u"substr(" + joined + u", 2)";
  }
  const String fields = JoinFields(vFields);
  // concat_ws skips null arguments and puts one blank between the rest; an empty field list gives
  // an empty text.
  return fields.empty() ? String() : u"concat_ws(' ', " + fields + u")";
}

String TSQLGather::LikeConcat(const TStringArray& vFields, const String& Value) {
  return LikeConcat(vFields, Value, DefaultSQLEngine());
}

String TSQLGather::LikeConcat(const TStringArray& vFields, const String& Value, const TSQLEngine& engine) {
  const String concat = LikeConcat(vFields, engine);
  // Empty when there are no fields or no value, so callers can skip the condition.
  if (concat.empty() || Value.empty()) return String();
  bool escaped = false;
  const String pattern = LikePattern(Value, true, true, escaped);
  return QuoteDBName(concat) + u" like " + pattern + EscapeClause(escaped);
}

// ---- date, time and JSON filters --------------------------------------------------------------------

void TSQLGather::DoFilterDate(const String& F, TDateTime vDate, const String& vEqual, const String& vAndOr,
                              bool vTime) {
  // A zero date, or one at MaxDate or later, writes nothing; vTime picks a timestamp literal over
  // a date literal.
  if (vDate == 0 || vDate >= MaxDate) return;
  JoinAndOr(vAndOr);
  Where += u" (" + F + vEqual + (vTime ? DT(vDate) : D(vDate)) + u")";
}

void TSQLGather::FilterDate(const String& vFieldName, TDateTime vDate, const String& vEqual,
                            const String& vAndOr, bool vTime) {
  DoFilterDate(DBName(vFieldName), vDate, vEqual, vAndOr, vTime);
}

void TSQLGather::FilterEqualDateTime(const String& vFieldName, TDateTime vDate, const String& vAndOr) {
  if (vDate == 0 || vDate >= MaxDate) return;
  JoinAndOr(vAndOr);
  // Compares only the day of the field's value, whatever its time.
  Where += u" ( date_trunc('day', " + DBName(vFieldName) + u") = " + D(vDate) + u" )";
}

void TSQLGather::FilterToDateTime(const String& vFieldName, TDateTime vDate, const String& vAndOr) {
  if (vDate == 0 || vDate >= MaxDate) return;
  JoinAndOr(vAndOr);
  // Takes in the whole last day: the bound is 23:59:59.999 of vDate.
  Where += u" (" + DBName(vFieldName) + u"<=" + DT(EndOfDay(vDate)) + u")";
}

void TSQLGather::FilterRangeDate(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate) {
  // Each bound is written separately and skipped when 0 or at least MaxDate.
  FilterDate(vFieldName, vFromDate, u">=", u"and", false);
  FilterDate(vFieldName, vToDate, u"<=", u"and", false);
}

void TSQLGather::DoFilterRange(const String& G, TDateTime vFromDate, TDateTime vToDate, const String& lower,
                               const String& upper, const String& vAndOr) {
  String range;
  // G is the field expression, lower and upper the ready literals; only the two dates choose the
  // case, so an unused literal may be empty. A zero date is open, and a to date of MaxDate alone
  // writes nothing.
  if (vFromDate != 0 && vToDate != 0)
    range = u"(" + G + u" between " + lower + u" and " + upper + u")";
  else if (vFromDate != 0)
    range = u"(" + G + u">=" + lower + u")";
  else if (vToDate != 0 && vToDate != MaxDate)
    range = u"(" + G + u"<=" + upper + u")";
  if (range.empty()) return;
  JoinAndOr(vAndOr);
  Where += u" " + range;
}

void TSQLGather::FilterDateEx(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate,
                              const String& vAndOr, bool vCastToDate) {
  const String F = DBName(vFieldName);
  // With vCastToDate the field is cast to a date, so a timestamp column compares by its day.
  const String G = vCastToDate ? u"cast(" + F + u" as Date)" : F;
  DoFilterRange(G, vFromDate, vToDate, D(vFromDate), D(vToDate), vAndOr);
}

void TSQLGather::FilterDateTime(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate,
                                const String& vAndOr) {
  // The upper literal is the end of the to day, so a timestamp late on that day still falls
  // inside; the lower one is a plain date.
  DoFilterRange(DBName(vFieldName), vFromDate, vToDate, D(vFromDate), DT(EndOfDay(vToDate)), vAndOr);
}

void TSQLGather::FilterNotDate(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate,
                               const String& vAndOr) {
  const String F = DBName(vFieldName);
  // The opposite of a plain date range: between becomes not between, the from date alone gives <,
  // the to date alone gives >; MaxDate as the only bound writes nothing.
  String range;
  if (vFromDate != 0 && vToDate != 0)
    range = u"(" + F + u" not between " + D(vFromDate) + u" and " + D(vToDate) + u")";
  else if (vFromDate != 0)
    range = u"(" + F + u"<" + D(vFromDate) + u")";
  else if (vToDate != 0 && vToDate != MaxDate)
    range = u"(" + F + u">" + D(vToDate) + u")";
  if (range.empty()) return;
  JoinAndOr(vAndOr);
  Where += u" " + range;
}

void TSQLGather::FilterBetweenDateTime(const String& vFieldName, TDateTime vFromDate, TDateTime vToDate,
                                       const String& vAndOr) {
  // Both bounds keep their time of day.
  DoFilterRange(DBName(vFieldName), vFromDate, vToDate, DT(vFromDate), DT(vToDate), vAndOr);
}

void TSQLGather::FilterTime(const String& vFieldName, TDateTime vFromTime, TDateTime vToTime,
                            const String& vAndOr) {
  // Zero means an open bound; both zero write nothing.
  if (vFromTime == 0 && vToTime == 0) return;
  const String F = DBName(vFieldName);
  JoinAndOr(vAndOr);
  if (vFromTime != 0 && vToTime != 0)
    Where += u" (" + F + u" between " + T(vFromTime) + u" and " + T(vToTime) + u")";
  else if (vFromTime != 0)
    Where += u" (" + F + u" >= " + T(vFromTime) + u")";
  else
    Where += u" (" + F + u" <= " + T(vToTime) + u")";
}

void TSQLGather::FilterDateTime(TDateTime vDate, const String& vFromFieldName, const String& vToFieldName,
                                const String& vAndOr) {
  // vDate has to fall between the start of the from field's day and the last second of the to
  // field's day, 24*60*60 - 1 = 86399 seconds after midnight, 23:59:59. No zero check is made.
  JoinAndOr(vAndOr);
  Where += u" (" + D(vDate) + u" between (date_trunc('day', " + DBName(vFromFieldName) +
           u")) and (date_trunc('day', " + DBName(vToFieldName) +
           u") + (24*60*60 - 1) * interval '1 second'))";
}

void TSQLGather::FilterOverlaps(const String& vFromFieldName, const String& vToFieldName, TDateTime vFromDate,
                                TDateTime vToDate, const String& vAndOr) {
  JoinAndOr(vAndOr);
  // Both sides are (start, end) pairs compared with the SQL overlaps operator; no zero check is
  // made.
  Where += Format(u" ((%s, %s) overlaps (%s, %s))",
                  {DBName(vFromFieldName), DBName(vToFieldName), DT(vFromDate), DT(vToDate)});
}

String TSQLGather::SqlFormatDate(const String& FieldName, TDateTime FromDate, TDateTime ToDate) {
  // With no to date FromDate is compared for equality; the returned text is the whole of Where.
  if (ToDate != 0)
    FilterRangeDate(FieldName, FromDate, ToDate);
  else
    FilterDate(FieldName, FromDate, u"=", u"and", false);
  return Where;
}

}  // namespace vantrel
