/*
 * Tests a string list type through its public surface: splitting and joining text at line breaks,
 * name=value lookup and update, sorted insertion under each duplicate mode, quoted delimited text
 * in both directions, change notifications, object ownership and copying between lists. The
 * helpers turn a list into a plain vector so whole contents compare in one assertion, fill a list
 * line by line with Add, and capture the message of a raised exception. A fixture installs change
 * handlers that append "<" and ">" to a log, so tests can check exactly which notifications fired
 * and in what order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/StringList.h"

using namespace vantrel;

namespace {

using TLines = std::vector<String>;

// Copies the lines through the list's iterators, so each comparison also covers iteration order.
TLines Lines(const TStrings& list) { return TLines(list.begin(), list.end()); }

// Goes through Add, so on a sorted list the lines land in sorted order rather than the order
// given.
void Fill(TStrings& list, const TLines& lines) {
  for (const String& line : lines) list.Add(line);
}

// Only an E is caught; any other exception propagates and fails the test, and a call that raises
// nothing yields a marker text that no expected message matches.
template <class E>
String RaisedText(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return e.Message();
  }
  return u"<no error>";
}

TEST(StringList, TextSplitsAtEveryLineBreakKind) {
  struct Case {
    String text;
    TLines lines;
  };
  // CR, LF and CR LF each end one line, so "a\r\r\nb" is a CR (an empty line ends) followed by CR
  // LF, giving a, an empty line, then b.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\nb\r\n", {u"a", u"b"}},  // a break at the end starts no line
      {u"a\nb\rc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"\r\n", {u""}},
      {u"a\r\r\nb", {u"a", u"", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},  // LF then CR are two breaks
      {u"\n\n", {u"", u""}},
      {u" x \t\r\n", {u" x \t"}},  // blanks are kept
  };
  for (const auto& c : cases) {
    // A fresh list per case keeps one case's lines out of the next.
    Scoped<TStringList> list;
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << StringToUtf8(c.text);
  }
  Scoped<TStringList> list;
  Fill(list, {u"a", u"", u"b"});
  // Text writes CR LF after every line including the last, so three lines give three breaks.
  EXPECT_EQ(list.Text(), u"a\r\n\r\nb\r\n");
  list.Clear();
  EXPECT_EQ(list.Text(), u"");
}

TEST(StringList, NameValue) {
  Scoped<TStringList> list;
  // The lines cover an ordinary pair, a line without a separator, an empty name and a value that
  // itself holds '=', which only the first '=' splits.
  Fill(list, {u"Host=localhost", u"port=5432", u"plain line", u"=nameless", u"Eq=a=b"});
  EXPECT_EQ(list.Names(0), u"Host");
  EXPECT_EQ(list.Names(2), u"");
  EXPECT_EQ(list.ValueFromIndex(4), u"a=b");
  EXPECT_EQ(list.ValueFromIndex(2), u"");
  EXPECT_EQ(list.Values(u"HOST"), u"localhost");  // names ignore case by default
  EXPECT_EQ(list.Values(u""), u"nameless");
  EXPECT_EQ(list.Values(u"plain line"), u"");  // a line without a separator has no name
  EXPECT_EQ(list.IndexOfName(u"Port"), 1);
  EXPECT_EQ(list.IndexOfName(u"missing"), -1);

  list.SetValues(u"PORT", u"6543");   // replaces the line, with the name as given
  list.SetValues(u"User", u"admin");  // appends
  list.SetValues(u"host", u"");       // an empty value deletes the line
  list.SetValues(u"absent", u"");     // nothing to delete
  EXPECT_EQ(Lines(list), (TLines{u"PORT=6543", u"plain line", u"=nameless", u"Eq=a=b", u"User=admin"}));
  list.SetValueFromIndex(3, u"c");
  list.SetValueFromIndex(1, u"x");  // no name: the line becomes "=x"
  list.SetValueFromIndex(0, u"");   // deletes
  EXPECT_EQ(Lines(list), (TLines{u"=x", u"=nameless", u"Eq=c", u"User=admin"}));

  // Case sensitivity applies to the next lookup at once: "user" no longer matches "User".
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOfName(u"user"), -1);
  EXPECT_EQ(list.IndexOfName(u"User"), 3);

  Scoped<TStringList> headers;
  // With ':' as separator '=' is ordinary text, so "A=B:C" has the name "A=B" and no line is named
  // "A".
  headers.SetNameValueSeparator(u':');
  Fill(headers, {u"Content-Type:text/html", u"A=B:C"});
  EXPECT_EQ(headers.Values(u"content-type"), u"text/html");
  EXPECT_EQ(headers.Names(1), u"A=B");
  EXPECT_EQ(headers.Values(u"A"), u"");
}

TEST(StringList, SortedAndDuplicates) {
  struct Case {
    TDuplicates mode;
    TLines added;
    TLines lines;  // the list afterwards
    bool raises;   // the last Add raises
  };
  // Comparison ignores case by default, so "B" duplicates "b" and "A" duplicates "a": dupIgnore
  // drops the later one, dupAccept keeps both, and dupError raises and keeps the three earlier
  // lines.
  const Case cases[] = {
      {dupIgnore, {u"b", u"a", u"B", u"c"}, {u"a", u"b", u"c"}, false},
      {dupAccept, {u"b", u"a", u"B", u"c"}, {u"a", u"B", u"b", u"c"}, false},
      {dupError, {u"b", u"a", u"c", u"A"}, {u"a", u"b", u"c"}, true},
  };
  for (const auto& c : cases) {
    Scoped<TStringList> list;
    list.SetSorted(true);
    list.SetDuplicates(c.mode);
    for (size_t i = 0; i < c.added.size(); ++i) {
      // Only the last Add of a raising case is wrapped, so an unexpected raise earlier fails the
      // test.
      if (c.raises && i + 1 == c.added.size()) {
        EXPECT_EQ(RaisedText<EStringListError>([&] { list.Add(c.added[i]); }),
                  u"String list does not allow duplicates");
      } else {
        list.Add(c.added[i]);
      }
    }
    EXPECT_EQ(Lines(list), c.lines) << c.mode;
  }

  Scoped<TStringList> list;
  Fill(list, {u"pear", u"Apple", u"fig", u"apple"});
  list.SetSorted(true);  // sorting an existing list keeps its duplicates
  // The two apples are equal without case, so only their place is checked, not which of them comes
  // first.
  EXPECT_TRUE(SameText(list.Strings(0), u"apple"));
  EXPECT_TRUE(SameText(list.Strings(1), u"apple"));
  EXPECT_EQ(list.Strings(2), u"fig");
  // After sorting the list is apple, apple, fig, pear; banana goes after the apples and before
  // fig.
  EXPECT_EQ(list.Add(u"banana"), 2);  // Add answers the sorted position
  int32_t index = -1;
  // The list is now apple, apple, banana, fig, pear, so fig is at 3.
  EXPECT_TRUE(list.Find(u"FIG", index));
  EXPECT_EQ(index, 3);
  // Afterwards index reads 3, which is also where cherry would sort, between banana and fig.
  EXPECT_FALSE(list.Find(u"cherry", index));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(list.Find(u"APPLE", index));
  EXPECT_EQ(index, 0);  // the first of equal lines
  EXPECT_EQ(list.IndexOf(u"PEAR"), 4);
  EXPECT_EQ(list.IndexOf(u"plum"), -1);

  list.SetCaseSensitive(true);  // re-sorts by code unit
  // By code unit 'A' precedes every lowercase letter, so "Apple" comes first.
  EXPECT_EQ(Lines(list), (TLines{u"Apple", u"apple", u"banana", u"fig", u"pear"}));
  EXPECT_EQ(list.IndexOf(u"APPLE"), -1);

  // Insert and SetStrings choose the position themselves, which a sorted list refuses.
  EXPECT_EQ(RaisedText<EStringListError>([&] { list.Insert(0, u"x"); }),
            u"Operation not allowed on sorted list");
  EXPECT_EQ(RaisedText<EStringListError>([&] { list.SetStrings(0, u"x"); }),
            u"Operation not allowed on sorted list");
  // Index 5 is one past the last of five lines; reads and deletes both check bounds and put the
  // index in the message.
  EXPECT_EQ(RaisedText<EStringListError>([&] { list.Strings(5); }), u"List index out of bounds (5)");
  EXPECT_EQ(RaisedText<EStringListError>([&] { list.Delete(-1); }), u"List index out of bounds (-1)");
  // The refused calls left all five lines.
  EXPECT_EQ(list.Count(), 5);
}

TEST(StringList, SortAndCustomSort) {
  Scoped<TStringList> list;
  Fill(list, {u"ccc", u"a", u"bb", u"dddd", u"", u"bb"});
  // The comparer returns b's length minus a's, so longer lines come first and the two "bb" lines
  // compare equal.
  list.CustomSort([](TStringList& l, int32_t a, int32_t b) {
    return static_cast<int32_t>(l.Strings(b).size()) - static_cast<int32_t>(l.Strings(a).size());
  });
  EXPECT_EQ(Lines(list), (TLines{u"dddd", u"ccc", u"bb", u"bb", u"a", u""}));
  // Sort returns to the default order, with the empty line first.
  list.Sort();
  EXPECT_EQ(Lines(list), (TLines{u"", u"a", u"bb", u"bb", u"ccc", u"dddd"}));

  // A larger shuffled list comes out in order.
  Scoped<TStringList> many;
  // 7919 shares no factor with 500, so i * 7919 % 500 visits each of 0..499 once, giving
  // 1000..1499 shuffled; all have four digits, so text order equals numeric order.
  for (int i = 0; i < 500; ++i) many.Add(IntToStr((i * 7919) % 500 + 1000));
  many.Sort();
  for (int32_t i = 0; i < many.Count(); ++i) EXPECT_EQ(many.Strings(i), IntToStr(1000 + i));
}

TEST(StringList, DelimitedTextReading) {
  struct Case {
    String text;
    bool strict;
    TLines lines;
  };
  // Unless strict, blanks split and are trimmed around items; quotes group text holding
  // delimiters, and a doubled quote inside stands for one quote.
  const Case cases[] = {
      {u"", false, {}},
      {u"   ", false, {}},
      {u"a,b,c", false, {u"a", u"b", u"c"}},
      {u"a b\tc", false, {u"a", u"b", u"c"}},  // blanks separate too
      {u" a , b ", false, {u"a", u"b"}},       // and are trimmed around items
      {u"a,,b", false, {u"a", u"", u"b"}},
      {u",a", false, {u"", u"a"}},
      {u"a,", false, {u"a", u""}},
      {u"\"x, y\",\"say \"\"hi\"\"\"", false, {u"x, y", u"say \"hi\""}},
      {u"\"\"", false, {u""}},
      {u"ab\"c d\"e,f", false, {u"abc de", u"f"}},  // quoted parts join the plain ones
      {u"\"open, end", false, {u"open, end"}},      // unterminated quote runs to the end
      {u"a b, c", true, {u"a b", u" c"}},           // strict: only the delimiter splits
      {u" ", true, {u" "}},
      {u"\"a,b\",c", true, {u"a,b", u"c"}},
  };
  for (const auto& c : cases) {
    Scoped<TStringList> list;
    list.SetStrictDelimiter(c.strict);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << StringToUtf8(c.text) << " strict=" << c.strict;
  }

  Scoped<TStringList> list;
  // With both characters changed, ',' and '"' are plain text, so "d,e" stays one item.
  list.SetDelimiter(u';');
  list.SetQuoteChar(u'\'');
  list.SetDelimitedText(u"a;'b;c';d,e");
  EXPECT_EQ(Lines(list), (TLines{u"a", u"b;c", u"d,e"}));
  list.SetCommaText(u"x, 'y z'");  // CommaText always uses ',' and '"' with blanks splitting
  // The single quotes are plain here, so "'y z'" splits at the blank into two items that keep
  // their quotes.
  EXPECT_EQ(Lines(list), (TLines{u"x", u"'y", u"z'"}));
}

TEST(StringList, DelimitedTextWritingRoundTrips) {
  struct Case {
    TLines lines;
    bool strict;
    String text;
  };
  // Writing quotes an item holding a blank, tab, delimiter or quote, and a lone empty line, so an
  // empty list ("") and one empty line ("\"\"") differ; strict mode stops blanks from forcing
  // quotes.
  const Case cases[] = {
      {{}, false, u""},
      {{u""}, false, u"\"\""},
      {{u"a", u"b"}, false, u"a,b"},
      {{u"a b", u"c,d", u"say \"hi\"", u""}, false, u"\"a b\",\"c,d\",\"say \"\"hi\"\"\","},
      {{u"", u"x"}, false, u",x"},
      {{u"tab\there"}, false, u"\"tab\there\""},
      {{u"a b", u"c,d"}, true, u"a b,\"c,d\""},
  };
  for (const auto& c : cases) {
    Scoped<TStringList> list;
    list.SetStrictDelimiter(c.strict);
    Fill(list, c.lines);
    EXPECT_EQ(list.DelimitedText(), c.text);
    // Reading the written text back with the same strictness must give the original lines, empty
    // ones and embedded quotes included.
    Scoped<TStringList> back;
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(list.DelimitedText());
    EXPECT_EQ(Lines(back), c.lines) << StringToUtf8(c.text);
  }
  Scoped<TStringList> list;
  list.SetDelimiter(u'|');
  list.SetStrictDelimiter(true);
  Fill(list, {u"a b", u"c|d"});
  EXPECT_EQ(list.DelimitedText(), u"a b|\"c|d\"");
  // CommaText ignores the list's delimiter and strictness: it quotes "a b" for its blank, while
  // "c|d" needs no quotes under ','.
  EXPECT_EQ(list.CommaText(), u"\"a b\",c|d");
}

class StringListEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    list.OnChanging = [this](TObject* sender) {
      EXPECT_EQ(sender, &list);
      log += "<";
      // Raising here lets a test veto a change before it happens.
      if (veto) throw Exception(u"no changes now");
    };
    list.OnChange = [this](TObject*) { log += ">"; };
    Fill(list, {u"b", u"a"});
    // Clearing the log after Fill keeps the setup's own notifications out of every test.
    log.clear();
  }
  Scoped<TStringList> list;
  std::string log;
  bool veto = false;
};

TEST_F(StringListEvents, EachChangeIsAnnouncedAndUpdatesHoldThemBack) {
  list.Add(u"c");
  list.Delete(0);
  list.SetStrings(0, u"x");
  list.Exchange(0, 1);
  list.SetObjects(0, nullptr);
  // Each of the five calls fires one OnChanging and then one OnChange.
  EXPECT_EQ(log, "<><><><><>");
  log.clear();
  // The outermost BeginUpdate fires OnChanging itself; changes inside the block fire nothing, and
  // OnChange waits for the EndUpdate that brings the count back to zero.
  list.BeginUpdate();
  list.BeginUpdate();
  EXPECT_EQ(list.UpdateCount(), 2);
  list.Add(u"d");
  list.SetText(u"1\n2\n3");
  list.EndUpdate();
  EXPECT_EQ(log, "<");
  list.EndUpdate();
  list.EndUpdate();  // no open block: nothing
  EXPECT_EQ(log, "<>");
  EXPECT_EQ(list.UpdateCount(), 0);
  log.clear();
  list.SetText(u"p\nq");  // one change for the whole text
  EXPECT_EQ(log, "<>");
  log.clear();
  list.Clear();
  // The second Clear finds the list empty and fires nothing.
  list.Clear();  // empty already: no change
  EXPECT_EQ(log, "<>");
}

TEST_F(StringListEvents, RaisingOnChangingLeavesTheListUnchanged) {
  veto = true;
  const std::vector<std::function<void()>> changes = {
      [&] { list.Add(u"c"); },
      [&] { list.Insert(0, u"c"); },
      [&] { list.Delete(0); },
      [&] { list.Clear(); },
      [&] { list.SetStrings(0, u"c"); },
      [&] { list.Exchange(0, 1); },
      [&] { list.Move(0, 1); },
      [&] { list.Sort(); },
      [&] { list.SetText(u"x\ny"); },
      [&] { list.SetCommaText(u"x,y"); },
      [&] { list.SetValues(u"k", u"v"); },
      [&] { list.BeginUpdate(); },
  };
  // For each change the vetoing handler runs once, the exception escapes before any OnChange, and
  // the lines stay b, a.
  for (size_t i = 0; i < changes.size(); ++i) {
    log.clear();
    EXPECT_THROW(changes[i](), Exception) << "change " << i;
    EXPECT_EQ(Lines(list), (TLines{u"b", u"a"})) << "change " << i;
    EXPECT_EQ(log, "<") << "change " << i;
  }
  // A vetoed BeginUpdate leaves no update block open, so later changes are not held back.
  EXPECT_EQ(list.UpdateCount(), 0);
  veto = false;
  list.Add(u"c");
  EXPECT_EQ(Lines(list), (TLines{u"b", u"a", u"c"}));
}

TEST_F(StringListEvents, FailedTextAssignmentLosesNothing) {
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  log.clear();
  // "X" equals "x" ignoring case, so the third line raises; the old lines survive and the log
  // stays empty, so no event fired before the refusal.
  EXPECT_EQ(RaisedText<EStringListError>([&] { list.SetText(u"x\ny\nX"); }),
            u"String list does not allow duplicates");
  EXPECT_EQ(Lines(list), (TLines{u"a", u"b"}));
  EXPECT_EQ(log, "");
  list.SetDuplicates(dupIgnore);
  // Under dupIgnore the same text loads sorted and "X" is dropped as a duplicate of "x".
  list.SetText(u"y\nx\nX");
  EXPECT_EQ(Lines(list), (TLines{u"x", u"y"}));
}

// An object that counts its own freeing.
class TCounted : public TObject {
 public:
  // Each destructor run bumps the caller's counter, so tests can count how many objects were
  // freed.
  explicit TCounted(int* frees) : FFrees(frees) {}
  ~TCounted() override { ++*FFrees; }

 private:
  int* FFrees;
};

// Trace of frees: deleting line b frees 1, replacing a's object frees 2, SetText frees those of c
// and a (d has none) for 4, the refused duplicate 5, and the list's end frees y's for 6.
TEST(StringList, ObjectsAndOwnership) {
  int frees = 0;
  {
    // true makes the list own its objects.
    Scoped<TStringList> list(true);
    Owned<TCounted> ownedA = New<TCounted>(&frees);
    // The raw pointer is taken before the move so identity checks still have it.
    TCounted* a = ownedA.get();
    list.AddObject(u"a", std::move(ownedA));
    list.AddObject(u"b", New<TCounted>(&frees));
    list.AddObject(u"c", New<TCounted>(&frees));
    list.Add(u"d");
    EXPECT_EQ(list.Objects(0), a);
    EXPECT_EQ(list.IndexOfObject(a), 0);
    EXPECT_EQ(list.Objects(3), nullptr);
    list.Delete(1);
    EXPECT_EQ(frees, 1);
    list.SetObjects(0, a);  // the same object: kept
    EXPECT_EQ(frees, 1);
    list.SetObjects(0, New<TCounted>(&frees));
    EXPECT_EQ(frees, 2);
    list.Move(0, 2);  // the object moves with its line
    EXPECT_EQ(frees, 2);
    EXPECT_EQ(Lines(list), (TLines{u"c", u"d", u"a"}));
    EXPECT_NE(list.Objects(2), nullptr);
    list.SetText(u"x");  // the old lines' objects go
    EXPECT_EQ(frees, 4);
    list.AddObject(u"y", New<TCounted>(&frees));
    // A duplicate refused by a sorted list leaves the object with the caller, who frees it.
    list.SetSorted(true);
    list.SetDuplicates(dupError);
    EXPECT_THROW(list.AddObject(u"y", New<TCounted>(&frees)), EStringListError);
    EXPECT_EQ(frees, 5);
  }
  EXPECT_EQ(frees, 6);

  Scoped<TCounted> kept(&frees);
  {
    Scoped<TStringList> list;  // does not own: its objects are views
    list.AddObject(u"k", &kept);
    list.Delete(0);
    list.AddObject(u"k", &kept);
    try {
      // The list refuses the owned object and the caller's temporary frees it, bringing the count
      // to 7.
      list.AddObject(u"owned", New<TCounted>(&frees));
      ADD_FAILURE() << "a list of views took an owned object";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), u"The list does not own its objects");
    }
    EXPECT_EQ(list.Count(), 1);
  }
  // The only new free is the refused object; the non-owning list freed kept neither on Delete nor
  // on destruction.
  EXPECT_EQ(frees, 7);
}

TEST(StringList, AssignAndAddStrings) {
  Scoped<TStringList> source;
  source.SetDelimiter(u';');
  source.SetNameValueSeparator(u':');
  Fill(source, {u"a:1", u"b:2"});
  Scoped<TStringList> target;
  Fill(target, {u"old"});
  // Assign replaces the old line and copies settings too: Values("b") reading "2" shows the ':'
  // separator came over.
  target.Assign(source);
  EXPECT_EQ(Lines(target), (TLines{u"a:1", u"b:2"}));
  EXPECT_EQ(target.Delimiter(), u';');
  EXPECT_EQ(target.Values(u"b"), u"2");
  target.AddStrings(target);  // adding a list to itself doubles it once
  EXPECT_EQ(target.Count(), 4);
  target.Assign(target);
  // Assigning a list to itself changes nothing.
  EXPECT_EQ(target.Count(), 4);
  // The ';' delimiter copied from the source joins all four lines.
  EXPECT_EQ(target.DelimitedText(), u"a:1;b:2;a:1;b:2");
}

}  // namespace
