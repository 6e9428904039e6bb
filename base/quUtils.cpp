/*
 * Text, number, date, hex, file-listing and scaling helpers. The tokenizers walk text with 1-based
 * positions and hand each item to a callback. They keep track of an open quote so that separators
 * inside quotes do not split. The list form of StrToStrings and GetArgumentValue are built on
 * those tokenizers. Number parsers answer false instead of raising, and date parsing fills parts
 * from ISO-like text over a default date before encoding them. Files are listed through POSIX
 * calls and sorted by name, and the MulDiv helpers scale with rounding and raise on division by
 * zero or overflow.
 */
#include "base/quUtils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantrel {

namespace {

// 1-based character access.
inline Char At(StringView s, int32_t pos1) { return s[static_cast<size_t>(pos1 - 1)]; }

// Text from position `from` (1-based) up to, not including, position `to`.
inline String Between(StringView s, int32_t from, int32_t to) {
  // Empty when the range is empty or reversed, so callers may pass the same position for both
  // ends.
  if (to <= from) return String();
  return String(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from)));
}

inline int32_t Len(StringView s) { return static_cast<int32_t>(s.size()); }

// Folds only the letters a to z; every other character, accented ones included, passes unchanged.
Char AsciiUpper(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

}  // namespace

// ---- tokenizers ---------------------------------------------------------------------------------

int32_t StrToStrings(StringView content, TObject* sender, const TStrToStringsProc& callBack,
                     const TSysCharSet& separators, const TSysCharSet& whiteSpace, const TSysCharSet& quotes,
                     uint32_t options) {
  // Whitespace is skipped only before an item, so trailing blanks stay in it, and quote characters
  // stay in the item too; a quote opened by one character is closed only by that same character,
  // so separators inside it do not split.
  if (!callBack) throw Exception(msg::SStrToStringsNoCallBack);
  const int32_t len = Len(content);
  if (len == 0) return 0;
  int32_t p = 1, count = 0;  // count: items reported so far, also the next item's index
  Char quote = 0;
  do {
    if (!whiteSpace.IsEmpty()) {
      while (p <= len && whiteSpace.Contains(At(content, p))) ++p;
    }
    const int32_t start = p;
    while (p <= len) {
      const Char c = At(content, p);
      if (quotes.Contains(c)) {
        if (quote == c) {
          quote = 0;
        } else if (quote == 0) {
          quote = c;
        }
      } else if (quote == 0 && separators.Contains(c)) {
        break;
      }
      ++p;
    }
    const String item = Between(content, start, p);
    // Items left out do not advance count, so the indices the callback sees stay consecutive.
    if ((options & tsoReportEmpty) != 0 || !item.empty()) {
      bool resume = true;
      callBack(sender, count++, item, resume);
      // Clearing resume stops the scan; the result counts only the items reported so far.
      if (!resume) break;
    }
    // Stepping over the separator and looping while p reaches len + 1 yields one more, empty, item
    // after a trailing separator: "a," gives "a" and "", the second reported only with
    // tsoReportEmpty.
    ++p;
  } while (p <= len + 1);
  return count;
}

int32_t StrToStrings(StringView content, TStrings* strings, const TSysCharSet& separators,
                     const TSysCharSet& whiteSpace, const TSysCharSet& quotes) {
  if (strings == nullptr) throw Exception(msg::SStrToStringsNoStrings);
  // Both the normal and the exceptional path end the update, so a throwing Add or tokenizer does
  // not leave the list in update mode.
  strings->BeginUpdate();
  try {
    // tsoReportEmpty keeps every item, so "a,,b" with a comma separator adds three lines, the
    // middle one empty.
    const int32_t count = StrToStrings(
        content, nullptr, [strings](TObject*, int32_t, const String& item, bool&) { strings->Add(item); },
        separators, whiteSpace, quotes, tsoReportEmpty);
    strings->EndUpdate();
    return count;
  } catch (...) {
    strings->EndUpdate();
    throw;
  }
}

int32_t StrToStrings(StringView content, int32_t startPos, TObject* sender,
                     const std::vector<String>& separators, int32_t& matchCount,
                     const TStrToStringsPosProc& callBack, const TSysCharSet& whiteSpace,
                     const TSysCharSet& quotes, uint32_t options) {
  if (!callBack) throw Exception(msg::SStrToStringsNoCallBack);
  matchCount = 0;
  if (startPos == 0) startPos = 1;
  const int32_t len = Len(content);
  if (len == 0 || len < startPos) return 0;
  // Position 0, and any negative position once the length check has passed, both mean the start of
  // the text.
  if (startPos < 0) startPos = 1;
  // An empty separator would match everywhere without moving the scan on: it is ignored.
  std::vector<String> seps;
  for (const String& s : separators)
    if (!s.empty()) seps.push_back(s);

  int32_t p = startPos, count = 0;  // count: items reported so far, also the next item's index
  Char quote = 0;
  do {
    if (!whiteSpace.IsEmpty()) {
      while (p <= len && whiteSpace.Contains(At(content, p))) ++p;
    }
    const int32_t start = p;
    int32_t itemEnd = 0;  // position just after the item's last character
    bool matched = false;
    while (p <= len) {
      const Char c = At(content, p);
      if (quote == 0) {
        // An opening quote is consumed here; until the same character closes it, no separator is
        // looked for.
        if (quotes.Contains(c)) {
          quote = c;
          ++p;
          continue;
        }
        int32_t sepLen = 0;
        // The first separator in list order that matches at p wins, so one listed earlier shadows
        // a longer one that begins with it.
        if (SeparatorIndexAt(content, p, seps, sepLen, false) >= 0) {
          // Counts every separator found, including those ending an item that is not reported.
          ++matchCount;
          itemEnd = p;
          // The item ends before the separator; p moves to its last character so the ++p below
          // lands just past it.
          p += sepLen - 1;
          matched = true;
          break;
        }
      } else if (c == quote) {
        quote = 0;
      }
      ++p;
    }
    if (!matched) itemEnd = p;
    const String item = Between(content, start, itemEnd);
    if ((options & tsoReportEmpty) != 0 || !item.empty()) {
      bool resume = true;
      // The callback gets the item's start and the position after its separator, or len + 1 for
      // the last item. With separator "--" over "a--b": item "a" with 1 and 4, then "b" with 4 and
      // 5; matchCount ends at 1.
      callBack(sender, count++, start, matched ? p + 1 : len + 1, item, resume);
      if (!resume) break;
    }
    ++p;
  } while (p <= len + 1);
  return count;
}

int32_t ParseArguments(StringView content, const TParseArgumentsProc& callBack, TObject* sender,
                       const std::vector<Char>& switchChars, uint32_t options, const TSysCharSet& terminators,
                       const TSysCharSet& whiteSpace, const TSysCharSet& quotes,
                       const TSysCharSet& dividers) {
  if (!callBack) throw Exception(msg::SParseArgumentsNoCallBack);
  const int32_t len = Len(content);
  if (len == 0) return 0;
  // A name ends at a terminator or a divider outside quotes; after a divider comes a value, ended
  // only by a terminator, so "a=b=c" gives the value "b=c".
  enum { stName, stDivider, stValue } state = stName;
  String name, value;
  int32_t count = 0, p = 0;  // count: arguments reported so far, also the next one's index
  Char quote = 0;
  do {
    // p starts at 0 and steps here, so each token begins just after the terminator or divider that
    // ended the previous one.
    ++p;
    while (p <= len && whiteSpace.Contains(At(content, p))) ++p;
    const int32_t start = p;
    while (p <= len) {
      const Char c = At(content, p);
      if (quotes.Contains(c)) {
        if (quote == 0) {
          quote = c;
        } else if (quote == c) {
          quote = 0;
        }
      } else if (quote == 0) {
        if (terminators.Contains(c)) break;
        if (state == stName && dividers.Contains(c)) {
          state = stDivider;
          break;
        }
      }
      ++p;
    }
    String token = Between(content, start, p);
    // Stripped only when the token begins and ends with the same quote character; a lone quote
    // character becomes empty.
    if ((options & paoStripQuotes) != 0 && !token.empty() && quotes.Contains(token.front()) &&
        token.front() == token.back()) {
      token = token.size() >= 2 ? token.substr(1, token.size() - 2) : String();
    }
    if (state == stValue) {
      value = token;
      state = stName;
    } else {
      name = token;
      value.clear();
      // A name followed by a divider waits for its value; a name alone is reported at once with an
      // empty value. With blank as terminator and '=' as divider, "a=1 b" reports ("a","1"), then
      // ("b","").
      state = state == stDivider ? stValue : stName;
    }
    if (state == stName) {
      const bool isSwitch = !name.empty() && CharInArray(name.front(), switchChars, false);
      String reportName = name, reportValue = value;
      if (isSwitch) {
        // A doubled switch such as "--x" counts as one. Kept, it is cut to one character, replaced
        // by the first entry of switchChars, so "//x" gives "-x" when '-' is listed first;
        // otherwise both characters go.
        const bool doubled = name.size() >= 2 && name[0] == name[1];
        if ((options & paoKeepSwitchChar) != 0) {
          if (doubled) reportName.erase(0, 1);
          reportName[0] = switchChars.front();
        } else {
          reportName.erase(0, doubled ? 2 : 1);
        }
      } else if ((options & paoBareWordAsValue) != 0 && value.empty()) {
        reportValue = name;
        reportName.clear();
      }
      bool resume = true;
      callBack(sender, count++, reportName, reportValue, isSwitch, resume);
      if (!resume) break;
    }
  } while (p <= len);
  return count;
}

bool GetArgumentValue(StringView content, StringView name, String& value, const TSysCharSet& terminators,
                      const TSysCharSet& whiteSpace, const TSysCharSet& quotes, const TSysCharSet& dividers) {
  TSubStrResult state;
  state.Name = String(name);
  // No switch characters are given, so names keep any leading sign; the match is exact and
  // case-sensitive, and the first matching argument stops the parse.
  ParseArguments(
      content,
      [&state](TObject*, int32_t, const String& argName, const String& argValue, bool, bool& resume) {
        if (argName == state.Name) {
          state.Value = argValue;
          state.Found = true;
          resume = false;
        }
      },
      nullptr, {}, paoStripQuotes, terminators, whiteSpace, quotes, dividers);
  value = state.Value;
  return state.Found;
}

// Fields are 0-based between separator characters; the result runs from field first through field
// last with the inner separators kept, so "a;b;c;d" with 1 and 2 gives "b;c".
String SubStrRange(StringView text, Char separator, int32_t first, int32_t last) {
  const int32_t len = Len(text);
  if (len == 0 || first < 0 || last < first) return String();
  int32_t p = 1, field = 0;
  while (field < first && p <= len) {
    if (At(text, p) == separator) ++field;
    ++p;
  }
  // Empty when the text has fewer separators than first, and also when field first would begin at
  // the very end, as in "a;" with first 1.
  if (field < first || p > len) return String();
  const int32_t start = p;
  while (p <= len) {
    if (At(text, p) == separator && ++field > last) break;
    ++p;
  }
  return Between(text, start, p);
}

String SubStr(StringView text, Char separator, int32_t index) {
  return SubStrRange(text, separator, index, index);
}

// Compares the piece of each separator's length at the 1-based position, in list order; answers
// the first equal one's index and sets its length, else -1 and length 0.
int32_t SeparatorIndexAt(StringView text, int32_t position, const std::vector<String>& separators,
                         int32_t& length, bool ignoreCase) {
  for (size_t i = 0; i < separators.size(); ++i) {
    const String& sep = separators[i];
    const String piece = Copy(text, position, Len(sep));
    if (ignoreCase ? SameText(piece, sep) : piece == sep) {
      length = Len(sep);
      return static_cast<int32_t>(i);
    }
  }
  length = 0;
  return -1;
}

bool IsSeparatorAt(StringView text, int32_t position, const std::vector<String>& separators, int32_t& length,
                   bool ignoreCase) {
  return SeparatorIndexAt(text, position, separators, length, ignoreCase) != -1;
}

bool CharInArray(Char c, const std::vector<Char>& chars, bool ignoreCase) {
  if (ignoreCase) c = AsciiUpper(c);
  for (Char e : chars) {
    if ((ignoreCase ? AsciiUpper(e) : e) == c) return true;
  }
  return false;
}

// ---- text --------------------------------------------------------------------------------------

String EnsureQuoted(StringView text, StringView quote) {
  // Empty text becomes two copies of quote. Text opened by a double or single quote keeps that
  // character, whatever quote is, and gets it appended only when missing, so "'abc" gives "'abc'".
  if (text.empty()) return String(quote) + String(quote);
  for (Char q : {u'"', u'\''}) {
    if (text.front() == q) {
      String out(text);
      if (out.back() != q) out += q;
      return out;
    }
  }
  return String(quote) + String(text) + String(quote);
}

String UnquoteStr(StringView text, StringView quote) {
  if (text.empty()) return String();
  auto strip = [text](Char q) {
    String out(text.substr(1));
    if (!out.empty() && out.back() == q) out.pop_back();
    return out;
  };
  // The given one-character quote is tried first, then a double or single quote; the first
  // character goes, the last only when it is the same, so "\"ab\"" and "\"ab" both give ab.
  if (quote.size() == 1 && quote[0] == text.front()) return strip(quote[0]);
  if (text.front() == u'"' || text.front() == u'\'') return strip(text.front());
  return String(text);
}

String AlignStr(StringView text, int32_t width, uint32_t flags, Char fill) {
  const int32_t len = Len(text);
  // Text at or over width comes back whole, or cut to width characters with alCut.
  if (len >= width) return (flags & alCut) != 0 ? Copy(text, 1, width) : String(text);
  const int32_t gap = width - len;
  const bool after = (flags & alFillAfter) != 0, before = (flags & alFillBefore) != 0;
  if (after && before) {
    // Both flags centre the text, the odd filler character going after: "ab" to width 5 gets one
    // fill before and two after.
    const int32_t lead = gap / 2;
    return StringOfChar(fill, lead) + String(text) + StringOfChar(fill, gap - lead);
  }
  if (after) return String(text) + StringOfChar(fill, gap);
  if (before) return StringOfChar(fill, gap) + String(text);
  return String(text);
}

String RepeatString(StringView text, int32_t count) {
  String out;
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) out += text;
  return out;
}

String ConcatWithSep(StringView first, StringView separator, StringView second) {
  String out(first);
  // The separator goes in only when both parts are non-empty.
  if (!first.empty() && !second.empty()) out += separator;
  out += second;
  return out;
}

void ZeroBuffer(void* buffer, size_t count) {
  if (buffer != nullptr && count > 0) std::memset(buffer, 0, count);
}

TFormatSettings GetFormatSettings() { return FormatSettings(); }

// ---- dates -------------------------------------------------------------------------------------

void ISOStrToDateParts(StringView text, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                       int32_t& minute, int32_t& second, TDateTime defaultDateTime, Char dateSeparator,
                       Char divider) {
  // Without a divider, 'T' is used when the text holds one, else a blank.
  if (divider == 0) divider = text.find(u'T') != StringView::npos ? u'T' : u' ';
  // The date parts start from defaultDateTime's date and the time parts from zero, so any part
  // that is missing keeps that value.
  DecodeDate(defaultDateTime, year, month, day);
  hour = 0;
  minute = 0;
  second = 0;
  try {
    String datePart = SubStr(text, divider, 0);
    String timePart = SubStr(text, divider, 1);
    // Text with no divider but with a colon, such as "10:30", is read as a time only.
    if (timePart.empty() && datePart.find(u':') != String::npos) {
      timePart = datePart;
      datePart.clear();
    }
    if (!datePart.empty()) {
      int32_t v = 0;
      // A date part that is not a number leaves its default in place.
      if (TryStrToInt(SubStr(datePart, dateSeparator, 0), v)) year = v;
      if (TryStrToInt(SubStr(datePart, dateSeparator, 1), v)) month = v;
      if (TryStrToInt(SubStr(datePart, dateSeparator, 2), v)) day = v;
    }
    if (!timePart.empty()) ISOTimeToParts(timePart, hour, minute, second);
  } catch (const std::exception&) {
    throw Exception(msg::SNotValidDateTime);
  }
}

void ISOTimeToParts(StringView timePart, int32_t& hour, int32_t& minute, int32_t& second) {
  // Everything from a '+' on is dropped before splitting at colons; hour and minute fall back to
  // 0, so "12:05:30+02:00" gives 12, 5 and 30. A fractional second is read with the current format
  // settings and truncated.
  const size_t plus = timePart.find(u'+');
  if (plus != StringView::npos) timePart = timePart.substr(0, plus);
  hour = StrToIntDef(SubStr(timePart, u':', 0), 0);
  minute = StrToIntDef(SubStr(timePart, u':', 1), 0);
  second = 0;
  double seconds = 0;
  if (TryStrToFloat(SubStr(timePart, u':', 2), seconds, FormatSettings()) && !std::isnan(seconds)) {
    // Out of the integer range: keep it out of range so that encoding rejects it.
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    second = seconds <= lo   ? std::numeric_limits<int32_t>::min()
             : seconds >= hi ? std::numeric_limits<int32_t>::max()
                             : static_cast<int32_t>(std::trunc(seconds));
  }
}

namespace {
TDateTime EncodeIso(StringView text, TDateTime defaultDateTime, Char dateSeparator, Char divider) {
  int32_t year, month, day, hour, minute, second;
  ISOStrToDateParts(text, year, month, day, hour, minute, second, defaultDateTime, dateSeparator, divider);
  // Before 1899-12-30 the time is the absolute fraction of a negative day count.
  return EncodeDateTime(year, month, day, hour, minute, second, 0);
}
}  // namespace

// ---- decimal integers ----------------------------------------------------------------------------

namespace {

// Blanks, an optional sign and at least one decimal digit; the digits' value in `magnitude`.
bool ParseDecimal(StringView text, bool& negative, uint64_t& magnitude) {
  // Only the blank character is trimmed, at both ends; tabs make the text invalid.
  size_t i = 0, n = text.size();
  while (i < n && text[i] == u' ') ++i;
  while (n > i && text[n - 1] == u' ') --n;
  negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // A sign alone, or blanks alone, is not a number.
  if (i >= n) return false;
  uint64_t value = 0;
  for (; i < n; ++i) {
    const Char c = text[i];
    if (c < u'0' || c > u'9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    // Rejects the digit that would carry the value past the largest uint64_t before it is added.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  magnitude = value;
  return true;
}

}  // namespace

bool TryStrToDecimal(StringView text, int64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (!ParseDecimal(text, negative, magnitude)) return false;
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value may reach one past int64_t's maximum, so "-9223372036854775808" is accepted;
  // 0 - magnitude then converts to the lowest int64_t.
  if (magnitude > (negative ? kMax + 1 : kMax)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryStrToDecimal(StringView text, uint64_t& value) {
  bool negative = false;
  uint64_t magnitude = 0;
  // A minus sign is accepted only before zero, so "-0" gives 0.
  if (!ParseDecimal(text, negative, magnitude) || (negative && magnitude != 0)) return false;
  value = magnitude;
  return true;
}

// Looks only at the prefix after leading blanks and one sign, '$' or "0x"/"0X"; the digits after
// it are not checked.
bool IsHexIntegerText(StringView text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i < text.size() && text[i] == u'$') return true;
  return i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X');
}

// ---- dates ---------------------------------------------------------------------------------------

namespace {
// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 in Unix seconds.
constexpr int64_t kFirstUnixSecond = -62135596800;
constexpr int64_t kLastUnixSecond = 253402300799;
}  // namespace

bool TryUnixToDateTime(int64_t seconds, TDateTime& value) {
  if (seconds < kFirstUnixSecond || seconds > kLastUnixSecond) return false;
  value = UnixToDateTime(seconds);
  return true;
}

bool TryUnixToDateTime(double seconds, TDateTime& value) {
  // Only a finite, whole number of seconds within the range is converted.
  if (!std::isfinite(seconds) || seconds != std::trunc(seconds)) return false;
  if (seconds < static_cast<double>(kFirstUnixSecond) || seconds > static_cast<double>(kLastUnixSecond))
    return false;
  return TryUnixToDateTime(static_cast<int64_t>(seconds), value);
}

TDateTime ISOStrToDateTime(StringView text, Char dateSeparator, Char divider, bool useNow) {
  // With useNow, missing date parts come from the current date, else from the date of value 0.
  return EncodeIso(text, useNow ? Now() : 0.0, dateSeparator, divider);
}

TDateTime ISOStrToDateTime(StringView text, TDateTime defaultDateTime, Char dateSeparator, Char divider) {
  return EncodeIso(text, defaultDateTime, dateSeparator, divider);
}

namespace {
// Invariant culture: English names, "MM/dd/yyyy", built once.
const TFormatSettings& InvariantFormatSettings() {
  // A function-local static is initialized only once, even when threads reach it together.
  static const TFormatSettings& settings =
      *new TFormatSettings([] {  // leaked on purpose: no exit-time destructor
        TFormatSettings s;
        s.DateSeparator = u'/';
        s.TimeSeparator = u':';
        s.ShortDateFormat = u"MM/dd/yyyy";
        return s;
      }());
  return settings;
}
}  // namespace

String FormatHttpDate(TDateTime localDateTime) {
  // The local time is turned to UTC and formatted with fixed English day and month names, so the
  // result does not follow the user's locale.
  return FormatDateTime(u"ddd, dd mmm yyyy hh:nn:ss", LocalToUtc(localDateTime), InvariantFormatSettings()) +
         u" GMT";
}

// ---- hexadecimal -------------------------------------------------------------------------------

namespace {
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Writes two uppercase digits per byte, high half first, with no terminator; target must hold 2 *
// count characters.
int32_t BytesToHexChars(const uint8_t* bytes, Char* target, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    target[2 * i] = kHexDigits[bytes[i] >> 4];
    target[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return count;
}

int32_t HexCharsToBytes(const char* chars, uint8_t* target, int32_t count) {
  int32_t written = 0;
  for (; written < count; ++written) {
    const int hi = HexValue(chars[2 * written]);
    // Stops at the first pair holding a non-hex character and answers the bytes written so far;
    // both letter cases are read, so "4a" gives 0x4A.
    if (hi < 0) break;
    const int lo = HexValue(chars[2 * written + 1]);
    if (lo < 0) break;
    target[written] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return written;
}

String BytesToHexText(const uint8_t* bytes, int32_t count) {
  if (count <= 0) return String();
  String out(static_cast<size_t>(count) * 2, u'0');
  // The string is sized to 2 * count first, so the digits are written straight into it.
  BytesToHexChars(bytes, out.data(), count);
  return out;
}

String TextToHex(StringView text) {
  // Encodes the UTF-16LE bytes, two per character, so "A" gives "4100".
  const TBytes bytes = StringToUtf16LE(text);
  return BytesToHexText(bytes.data(), static_cast<int32_t>(bytes.size()));
}

String HexToText(StringView hex) {
  if (hex.empty()) return String();
  std::string chars;
  chars.reserve(hex.size());
  // A non-ASCII character becomes '?', which is no hex digit, so decoding stops there.
  for (Char c : hex) chars += c < 0x80 ? static_cast<char>(c) : '?';
  // An odd last character is left out; the vector starts zeroed, so the bytes past the point where
  // decoding stopped stay zero.
  TBytes bytes(hex.size() / 2, 0);
  HexCharsToBytes(chars.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  return Utf16LEToString(bytes);
}

// ---- files -------------------------------------------------------------------------------------

namespace {

// "*" any run, "?" one character; "*.*" is every name, as the file finder of the platform reads it.
// With `ignoreCase` the ASCII letters match either case.
char FoldAscii(char c, bool ignoreCase) {
  return ignoreCase && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool WildMatch(std::string_view mask, std::string_view name, bool ignoreCase = false) {
  if (mask == "*.*") return true;
  // starM and starN remember the last '*' and the name position it reached. On a mismatch the star
  // takes one more character and matching resumes after it. With "a*c" against "abbc", the 'c' is
  // retried against each later character until the last one matches.
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() &&
        (mask[m] == '?' || FoldAscii(mask[m], ignoreCase) == FoldAscii(name[n], ignoreCase))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

struct FoundEntry {
  std::string name;
  bool folder;
  int64_t size;
};

// Entries of `folder` (ending in '/', or empty for the working folder) matching `mask`, by name.
std::vector<FoundEntry> FindEntries(const std::string& folder, const std::string& mask,
                                    bool ignoreCase = false) {
  std::vector<FoundEntry> found;
  // Without wildcards and with case kept, one stat of the exact path takes the place of a listing;
  // folders always report size 0.
  if (!HasWildcards(mask) && !ignoreCase) {
    struct stat st {};
    if (!mask.empty() && ::stat((folder + mask).c_str(), &st) == 0)
      found.push_back({mask, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size)});
    return found;
  }
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return found;
  // The listing also yields "." and "..", which a mask such as "*" matches; FileSizeOf and
  // EnumFiles skip them.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!WildMatch(mask, name, ignoreCase)) continue;
    struct stat st {};
    if (::stat((folder + name).c_str(), &st) != 0) continue;  // dangling link or vanished
    found.push_back({name, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size)});
  }
  ::closedir(dir);
  // Names compare as std::string, so the order is case-sensitive.
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return found;
}

}  // namespace

int64_t FileSizeOf(StringView path) {
  const std::string p = StringToUtf8(path);
  // The path splits at its last '/' into folder and mask; with no '/', the working folder is
  // searched.
  const size_t slash = p.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
  for (const FoundEntry& e : FindEntries(folder, mask)) {
    if (e.name == "." || e.name == "..") continue;
    // The first match in name order gives the size, 0 for a folder; with no match the result is
    // -1.
    return e.size;
  }
  return -1;
}

void EnumFiles(TStrings& list, StringView folder, StringView mask, uint32_t flags) {
  String prefix(folder);
  if (prefix.empty() || prefix.back() != u'/') prefix += u'/';
  for (const FoundEntry& e :
       FindEntries(StringToUtf8(prefix), StringToUtf8(mask), (flags & efIgnoreCase) != 0)) {
    if (e.name == "." || e.name == "..") continue;
    // An entry is kept only when efFolders or efFiles covers its kind.
    if (!(e.folder ? (flags & efFolders) != 0 : (flags & efFiles) != 0)) continue;
    const String name = Utf8ToString(e.name);
    // efWithPath puts the folder, with the '/' ensured above, before each name.
    list.Add((flags & efWithPath) != 0 ? prefix + name : name);
  }
}

// ---- scaling -----------------------------------------------------------------------------------

int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
  if (c == 0) throw EDivByZero(msg::SDivByZero);
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
  // The lowest value divided by -1 is the one quotient that does not fit, so it raises before
  // dividing.
  if (product == std::numeric_limits<int32_t>::min() && c == -1) {
    throw EIntOverflow(msg::SIntOverflow);
  }
  const int32_t q = product / c, r = product % c;
  // A remainder of at least half the divisor steps the quotient one away from zero: for 5, 3 and
  // 2, 15 / 2 is 7 with rest 1, and 1 * 16 / 2 = 8, so the result is 8.
  if (r != 0 && (std::llabs(r) * 16) / c >= 8) return (product < 0) != (c < 0) ? q - 1 : q + 1;
  return q;
}

int64_t MulDivRound64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) throw EDivByZero(msg::SDivByZero);
  // A 128-bit product cannot overflow for any two int64_t factors.
  const __int128 product = static_cast<__int128>(a) * b;
  const __int128 q = product / c, r = product % c;
  __int128 result = q;
  if (r != 0) {
    const unsigned __int128 absR = static_cast<unsigned __int128>(r < 0 ? -r : r);
    // For 10, 1 and 4: 10 / 4 is 2 with rest 2, and 2 * 256 / 4 = 128, so the result rounds to 3.
    if ((absR * 256) / static_cast<uint64_t>(c) >= 128) result += (product < 0) != (c < 0) ? -1 : 1;
  }
  // Only the rounded result is checked against the int64_t range.
  if (result < std::numeric_limits<int64_t>::min() || result > std::numeric_limits<int64_t>::max())
    throw EIntOverflow(msg::SIntOverflow);
  return static_cast<int64_t>(result);
}

}  // namespace vantrel
