/*
 * Writes decimal digit texts out as Arabic words. TryArabicNumberWords trims the text, drops
 * leading zeros, splits the digits into groups of three counted from the right and asks
 * ArabicGroupWords for each group's words at its scale. It then joins the groups with the word for
 * "and" and puts the unit name after the last group that has words. TryArabicAmountWords does the
 * same for the part before the point and appends the fraction digits, read as a number with its
 * own unit name. The plain functions return the not-supported message where the Try functions
 * return false.
 */
#include "framework/zelArabicWords.h"

#include <vector>

namespace vantrel {

namespace {

// A word pair picked by gender: Of(true) gives the female form.
struct TGendered {
  const char16_t* Male;
  const char16_t* Female;
  const char16_t* Of(bool female) const { return female ? Female : Male; }
};

// Index: the digit (0 unused).
constexpr TGendered kOnes[10] = {
    {u"", u""},        {u"واحد", u"إحدى"}, {u"اثنان", u"اثنا"}, {u"ثلاثة", u"ثلاث"},  {u"أربعة", u"أربع"},
    {u"خمسة", u"خمس"}, {u"ستة", u"ست"},    {u"سبعة", u"سبع"},   {u"ثمانية", u"ثمان"}, {u"تسعة", u"تسع"}};
// Only the ten (index 1) has distinct forms; from twenty on both entries are the same word.
constexpr TGendered kTens[10] = {{u"", u""},
                                 {u"عشرة", u"عشر"},
                                 {u"عشرون", u"عشرون"},
                                 {u"ثلاثون", u"ثلاثون"},
                                 {u"أربعون", u"أربعون"},
                                 {u"خمسون", u"خمسون"},
                                 {u"ستون", u"ستون"},
                                 {u"سبعون", u"سبعون"},
                                 {u"ثمانون", u"ثمانون"},
                                 {u"تسعون", u"تسعون"}};
constexpr const char16_t* kHundreds[10] = {u"",        u"مائة",   u"مائتان",  u"ثلاثمائة", u"أربعمائة",
                                           u"خمسمائة", u"ستمائة", u"سبعمائة", u"ثمانمائة", u"تسعمائة"};
// These replace the units word in 11 and 12, whose ones-table forms differ.
constexpr TGendered kEleven = {u"أحد", u"إحدى"};
constexpr TGendered kTwelve = {u"اثنا", u"اثنتا"};
constexpr const char16_t* kAnd = u"و";
constexpr const char16_t* kZero = u" صفر";

struct TScaleWords {
  const char16_t* Singular;
  const char16_t* Dual;
  const char16_t* Plural;
};
// Index: the scale (0 unused).
constexpr TScaleWords kScales[4] = {{u"", u"", u""},
                                    {u"ألف", u"ألفان", u"ألاف"},
                                    {u"مليون", u"مليونان", u"ملايين"},
                                    {u"مليار", u"ملياران", u"مليارات"}};

// Four scales of three digits each: up to the billions.
constexpr size_t kMaxDigits = 12;

// Empty words are skipped, so missing units or tens leave no double blanks and the first word gets
// no leading blank.
void AddWord(String& text, StringView word) {
  if (word.empty()) return;
  if (!text.empty()) text += u' ';
  text += word;
}

bool AllDigits(StringView text) {
  for (Char c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Control characters (below the blank) are trimmed along with blanks.
StringView TrimBlanks(StringView text) {
  while (!text.empty() && (text.front() == u' ' || text.front() < u' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() < u' ')) text.remove_suffix(1);
  return text;
}

// The group's words without a scale word.
String GroupBody(StringView group, bool female) {
  // Callers pass 1 to 3 digits only; u, t and h are the units, tens and hundreds digits, missing
  // ones read as 0.
  const size_t n = group.size();
  const int u = group[n - 1] - u'0';
  const int t = n >= 2 ? group[n - 2] - u'0' : 0;
  const int h = n >= 3 ? group[n - 3] - u'0' : 0;
  String units = u != 0 ? String(kOnes[u].Of(female)) : String();
  // With units present the ten takes the other gender's form, which matters only for 13 to 19;
  // e.g. "13" in male gives the male three and the female ten.
  const String tens = t != 0 ? String(kTens[t].Of(u == 0 ? female : !female)) : String();
  if (t == 1 && u == 1) units = kEleven.Of(female);
  if (t == 1 && u == 2) units = kTwelve.Of(female);
  String body;
  // From 21 up the units come first, joined to the tens by "and"; teens and lone tens take no
  // "and".
  if (t >= 2 && !units.empty()) {
    AddWord(body, units);
    AddWord(body, kAnd);
    AddWord(body, tens);
  } else {
    AddWord(body, units);
    AddWord(body, tens);
  }
  // Hundreds go before the rest, joined by "and" only when tens or units have words.
  if (h != 0) {
    String withHundreds(kHundreds[h]);
    if (!body.empty()) {
      AddWord(withHundreds, kAnd);
      AddWord(withHundreds, body);
    }
    body = withHundreds;
  }
  return body;
}

}  // namespace

String ArabicGroupWords(StringView group, int32_t scale, bool female) {
  // Any other length, a non-digit or a scale outside 0..3 gives "" rather than an error.
  if (group.empty() || group.size() > 3 || !AllDigits(group) || scale < 0 || scale > 3) return String();
  const String body = GroupBody(group, female);
  if (scale == 0) return body;
  const TScaleWords& words = kScales[scale];
  const size_t n = group.size();
  const int u = group[n - 1] - u'0';
  const int t = n >= 2 ? group[n - 2] - u'0' : 0;
  String result;
  // A single-digit group of 1 or 2 is the scale word alone in its singular or dual form; 3 to 9
  // take the counted word before the plural.
  if (n == 1 && u == 1) return words.Singular;
  if (n == 1 && u == 2) return words.Dual;
  if (n == 1 && u >= 3) {
    AddWord(result, kOnes[u].Of(female));
    AddWord(result, words.Plural);
    return result;
  }
  // A three-digit group with no tens digit and units of 3 or more, e.g. "105", takes the plural
  // scale word.
  if (u >= 3 && t == 0 && n == 3) {
    AddWord(result, body);
    AddWord(result, words.Plural);
    return result;
  }
  // Only the exact text "10" matches, so a lower group "010" takes the singular instead.
  if (group == u"10") {
    AddWord(result, body);
    AddWord(result, words.Plural);
    return result;
  }
  // An all-zero group gives no words, so the caller skips it and no scale word appears.
  if (group == u"000") return String();
  AddWord(result, body);
  AddWord(result, words.Singular);
  return result;
}

bool TryArabicNumberWords(StringView text, StringView unitName, bool female, String& words) {
  words.clear();
  text = TrimBlanks(text);
  // Blank or empty input succeeds with no words.
  if (text.empty()) return true;
  if (!AllDigits(text)) return false;
  while (text.size() > 1 && text.front() == u'0') text.remove_prefix(1);
  // The length test follows the zero stripping, so "000…0123" with many leading zeros is still
  // accepted.
  if (text.size() > kMaxDigits) return false;
  if (text == u"0") {
    words = kZero;
    return true;
  }
  // Groups of three from the right; groups[0] is the highest.
  std::vector<String> groupWords;
  // The highest group takes the remainder of the length; e.g. "1234567" (7 digits) gives "1" at
  // scale 2, then "234" at 1 and "567" at 0.
  const size_t first = text.size() % 3 == 0 ? 3 : text.size() % 3;
  size_t start = 0;
  int32_t scale = static_cast<int32_t>((text.size() - 1) / 3);
  for (size_t length = first; start < text.size(); start += length, length = 3, --scale)
    groupWords.push_back(ArabicGroupWords(text.substr(start, length), scale, female));
  for (size_t i = 0; i < groupWords.size(); ++i) {
    if (groupWords[i].empty()) continue;
    AddWord(words, groupWords[i]);
    bool lowerHasWords = false;
    for (size_t j = i + 1; j < groupWords.size(); ++j)
      lowerHasWords = lowerHasWords || !groupWords[j].empty();
    // "And" follows a group when any lower group has words; otherwise the unit name follows, so
    // e.g. "1000" gives the thousand word, then the unit name.
    AddWord(words, lowerHasWords ? StringView(kAnd) : unitName);
  }
  return true;
}

String ArabicNumberWords(StringView text, StringView unitName, bool female) {
  String words;
  return TryArabicNumberWords(text, unitName, female, words) ? words : String(msg::SNumberWordsNotSupported);
}

bool TryArabicAmountWords(StringView text, StringView unitName, StringView fractionName, int32_t fractionSize,
                          bool female, String& words) {
  words.clear();
  // Fractions longer than 12 digits could not be written, so they fail before any work.
  if (fractionSize > static_cast<int32_t>(kMaxDigits)) return false;
  const size_t point = text.find(u'.');
  const StringView whole = point == StringView::npos ? text : text.substr(0, point);
  String fraction;
  if (point != StringView::npos && fractionSize > 0) {
    // substr keeps at most fractionSize characters and resize pads with zeros on the right; no
    // point, or fractionSize of 0 or less, means no fraction.
    fraction = String(text.substr(point + 1, static_cast<size_t>(fractionSize)));
    fraction.resize(static_cast<size_t>(fractionSize), u'0');
  }
  if (!TryArabicNumberWords(whole, unitName, female, words)) return false;
  if (fraction.empty()) return true;
  // The fraction read as a number: "05" is 5.
  StringView digits = fraction;
  // The fraction is not trimmed, so a blank after the point makes it fail.
  if (!AllDigits(digits)) return false;
  while (digits.size() > 1 && digits.front() == u'0') digits.remove_prefix(1);
  String fractionWords;
  if (!TryArabicNumberWords(digits, fractionName, female, fractionWords)) return false;
  words += u" و ";
  words += fractionWords;
  return true;
}

String ArabicAmountWords(StringView text, StringView unitName, StringView fractionName, int32_t fractionSize,
                         bool female) {
  String words;
  return TryArabicAmountWords(text, unitName, fractionName, fractionSize, female, words)
             ? words
             : String(msg::SNumberWordsNotSupported);
}

}  // namespace vantrel
