// Tokenizers of quUtils: character-set and separator-text cutting, argument parsing, fields.
#include <gtest/gtest.h>

#include <vector>

#include "base/quUtils.h"

using namespace vantrel;

namespace {

// Items as "index:text" so that the numbering is checked with the texts.
std::vector<String> CutBySets(StringView content, const TSysCharSet& seps, const TSysCharSet& ws,
                              const TSysCharSet& quotes, uint32_t options, int32_t* count = nullptr) {
  std::vector<String> items;
  const int32_t n = StrToStrings(
      content, nullptr,
      [&](TObject*, int32_t index, const String& item, bool&) {
        items.push_back(IntToStr(index) + u":" + item);
      },
      seps, ws, quotes, options);
  // The returned count must match the number of callbacks. A caller that wants the count can also
  // get it through the out pointer.
  EXPECT_EQ(n, static_cast<int32_t>(items.size()));
  if (count) *count = n;
  return items;
}

// Items as "itemPos,nextPos:text".
std::vector<String> CutByTexts(StringView content, int32_t start, const std::vector<String>& seps,
                               const TSysCharSet& ws, const TSysCharSet& quotes, uint32_t options,
                               int32_t& matches) {
  std::vector<String> items;
  // Indices must arrive as 0, 1, 2 and so on, with none skipped. Positions are 1-based: in
  // "a;b;;c", "a" is at 1 and the next item starts at 3.
  int32_t expectIndex = 0;
  const int32_t n = StrToStrings(
      content, start, nullptr, seps, matches,
      [&](TObject*, int32_t index, int32_t pos, int32_t next, const String& item, bool&) {
        EXPECT_EQ(index, expectIndex++);
        items.push_back(IntToStr(pos) + u"," + IntToStr(next) + u":" + item);
      },
      ws, quotes, options);
  EXPECT_EQ(n, static_cast<int32_t>(items.size()));
  return items;
}

using Items = std::vector<String>;

}  // namespace

TEST(Tokenizers, CharacterSets) {
  const TSysCharSet comma{u','}, none, blank{u' '}, dq{u'"'}, bothQuotes{u'"', u'\''};
  struct Case {
    String content;
    TSysCharSet ws, quotes;
    uint32_t options;
    Items expected;
  };
  // Repeated separators are dropped unless tsoReportEmpty is set. With it, a trailing separator
  // adds a final empty item and "," gives two empty items, while an empty text still gives none.
  // Leading white space is cut, trailing white space stays, and the quotes stay in the item.
  const Case cases[] = {
      {u"a,,b", none, none, 0, {u"0:a", u"1:b"}},
      {u"a,,b", none, none, tsoReportEmpty, {u"0:a", u"1:", u"2:b"}},
      {u"x,\"y,z\"", none, dq, 0, {u"0:x", u"1:\"y,z\""}},
      {u"a,", none, none, 0, {u"0:a"}},
      {u"a,", none, none, tsoReportEmpty, {u"0:a", u"1:"}},
      {u",", none, none, tsoReportEmpty, {u"0:", u"1:"}},
      {u"", none, none, tsoReportEmpty, {}},
      {u"  a , b", blank, none, 0, {u"0:a ", u"1:b"}},            // trailing white space stays
      {u"'a\"b',c", none, bothQuotes, 0, {u"0:'a\"b'", u"1:c"}},  // other quote is plain inside
      {u"\"a,b", none, dq, 0, {u"0:\"a,b"}},                      // unmatched quote runs to the end
      // U+012C has the low byte of a comma, but characters above 255 are in no set.
      {u"a\u012Cb,c", none, none, 0, {u"0:a\u012Cb", u"1:c"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutBySets(c.content, comma, c.ws, c.quotes, c.options), c.expected) << StringToUtf8(c.content);
  }
  // The set is tested on the whole character, not on its low byte.
  EXPECT_FALSE(comma.Contains(u'\u012C'));
}

TEST(Tokenizers, ResumeFalseStopsAndMissingCallbackRaises) {
  int calls = 0;
  const int32_t n = StrToStrings(
      u"a,b,c", nullptr,
      [&](TObject*, int32_t, const String&, bool& resume) {
        ++calls;
        resume = false;
      },
      TSysCharSet{u','}, {}, {}, 0);
  // Clearing resume after the first item stops the cutting, and the count covers only the items
  // already delivered.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(calls, 1);

  int32_t matches = 0;
  const int32_t m = StrToStrings(
      u"a;b;c", 0, nullptr, {u";"}, matches,
      [](TObject*, int32_t, int32_t, int32_t, const String&, bool& resume) { resume = false; }, {}, {}, 0);
  EXPECT_EQ(m, 1);
  // matches counts only the separators consumed before the stop, here the one after "a".
  EXPECT_EQ(matches, 1);

  // An empty callback object raises the error shown. Both the set and the text variants use the
  // same message.
  try {
    StrToStrings(u"a", nullptr, TStrToStringsProc(), {}, {}, {}, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"StrToStrings: CallBackProc is nil");
  }
  try {
    StrToStrings(u"a", 0, nullptr, {u";"}, matches, TStrToStringsPosProc(), {}, {}, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"StrToStrings: CallBackProc is nil");
  }
  try {
    ParseArguments(u"a", TParseArgumentsProc(), nullptr, {}, 0, {}, {}, {}, {});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"ParseArguments: CallBackProc is nil");
  }
}

TEST(Tokenizers, IntoStringListWithEmptyItemsAndUpdateBlock) {
  Scoped<TStringList> list;
  list.Add(u"kept");
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  // Items are appended after "kept". This overload keeps empty items and keeps the quotes, so
  // three items arrive: "a", "" and "'b,c'".
  EXPECT_EQ(StrToStrings(u"a,,'b,c'", &list, TSysCharSet{u','}, {}, TSysCharSet{u'\''}), 3);
  EXPECT_EQ(list.Text(), u"kept\r\na\r\n\r\n'b,c'\r\n");
  // A single change notification shows that the items are added inside one BeginUpdate/EndUpdate
  // block rather than notified one by one.
  EXPECT_EQ(changes, 1);  // one notification for the whole block

  Scoped<TStringList> sorted;  // a duplicate fails the second Add
  sorted.SetSorted(true);
  sorted.SetDuplicates(dupError);
  EXPECT_THROW(StrToStrings(u"x,x,y", &sorted, TSysCharSet{u','}, {}, {}), EStringListError);
  // The first "x" stays in the list, and the update count returns to zero even though the second
  // Add threw.
  EXPECT_EQ(sorted.UpdateCount(), 0);  // updates resumed on failure
  EXPECT_EQ(sorted.Count(), 1);

  try {
    StrToStrings(u"a", static_cast<TStrings*>(nullptr), {}, {}, {});
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"StrToStrings: Strings is nil");
  }
}

TEST(Tokenizers, SeparatorTexts) {
  const TSysCharSet none, blank{u' '}, dq{u'"'};
  struct Case {
    String content;
    int32_t start;
    std::vector<String> seps;
    TSysCharSet ws, quotes;
    uint32_t options;
    Items expected;
    int32_t matches;
  };
  // In the quoted case the blank after ';' is skipped, so "k2" starts at 6 while the previous
  // item's next position is 5. "\r\n" is listed before "\n" and matches as a whole. Start 3 begins
  // at "b". With tsoReportEmpty, a final separator gives an empty item at 7,7.
  const Case cases[] = {
      {u"a;b;;c", 0, {u";"}, none, none, 0, {u"1,3:a", u"3,5:b", u"6,7:c"}, 3},
      {u"a;b;;c", 0, {u";"}, none, none, tsoReportEmpty, {u"1,3:a", u"3,5:b", u"5,6:", u"6,7:c"}, 3},
      // the separator inside quotes does not count; the last item ends at the length plus one
      {u"k=1; k2=\"x;y\"", 0, {u";"}, blank, dq, 0, {u"1,5:k=1", u"6,14:k2=\"x;y\""}, 1},
      {u"a<>b<>", 0, {u"<>"}, none, none, tsoReportEmpty, {u"1,4:a", u"4,7:b", u"7,7:"}, 2},
      {u"a\r\nb\nc", 0, {u"\r\n", u"\n"}, none, none, 0, {u"1,4:a", u"4,6:b", u"6,7:c"}, 2},
      {u"a;b;c", 3, {u";"}, none, none, 0, {u"3,5:b", u"5,6:c"}, 1},
      {u"a;b", 4, {u";"}, none, none, tsoReportEmpty, {}, 0},  // start past the end
      {u"", 0, {u";"}, none, none, tsoReportEmpty, {}, 0},
      // chosen: an empty separator text is ignored
      {u"a;b", 0, {u"", u";"}, none, none, 0, {u"1,3:a", u"3,4:b"}, 1},
      {u"a;b", 0, {u""}, none, none, 0, {u"1,4:a;b"}, 0},
  };
  for (const Case& c : cases) {
    // matches starts at -1, so a run that never sets it fails the comparison.
    int32_t matches = -1;
    EXPECT_EQ(CutByTexts(c.content, c.start, c.seps, c.ws, c.quotes, c.options, matches), c.expected)
        << StringToUtf8(c.content);
    EXPECT_EQ(matches, c.matches) << StringToUtf8(c.content);
  }
}

TEST(Tokenizers, ParseArguments) {
  const TSysCharSet blank{u' '}, eq{u'='}, dq{u'"'}, semi{u';'}, none;
  struct Case {
    String content;
    std::vector<Char> switches;
    uint32_t options;
    TSysCharSet terminators, quotes;
    Items expected;  // "name|value|switch"
  };
  // Switch characters are dropped, both dashes of "--name" included. With paoKeepSwitchChar every
  // switch shows a single '-', even "/y". A bare word is a name with no value unless
  // paoBareWordAsValue makes it a value. paoStripQuotes removes the quotes. A blank before the
  // divider stays in the name, while one after a terminator is dropped.
  const Case cases[] = {
      {u"-v --name=x /y", {u'-', u'/'}, 0, blank, none, {u"v||1", u"name|x|1", u"y||1"}},
      {u"-v --name=x /y", {u'-', u'/'}, paoKeepSwitchChar, blank, none, {u"-v||1", u"-name|x|1", u"-y||1"}},
      {u"a=", {}, 0, blank, none, {u"a||0"}},
      {u"=b", {}, 0, blank, none, {u"|b|0"}},
      {u"a", {}, 0, blank, none, {u"a||0"}},
      {u"word k=v", {}, paoBareWordAsValue, blank, none, {u"|word|0", u"k|v|0"}},
      {u"n=\"a b\"", {}, paoStripQuotes, blank, dq, {u"n|a b|0"}},
      {u"n=\"a b\"", {}, 0, blank, dq, {u"n|\"a b\"|0"}},
      {u"n=\"\"", {}, paoStripQuotes, blank, dq, {u"n||0"}},
      {u"a =b; c=d", {}, 0, semi, none, {u"a |b|0", u"c|d|0"}},  // name keeps its blank
      {u"a;", {}, 0, semi, none, {u"a||0", u"||0"}},             // a trailing terminator: one empty argument
      {u"", {u'-'}, 0, blank, none, {}},
  };
  for (const Case& c : cases) {
    Items got;
    const int32_t n = ParseArguments(
        c.content,
        [&](TObject*, int32_t index, const String& name, const String& value, bool isSwitch, bool&) {
          EXPECT_EQ(index, static_cast<int32_t>(got.size()));
          got.push_back(name + u"|" + value + u"|" + (isSwitch ? u"1" : u"0"));
        },
        nullptr, c.switches, c.options, c.terminators, blank, c.quotes, eq);
    EXPECT_EQ(got, c.expected) << StringToUtf8(c.content);
    EXPECT_EQ(n, static_cast<int32_t>(got.size()));
  }
}

TEST(Tokenizers, GetArgumentValue) {
  const String disposition = u"attachment; filename=\"a b.txt\"";
  const TSysCharSet terms{u';'}, ws{u'\t', u' '}, quotes{u'"'}, divs{u'='};
  String value = u"stale";
  EXPECT_TRUE(GetArgumentValue(disposition, u"filename", value, terms, ws, quotes, divs));
  EXPECT_EQ(value, u"a b.txt");
  // value is set to "stale" again, so the next check shows that a miss clears it to empty rather
  // than leaving it unchanged.
  value = u"stale";
  EXPECT_FALSE(GetArgumentValue(disposition, u"size", value, terms, ws, quotes, divs));
  EXPECT_EQ(value, u"");
  // Names are matched case-sensitively, so "FileName" misses "filename".
  EXPECT_FALSE(GetArgumentValue(disposition, u"FileName", value, terms, ws, quotes, divs));
  // the first match wins
  EXPECT_TRUE(GetArgumentValue(u"a=1;a=2", u"a", value, terms, ws, quotes, divs));
  EXPECT_EQ(value, u"1");
}

TEST(Tokenizers, SubStrAndRange) {
  struct Case {
    String text;
    int32_t first, last;
    String expected;
  };
  // Fields count from 0 and the range is inclusive, joined by the separator. A last index past the
  // end is clipped (1..9 gives "b,c"). A first index past the end, first greater than last, or a
  // negative first gives empty. Text without a separator is field 0.
  const Case cases[] = {
      {u"a,b,c", 1, 1, u"b"}, {u"a,b,c", 3, 3, u""},  {u"a,b,c", 0, 1, u"a,b"}, {u"a,b,c", 1, 9, u"b,c"},
      {u"a,,c", 1, 1, u""},   {u"a,b,", 2, 2, u""},   {u"", 0, 0, u""},         {u"abc", 0, 0, u"abc"},
      {u"a,b,c", 2, 1, u""},  {u"a,b,c", -1, 0, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubStrRange(c.text, u',', c.first, c.last), c.expected)
        << StringToUtf8(c.text) << " " << c.first << ".." << c.last;
    if (c.first == c.last) {
      // For a single field, SubStr must agree with SubStrRange.
      EXPECT_EQ(SubStr(c.text, u',', c.first), c.expected);
    }
  }
}

TEST(Tokenizers, SeparatorLookupAndCharInArray) {
  const std::vector<String> seps{u"--", u"ab", u"-"};
  int32_t len = -1;
  // Position 2 is 1-based and points at the first '-'. The first listed separator text that
  // matches wins, so "--" (index 0) beats "-" (index 2), and len receives the matched length.
  EXPECT_EQ(SeparatorIndexAt(u"x--y", 2, seps, len, false), 0);  // array order wins
  EXPECT_EQ(len, 2);
  EXPECT_EQ(SeparatorIndexAt(u"x-y", 2, seps, len, false), 2);
  EXPECT_EQ(len, 1);
  EXPECT_EQ(SeparatorIndexAt(u"xAB", 2, seps, len, false), -1);
  // On a miss the result is -1 and len is set to 0.
  EXPECT_EQ(len, 0);
  EXPECT_EQ(SeparatorIndexAt(u"xAB", 2, seps, len, true), 1);
  // "ab" would run past the end of "xa", so it does not match.
  EXPECT_EQ(SeparatorIndexAt(u"xa", 2, seps, len, false), -1);  // runs past the end
  EXPECT_TRUE(IsSeparatorAt(u"x-", 2, seps, len, false));
  EXPECT_FALSE(IsSeparatorAt(u"x", 1, seps, len, false));

  // The last argument turns on case-insensitive comparison, in either direction. An empty array
  // never matches.
  EXPECT_TRUE(CharInArray(u'b', {u'a', u'b'}, false));
  EXPECT_FALSE(CharInArray(u'B', {u'a', u'b'}, false));
  EXPECT_TRUE(CharInArray(u'B', {u'a', u'b'}, true));
  EXPECT_TRUE(CharInArray(u'a', {u'A'}, true));
  EXPECT_FALSE(CharInArray(u'a', {}, true));
}
