/*
 * Split copies the text into the splitter, walks it once and stores each part as a pointer and a
 * length into that copy; GetParts removes a part's enclosing quotes only when it is read, and
 * AsArray trims each part. The plain functions each build a new string from their input. The
 * number readers first keep only number characters; the Eval variants try TzelSimpleEval first and
 * fall back to those characters. MatchWords looks for the search words one at a time, each from
 * the start of the text, skipping Arabic articles on the search side.
 */
#include "framework/zelStrings.h"

#include <cmath>

#include "base/tavUtils.h"
#include "framework/zelEval.h"
#include "platform/Format.h"

namespace vantrel {

// ---- TStrSplitter --------------------------------------------------------------------------------

TStrSplitter::TStrSplitter(StringView text, Char separator, Char quote) : FQuoted(quote), FText(text) {
  Split(separator);
}

TStrSplitter::TStrSplitter(const Char* buffer, int32_t count, Char separator, Char quote)
    : FQuoted(quote), FText(buffer && count > 0 ? String(buffer, static_cast<size_t>(count)) : String()) {
  Split(separator);
}

// Grows FArr by 1000 entries whenever it is full: the first call goes from 0 to 1000, the 1001st
// to 2000. The entries point into FText, which never changes after construction, so resizing FArr
// leaves every part valid.
void TStrSplitter::Store(const Char* start, const Char* end) {
  if (FCount == FLength) {
    FLength += 1000;
    FArr.resize(static_cast<size_t>(FLength));
  }
  FArr[static_cast<size_t>(FCount)] = TStrPos{static_cast<int32_t>(end - start), start};
  ++FCount;
}

void TStrSplitter::Split(Char separator) {
  const Char* p = FText.data();
  const Char* const end = p + FText.size();
  const Char* partStart = p;
  bool inside = false;
  // A separator counts only outside quotes, and each quote character flips the inside flag. With
  // ',' and '\'', "a,'b,c',d" gives "a", "'b,c'" and "d"; an unmatched quote protects every
  // separator after it.
  for (; p < end; ++p) {
    if (*p == separator && !inside) {
      Store(partStart, p);
      partStart = p + 1;
    } else if (FQuoted != 0 && *p == FQuoted) {
      inside = !inside;
    }
  }
  // The part after the last separator is always stored, so "" gives one empty part and "a,b,"
  // gives three.
  Store(partStart, end);
}

String TStrSplitter::GetParts(int32_t index) const {
  if (index < 0 || index >= FCount) return String();
  const TStrPos& part = FArr[static_cast<size_t>(index)];
  const StringView text(part.Pos, static_cast<size_t>(part.Count));
  if (FQuoted == 0) return String(text);
  // A one-character view with no terminator; DequoteStr only reads its first character.
  const Char quote[1] = {FQuoted};
  return DequoteStr(text, StringView(quote, 1));
}

std::vector<String> TStrSplitter::AsArray() const {
  std::vector<String> result;
  result.reserve(static_cast<size_t>(FCount));
  // Trim runs after the quotes are removed, so blanks inside the quotes are trimmed too.
  for (int32_t i = 0; i < FCount; ++i) result.push_back(Trim(GetParts(i)));
  return result;
}

std::vector<String> TStrSplitter::AsArray(Char quote) const {
  if (quote == 0) return AsArray();
  std::vector<String> result;
  result.reserve(static_cast<size_t>(FCount));
  for (int32_t i = 0; i < FCount; ++i) result.push_back(TrimQuoteChar(GetParts(i), quote));
  return result;
}

// ---- plain functions -----------------------------------------------------------------------------

String PadLeft(StringView text, int32_t width, Char fill) {
  const auto length = static_cast<int32_t>(text.size());
  // A width equal to or below the length, including a negative one, returns the text unchanged;
  // PadLeft("7", 3, '0') gives "007".
  if (length >= width) return String(text);
  return String(static_cast<size_t>(width - length), fill) + String(text);
}

String PadRight(StringView text, int32_t width, Char fill) {
  const auto length = static_cast<int32_t>(text.size());
  if (length >= width) return String(text);
  return String(text) + String(static_cast<size_t>(width - length), fill);
}

String TrimQuoteChar(StringView text, Char quote) {
  // A text made only of the quote character becomes "", since the trailing check sees an empty
  // view.
  if (!text.empty() && text.front() == quote) {
    text.remove_prefix(1);
    if (!text.empty() && text.back() == quote) text.remove_suffix(1);
  } else if (!text.empty() && text.back() == quote) {
    text.remove_suffix(1);
  }
  return String(text);
}

String DequoteStr(StringView text, StringView quote) {
  if (quote.empty() || text.empty() || text.front() != quote.front()) return String(text);
  text.remove_prefix(1);
  if (!text.empty() && text.back() == quote.front()) text.remove_suffix(1);
  return String(text);
}

String UnquoteText(StringView text) {
  if (!text.empty() && text.front() == u'"') return DequoteStr(text, u"\"");
  if (!text.empty() && text.front() == u'\'') return DequoteStr(text, u"'");
  return String(text);
}

String StrRemoveChars(StringView text, const TSysCharSet& chars, Char replacement) {
  return tvu::RemoveChars(text, chars, replacement);
}

String RemoveBracesAndQuotes(StringView text) {
  String result;
  result.reserve(text.size());
  for (Char c : text)
    if (c != u'"' && c != u'{' && c != u'}') result += c;
  return result;
}

String CollapseSpaces(StringView text) {
  String result;
  result.reserve(text.size());
  for (Char c : text)
    if (c != u' ' || result.empty() || result.back() != u' ') result += c;
  return result;
}

String FlattenLines(StringView text) {
  String flat(text);
  for (Char& c : flat)
    if (c == u'\r' || c == u'\n') c = u' ';
  return CollapseSpaces(flat);
}

int32_t CountCharBuf(const Char* buffer, int32_t length, Char c, int32_t maximum) {
  if (!buffer || maximum <= 0) return 0;
  int32_t count = 0;
  // A negative length leaves the loop unrun and gives 0.
  for (int32_t i = 0; i < length && count < maximum; ++i)
    if (buffer[i] == c) ++count;
  return count;
}

int32_t CountChar(StringView text, Char c, int32_t maximum) {
  return CountCharBuf(text.data(), static_cast<int32_t>(text.size()), c, maximum);
}

String GetSplitPart(StringView text, Char separator, int32_t index, Char quote) {
  // Splits the whole text again on every call, so reading many parts is cheaper through one
  // TStrSplitter.
  return Scoped<TStrSplitter>(text, separator, quote).GetParts(index);
}

String TextAfterChar(StringView text, StringView def, Char c) {
  const size_t at = text.find(c);
  // A text ending with `c` gives "", not `def`: "key=" returns "".
  return at == StringView::npos ? String(def) : String(text.substr(at + 1));
}

String TextBeforeChar(StringView text, Char c) {
  const size_t at = text.find(c);
  return String(at == StringView::npos ? text : text.substr(0, at));
}

void AppendWithSep(String& text, StringView addition, StringView separator) {
  if (addition.empty()) return;
  // With text "a", addition "b" and separator ", " the result is "a, b"; an empty text takes no
  // separator.
  if (!text.empty()) text += separator;
  text += addition;
}

void AppendWithSepSpace(String& text, StringView addition, StringView separator) {
  if (addition.empty()) return;
  if (!text.empty()) {
    text += separator;
    text += u' ';
  }
  text += addition;
}

String JoinWithDash(StringView first, StringView second) {
  if (first.empty()) return String(second);
  return String(first) + u" \u2013 " + String(second);
}

int32_t StrIndexInArray(StringView text, const std::vector<String>& values, bool ignoreCase, int32_t def) {
  for (size_t i = 0; i < values.size(); ++i)
    if (ignoreCase ? SameText(values[i], text) : values[i] == text) return static_cast<int32_t>(i);
  return def;
}

bool StrInArray(StringView text, const std::vector<String>& values, bool ignoreCase) {
  return StrIndexInArray(text, values, ignoreCase, -1) != -1;
}

String ExtractNumberChars(StringView text) {
  String result;
  for (Char c : text)
    if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'E' || c == u'e') result += c;
  return result;
}

double CleanStrToFloat(StringView text, double def) {
  double value = 0;
  // `value` is used only when the reading succeeds, so a failed one always returns `def`.
  return TryStrToFloat(ExtractNumberChars(text), value) ? value : def;
}

double CleanStrToDouble(StringView text, double def) { return CleanStrToFloat(text, def); }

Currency CleanStrToCurr(StringView text, Currency def) {
  Currency value;
  return TryStrToCurr(ExtractNumberChars(text), value) ? value : def;
}

namespace {

// The evaluator refused a text made only of its own characters: its number characters glued
// together ("(2+3)*4" as 234, "8/0" as 80) would be a wrong number, so the caller's default holds.
bool RefusedExpression(const TzelSimpleEval& eval) {
  const String& text = eval.Items().Text();
  // An empty text is not a refusal, so the caller goes on to read the number characters.
  if (text.empty()) return false;
  for (Char c : text)
    if ((c < u'0' || c > u'9') && c != u'.' && c != u'(' && c != u')' && c != u'+' && c != u'-' &&
        c != u'*' && c != u'/' && c != u'%' && c != u'#')
      return false;
  return true;
}

}  // namespace

double EvalStrToFloat(StringView text, double def) {
  const String numbers = ExtractNumberChars(text);
  // Returns early, before an evaluator is built, when the text has no number character at all.
  if (numbers.empty()) return def;
  const Scoped<TzelSimpleEval> eval(text);
  // A valid evaluation wins over the number characters. When it fails, a text such as "12 kg"
  // holds a blank and a 'k', so RefusedExpression is false and "12" is read as 12.
  if (eval.IsValid()) return eval.Value();
  if (RefusedExpression(eval)) return def;
  double value = 0;
  return TryStrToFloat(numbers, value) ? value : def;
}

Currency EvalStrToCurr(StringView text, Currency def) {
  const String numbers = ExtractNumberChars(text);
  if (numbers.empty()) return def;
  const Scoped<TzelSimpleEval> eval(text);
  if (eval.IsValid()) {
    // The negated comparison also sends a NaN result to `def`, since every comparison with NaN is
    // false.
    const double scaled = eval.Value() * Currency::Scale;
    // The currency range: beyond it RoundHalfEven would raise.
    if (!(std::fabs(scaled) < 9.2e18)) return def;
    return Currency::FromScaled(RoundHalfEven(scaled));
  }
  if (RefusedExpression(eval)) return def;
  Currency value;
  return TryStrToCurr(numbers, value) ? value : def;
}

bool StrToBoolean(StringView text, bool def) { return tvu::AsBoolean(text, def); }

String NormalizePhoneNumber(StringView text, StringView countryPrefix) {
  String number;
  number.reserve(text.size());
  for (Char c : text)
    if (c != u' ' && c != u'(' && c != u')') number += c;
  if (number.empty() || number.front() < u'0' || number.front() > u'9') return number;  // "+..." too
  // "0049 (30) 123" first becomes "004930123" and then "+4930123".
  if (number.size() >= 2 && number[0] == u'0' && number[1] == u'0') return u"+" + number.substr(2);
  if (countryPrefix.empty()) return number;
  // With the prefix "+49", "030 123" becomes "+4930123". Only blanks and parentheses were removed,
  // so a dash stays in the number.
  if (number.front() == u'0') return String(countryPrefix) + number.substr(1);
  return String(countryPrefix) + number;
}

String IntToRoman(int32_t value) {
  struct Numeral {
    int32_t Value;
    const char16_t* Text;
  };
  static constexpr Numeral kNumerals[] = {{1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"},
                                          {90, u"XC"},  {50, u"L"},   {40, u"XL"}, {10, u"X"},   {9, u"IX"},
                                          {5, u"V"},    {4, u"IV"},   {1, u"I"}};
  String result;
  // Greedy from the largest value: 1994 takes M, CM, XC and IV for "MCMXCIV". A value of 0 or less
  // never enters a loop.
  for (const Numeral& n : kNumerals)
    while (value >= n.Value) {
      result += n.Text;
      value -= n.Value;
    }
  return result;
}

// ---- word search ---------------------------------------------------------------------------------

namespace {

constexpr Char kAlef = 0x0627;
constexpr Char kLam = 0x0644;
constexpr Char kArabicQuestionMark = 0x061F;

// 1 alef forms, 2 hamza forms, 3 teh marbuta and heh, 0 any other character.
int LetterClass(Char c) {
  switch (c) {
    case 0x0622:
    case 0x0623:
    case 0x0625:
    case 0x0627:
    case 0x0649: return 1;
    case 0x0621:
    case 0x0624:
    case 0x0626: return 2;
    case 0x0629:
    case 0x0647: return 3;
    default: return 0;
  }
}

// Shifts only a to z, so other scripts and accented letters are compared exactly.
Char LatinUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

// Tracks the start of the current search word: nothing seen yet, a leading alef skipped, or
// alef-lam skipped.
enum TArticleState { asNone, asAlefSeen, asArticleSkipped };

}  // namespace

bool SameSearchChar(Char textChar, Char searchChar) {
  // Equal characters of any script pass here, because LatinUpper returns non-Latin ones unchanged.
  if (LatinUpper(textChar) == LatinUpper(searchChar)) return true;
  const int cls = LetterClass(textChar);
  return cls != 0 && cls == LetterClass(searchChar);
}

bool MatchWords(StringView search, StringView text) {
  if (search.empty() || text.empty()) return false;
  const size_t searchLen = search.size(), textLen = text.size();
  // `a` reads the search text; `b` marks where the last matched word ended and is where an
  // alef-lam standing alone starts again.
  size_t a = 0, b = 0;
  TArticleState state = asNone;
  bool articleOn = true;
  bool result = false;
  while (a < searchLen) {
    result = false;
    if (articleOn) {
      const Char c = search[a];
      if (c == u' ') {
        ++a;
        state = asNone;
        continue;
      }
      // A word's leading alef is skipped whether or not a lam follows, so it is never compared
      // with the text.
      if (c == kAlef && state == asNone) {
        ++a;
        state = asAlefSeen;
        continue;
      }
      if (c == kLam && state == asAlefSeen) {
        if (a + 1 < searchLen && search[a + 1] != u' ') {
          ++a;
          state = asArticleSkipped;
        } else {  // alef-lam standing alone: search it literally
          // Starts again at `b` with article handling off, so the alef and lam are compared as
          // written.
          a = b;
          state = asNone;
          articleOn = false;
        }
        continue;
      }
    }
    // Match the word that starts at a against the text, left to right.
    size_t i = a, j = 0;
    bool found = false;
    while (j < textLen) {
      const Char s = search[i];
      // '?' and the Arabic question mark match any one text character.
      if (s == u'?' || s == kArabicQuestionMark || SameSearchChar(text[j], s)) {
        ++i;
        if (i >= searchLen || search[i] == u' ') {
          found = true;
          break;
        }
        ++j;
      } else {
        // After a partial match the failing text character is tried again against the start of the
        // word, without going back further. For "aab" in "aaab" the scan stops at 'b' twice and
        // never tries the word from the second 'a'.
        if (i == a) ++j;
        i = a;  // start the word again at the text character that did not match
      }
    }
    if (!found) return false;
    // `i` now points at the blank or the end after the matched word, so the next pass skips that
    // blank.
    a = b = i;
    state = asNone;
    articleOn = true;
    result = true;
  }
  // True only when the last pass matched a word, so a search holding only blanks or a lone alef
  // gives false.
  return result;
}

bool MatchWordsBuf(const Char* search, const Char* text) {
  if (!search || !text) return false;
  // The lengths come from the zero terminators.
  return MatchWords(StringView(search), StringView(text));
}

TStrSplitter::~TStrSplitter() = default;

}  // namespace vantrel
