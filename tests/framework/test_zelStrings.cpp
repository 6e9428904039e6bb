// The framework's text functions and the quote-aware splitter.
#include <gtest/gtest.h>

#include <vector>

#include "framework/zelStrings.h"

using namespace vantrel;

namespace {
// Collects every part through GetParts, in index order.
std::vector<String> Parts(const TStrSplitter& s) {
  std::vector<String> parts;
  for (int32_t i = 0; i < s.Count(); ++i) parts.push_back(s.GetParts(i));
  return parts;
}
}  // namespace

TEST(StrSplitter, QuotesProtectSeparatorsAndAreRemoved) {
  // The quote character protects the comma inside "b,c", and the quotes are removed.
  const Scoped<TStrSplitter> quoted(u"a,\"b,c\",d", u',', u'"');
  EXPECT_EQ(Parts(quoted), (std::vector<String>{u"a", u"b,c", u"d"}));

  // A quote character of 0 turns quoting off, so the quotes stay and the comma splits.
  const Scoped<TStrSplitter> plain(u"a,\"b,c\",d", u',', 0);
  EXPECT_EQ(Parts(plain), (std::vector<String>{u"a", u"\"b", u"c\"", u"d"}));

  const Scoped<TStrSplitter> empty(u"", u',', u'"');
  // Empty text is one empty part, and an index out of range gives empty text, not an error.
  EXPECT_EQ(empty.Count(), 1);
  EXPECT_EQ(empty.GetParts(0), u"");
  EXPECT_EQ(empty.GetParts(5), u"");
  EXPECT_EQ(empty.GetParts(-1), u"");

  // A trailing separator yields a trailing empty part; two separators give three parts.
  EXPECT_EQ(Parts(Scoped<TStrSplitter>(u"a,", u',', 0)), (std::vector<String>{u"a", u""}));
  EXPECT_EQ(Parts(Scoped<TStrSplitter>(u",,", u',', 0)), (std::vector<String>{u"", u"", u""}));
  // An unclosed quote protects everything after it.
  EXPECT_EQ(Parts(Scoped<TStrSplitter>(u"x,'y,z", u',', u'\'')), (std::vector<String>{u"x", u"y,z"}));
}

TEST(StrSplitter, BufferFormAndArrays) {
  const String text = u"1;2;3;4";
  // Only the first 3 characters count, "1;2", so the result is two parts.
  EXPECT_EQ(Parts(Scoped<TStrSplitter>(text.data(), 3, u';', 0)), (std::vector<String>{u"1", u"2"}));
  // A null buffer still gives one part, whatever length is passed.
  EXPECT_EQ(Scoped<TStrSplitter>(nullptr, 4, u';', 0).Count(), 1);

  const Scoped<TStrSplitter> s(u" a ,\t'b' , c\r", u',', 0);
  // AsArray trims blanks, tabs and CR from each part.
  EXPECT_EQ(s.AsArray(), (std::vector<String>{u"a", u"'b'", u"c"}));
  // Char(0) acts the same as no argument.
  EXPECT_EQ(s.AsArray(Char(0)), s.AsArray());
  const Scoped<TStrSplitter> q(u"'a',b',' c'", u',', 0);
  // Blanks are trimmed first and a quote at either end is stripped after that, so "' c'" gives "
  // c".
  EXPECT_EQ(q.AsArray(u'\''), (std::vector<String>{u"a", u"b", u" c"}));
}

TEST(StrSplitter, ManyPartsGrowTheArray) {
  String text;
  // 2500 numbers, each followed by a comma, give 2501 parts, the last one empty.
  for (int i = 0; i < 2500; ++i) text += IntToStr(i) + u",";
  const Scoped<TStrSplitter> s(text, u',', 0);
  ASSERT_EQ(s.Count(), 2501);
  EXPECT_EQ(s.GetParts(0), u"0");
  EXPECT_EQ(s.GetParts(1999), u"1999");
  EXPECT_EQ(s.GetParts(2499), u"2499");
  EXPECT_EQ(s.GetParts(2500), u"");
  // GetSplitPart returns one part without keeping a splitter.
  EXPECT_EQ(GetSplitPart(text, u',', 1234, 0), u"1234");
}

TEST(ZelStrings, PaddingAndQuotes) {
  EXPECT_EQ(PadLeft(u"7", 3, u'0'), u"007");
  EXPECT_EQ(PadRight(u"ab", 4, u'.'), u"ab..");
  // Text longer than the width comes back unchanged.
  EXPECT_EQ(PadLeft(u"abcd", 2, u'0'), u"abcd");
  EXPECT_EQ(PadRight(u"", 0, u'x'), u"");

  struct Case {
    String text, expected;
  };
  // Removes the given character at either end independently; other quote characters stay.
  const Case trimQuote[] = {{u"'a'", u"a"}, {u"'a", u"a"}, {u"a'", u"a"}, {u"'", u""},
                            {u"a", u"a"},   {u"", u""},    {u"''", u""},  {u"\"a\"", u"\"a\""}};
  for (const Case& c : trimQuote) EXPECT_EQ(TrimQuoteChar(c.text, u'\''), c.expected) << StringToUtf8(c.text);

  // A leading '|' is required: "a|" stays as it is, while "|a" loses its '|'.
  const Case dequote[] = {{u"|a|", u"a"}, {u"|a", u"a"}, {u"a|", u"a|"}, {u"|", u""}, {u"a", u"a"}};
  for (const Case& c : dequote) EXPECT_EQ(DequoteStr(c.text, u"|x"), c.expected) << StringToUtf8(c.text);
  // An empty set of quote characters leaves the text unchanged.
  EXPECT_EQ(DequoteStr(u"|a|", u""), u"|a|");

  // Double quotes are removed only as a pair, while a leading single quote goes even without a
  // partner.
  const Case unquote[] = {
      {u"\"a\"", u"a"}, {u"'a'", u"a"}, {u"\"a'", u"a'"}, {u"'a", u"a"}, {u"a\"", u"a\""}};
  for (const Case& c : unquote) EXPECT_EQ(UnquoteText(c.text), c.expected) << StringToUtf8(c.text);
}

TEST(ZelStrings, RemovingCountingJoining) {
  EXPECT_EQ(RemoveBracesAndQuotes(u"{\"a\": {\"b\"}}"), u"a: b");
  // Every run of blanks becomes one blank, the runs at the ends included.
  EXPECT_EQ(CollapseSpaces(u"  a   b "), u" a b ");
  // Each line end, whether CR LF, CR or LF, together with the blanks after it becomes one blank.
  EXPECT_EQ(FlattenLines(u"a\r\n  b\rc\n"), u"a b c ");
  TSysCharSet digits;
  for (Char c = u'0'; c <= u'9'; ++c) digits.Include(c);
  // A replacement of 0 deletes each matching character; any other value takes its place.
  EXPECT_EQ(StrRemoveChars(u"a1b22c", digits, 0), u"abc");
  EXPECT_EQ(StrRemoveChars(u"a1b", digits, u'#'), u"a#b");

  // The third argument caps the count; 0 or less gives 0.
  EXPECT_EQ(CountChar(u"aXaXa", u'a', 2), 2);
  EXPECT_EQ(CountChar(u"aXaXa", u'a', 10), 3);
  EXPECT_EQ(CountChar(u"aXaXa", u'a', 0), 0);
  EXPECT_EQ(CountChar(u"aXaXa", u'a', -1), 0);
  EXPECT_EQ(CountCharBuf(nullptr, 4, u'a', 4), 0);

  // Splits at the first '='; when '=' is missing, the default is returned.
  EXPECT_EQ(TextAfterChar(u"key=value=x", u"none", u'='), u"value=x");
  EXPECT_EQ(TextAfterChar(u"key", u"none", u'='), u"none");
  EXPECT_EQ(TextBeforeChar(u"key=value", u'='), u"key");
  EXPECT_EQ(TextBeforeChar(u"key", u'='), u"key");

  String text;
  // An empty value adds nothing, and the separator goes only between values.
  AppendWithSep(text, u"a", u", ");
  AppendWithSep(text, u"", u", ");
  AppendWithSep(text, u"b", u",");
  EXPECT_EQ(text, u"a,b");
  AppendWithSepSpace(text, u"c", u";");
  EXPECT_EQ(text, u"a,b; c");
  String empty;
  // No separator is added in front of the first value.
  AppendWithSepSpace(empty, u"c", u";");
  EXPECT_EQ(empty, u"c");

  EXPECT_EQ(JoinWithDash(u"", u"two"), u"two");
  // An empty second part still leaves the dash and its blanks.
  EXPECT_EQ(JoinWithDash(u"one", u""), u"one \u2013 ");
  EXPECT_EQ(JoinWithDash(u"one", u"two"), u"one \u2013 two");

  const std::vector<String> values{u"Alpha", u"", u"beta"};
  // The third argument turns on case-insensitive comparison; the empty string matches the empty
  // entry.
  EXPECT_TRUE(StrInArray(u"ALPHA", values, true));
  EXPECT_FALSE(StrInArray(u"ALPHA", values, false));
  EXPECT_TRUE(StrInArray(u"", values, false));
  EXPECT_EQ(StrIndexInArray(u"BETA", values, true), 2);
  // The last argument is returned when nothing matches; without it the result is -1.
  EXPECT_EQ(StrIndexInArray(u"gamma", values, true, 99), 99);
  EXPECT_EQ(StrIndexInArray(u"gamma", values, true), -1);
}

TEST(ZelStrings, Numbers) {
  EXPECT_EQ(ExtractNumberChars(u"1,234.50"), u"1234.50");
  // Digits, sign, point and exponent are kept; the comma and other letters are dropped.
  EXPECT_EQ(ExtractNumberChars(u"x-1.5e3 SAR"), u"-1.5e3");
  EXPECT_DOUBLE_EQ(CleanStrToFloat(u"1,234.50", -1), 1234.5);
  EXPECT_DOUBLE_EQ(CleanStrToDouble(u"$ 2.5e2", -1), 250);
  EXPECT_DOUBLE_EQ(CleanStrToFloat(u"abc", 7), 7);
  // "1-2" fails to parse, so the default 7 comes back.
  EXPECT_DOUBLE_EQ(CleanStrToFloat(u"1-2", 7), 7);
  // Currency is held as units of 1/10000: 12.3456 gives 123456, and FromInt(3) gives 30000.
  EXPECT_EQ(CleanStrToCurr(u"SAR 12.3456", Currency{}).Scaled, 123456);
  EXPECT_EQ(CleanStrToCurr(u"none", Currency::FromInt(3)).Scaled, 30000);
}

TEST(ZelStrings, PhoneNumbers) {
  struct Case {
    String text, prefix, expected;
  };
  // "00" becomes "+" ("0099123" gives "+99123"); a single leading 0 is replaced by the prefix;
  // digits without 0 get the prefix in front; an empty prefix leaves "012" as it is. A text that
  // starts with a letter only loses its blanks.
  const Case cases[] = {
      {u"(012) 345 678", u"+99", u"+9912345678"},
      {u"0099123", u"+99", u"+99123"},
      {u"0099123", u"", u"+99123"},
      {u"+1 555", u"+99", u"+1555"},
      {u"555 1234", u"+99", u"+995551234"},
      {u"555 1234", u"", u"5551234"},
      {u"012", u"", u"012"},
      {u"  ( ) ", u"+99", u""},
      {u"tel 012", u"+99", u"tel012"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizePhoneNumber(c.text, c.prefix), c.expected) << StringToUtf8(c.text);
}

TEST(ZelStrings, RomanNumerals) {
  struct Case {
    int32_t value;
    String expected;
  };
  // There is no upper limit at 3999 (4000 gives "MMMM"); 0 and negative values give empty text.
  const Case cases[] = {{1994, u"MCMXCIV"}, {4000, u"MMMM"}, {3999, u"MMMCMXCIX"},
                        {4, u"IV"},         {49, u"XLIX"},   {1, u"I"},
                        {0, u""},           {-5, u""}};
  for (const Case& c : cases) EXPECT_EQ(IntToRoman(c.value), c.expected) << c.value;
}

TEST(ZelStrings, MatchWords) {
  struct Case {
    String search, text;
    bool expected;
  };
  // Every search word must occur somewhere in the text, in any order and ignoring case. '?' and
  // the other wildcard character in the table each match any one character; an empty or blank
  // search matches nothing.
  const Case cases[] = {
      {u"world hello", u"hello big world", true},
      {u"Hello", u"hello", true},
      {u"hello moon", u"hello world", false},
      {u"aab", u"aaab", false},  // no backtracking: the scan restarts at the failing character
      {u"aab", u"xaab", true},
      {u"h?llo", u"say hallo", true},
      {u"h\u061Fllo", u"say hallo", true},
      {u"  ", u"anything", false},
      {u"", u"anything", false},
      {u"x", u"", false},
      // Arabic: the article in front of a longer word is skipped; a leading alef is never compared.
      {u"\u0627\u0644\u0643\u062A\u0627\u0628", u"\u0643\u062A\u0627\u0628", true},
      {u"\u0627\u062D\u0645\u062F", u"\u062D\u0645\u062F", true},
      // Letter classes: alef forms, hamza forms, teh marbuta and heh.
      {u"\u0623\u062D\u0645\u062F", u"\u0625\u062D\u0645\u062F", true},
      {u"\u0633\u0624\u0627\u0644", u"\u0633\u0626\u0627\u0644", true},
      {u"\u0645\u062F\u0631\u0633\u0629", u"\u0645\u062F\u0631\u0633\u0647", true},
      {u"\u0645\u062F\u0631\u0633\u0629", u"\u0645\u062F\u0631\u0633\u062A", false},
      // Alef-lam standing alone is searched literally, with the blank in front of a later word.
      {u"\u0627\u0644", u"\u0627\u0644", true},
      {u"\u0627\u0644", u"\u0643\u062A\u0627\u0628", false},
      {u"\u0643\u062A\u0627\u0628 \u0627\u0644", u"\u0643\u062A\u0627\u0628 \u0627\u0644", true},
      {u"\u0643\u062A\u0627\u0628 \u0627\u0644", u"\u0627\u0644\u0643\u062A\u0627\u0628", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWords(c.search, c.text), c.expected)
        << StringToUtf8(c.search) << " in " << StringToUtf8(c.text);

  // The buffer form matches words the same way; a null search or a null text gives false.
  EXPECT_TRUE(MatchWordsBuf(u"b a", u"a b"));
  EXPECT_FALSE(MatchWordsBuf(nullptr, u"a"));
  EXPECT_FALSE(MatchWordsBuf(u"a", nullptr));

  EXPECT_TRUE(SameSearchChar(u'a', u'A'));
  EXPECT_FALSE(SameSearchChar(u'\u00E9', u'\u00C9'));  // only the 26 Latin letters fold
  EXPECT_TRUE(SameSearchChar(u'\u0649', u'\u0622'));
  EXPECT_FALSE(SameSearchChar(u'\u0627', u'\u0621'));
}
