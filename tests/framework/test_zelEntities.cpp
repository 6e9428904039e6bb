// The entity table: one-pass encoding and decoding.
#include <gtest/gtest.h>

#include <vector>

#include "framework/zelClasses.h"
#include "framework/zelClasses_entities.h"

using namespace vantrel;

namespace {

// Both ways, so each row both encodes and decodes.
const TEntityRenderWays kBoth{erwEncode, erwDecode};

// At each position the rows are tried in table order, the first match is used, and scanning
// resumes after it. "ABA" gives AB by X, then A by Y.
TEST(ZelEntities, FirstMatchingRowWinsNotTheLongest) {
  Scoped<TzelEntities> table;
  table.Add(u"X", u"AB", kBoth);
  table.Add(u"Y", u"A", kBoth);
  EXPECT_EQ(table.RenderText(u"ABA", erwEncode), u"XY");
  // Decoding turns the names back into values: X to AB, Y to A.
  EXPECT_EQ(table.RenderText(u"XY", erwDecode), u"ABA");

  Scoped<TzelEntities> reversed;
  reversed.Add(u"Y", u"A", kBoth);
  reversed.Add(u"X", u"AB", kBoth);
  // With Y first, each A matches Y and B stays, giving "YBY".
  EXPECT_EQ(reversed.RenderText(u"ABA", erwEncode), u"YBY");

  const String source = u"zABzA";
  // Each match records its row index and a pointer into the source. In "zABzA" row 0 matches at
  // offset 1 and row 1 at offset 4.
  const TReplaceArr matches = table.CreateReplaceArr(source, erwEncode);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].Index, 0);
  EXPECT_EQ(matches[0].Pos - source.data(), 1);
  EXPECT_EQ(matches[1].Index, 1);
  EXPECT_EQ(matches[1].Pos - source.data(), 4);
}

TEST(ZelEntities, EscapeTableRoundTrips) {
  Scoped<TzelEntities> table;
  table.Add(u"&amp;", u"&", kBoth);
  table.Add(u"&lt;", u"<", kBoth);
  table.Add(u"&cr;", u"\r\n", kBoth);
  struct Case {
    const char16_t* plain;
    const char16_t* encoded;
  };
  const Case cases[] = {
      {u"a<b&c", u"a&lt;b&amp;c"},    {u"&lt;", u"&amp;lt;"},  // replaced text is not scanned again
      {u"l1\r\nl2\r", u"l1&cr;l2\r"}, {u"<<&&", u"&lt;&lt;&amp;&amp;"}, {u"", u""}, {u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.RenderText(c.plain, erwEncode), c.encoded);
    EXPECT_EQ(table.RenderText(c.encoded, erwDecode), c.plain);
  }
  // A character whose low byte starts a match is compared in full (U+0126 and "&" share 0x26).
  EXPECT_EQ(table.RenderText(u"\u0126&", erwEncode), u"\u0126&amp;");
  // A table changed after use scans with its new rows.
  table.DeleteName(u"&amp;");
  // With the & row deleted, & passes through; the row added next is used on the following scan.
  EXPECT_EQ(table.RenderText(u"a<b&c", erwEncode), u"a&lt;b&c");
  table.Add(u"&AMP;", u"&", kBoth);
  EXPECT_EQ(table.RenderText(u"a<b&c", erwEncode), u"a&lt;b&AMP;c");
}

TEST(ZelEntities, ManyMatchesGrowTheArrayAndTheResult) {
  Scoped<TzelEntities> table;
  table.Add(u"&q;", u"\"", kBoth);
  String text;
  // 2500 two-unit pairs make 5000 units, so the last quote sits at 4999.
  for (int i = 0; i < 2500; ++i) text += u"a\"";
  const TReplaceArr matches = table.CreateReplaceArr(text, erwEncode);
  ASSERT_EQ(matches.size(), 2500u);
  EXPECT_EQ(matches[2499].Pos - text.data(), 4999);
  const String encoded = table.RenderText(text, erwEncode);
  // Each "a\"" becomes "a&q;", 4 units, for 10000 in all.
  EXPECT_EQ(encoded.size(), 2500u * 4);
  EXPECT_EQ(encoded.substr(0, 8), u"a&q;a&q;");
  EXPECT_EQ(table.RenderText(encoded, erwDecode), text);
}

TEST(ZelEntities, LookUpsByNameAndText) {
  Scoped<TzelEntities> table;
  // An int value is stored as its decimal text, with both ways.
  TzelEntity* a = table.Add(u"A", 65);
  EXPECT_EQ(a->Value(), u"65");
  EXPECT_EQ(a->Way(), kBoth);
  EXPECT_EQ(a->NLen(), 1);
  EXPECT_EQ(a->VLen(), 2);
  // DiffLen is NLen - VLen: 1 - 2 = -1.
  EXPECT_EQ(a->DiffLen(), -1);
  // Encode and Decode look rows up by value or name without regard to ways, so this decode-only
  // row still encodes ";".
  table.Add(u"scln", u";", TEntityRenderWays{erwDecode});
  EXPECT_EQ(table.Find(u"scln")->Value(), u";");
  EXPECT_EQ(table.Find(u"SCLN"), nullptr);  // letter case counts
  EXPECT_EQ(table.Decode(u"A"), u"65");
  EXPECT_EQ(table.Encode(u";"), u"scln");
  try {
    // A missing name or text raises EzelException "Entity <text> not found".
    table.Decode(u"Q");
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Entity Q not found");
  }
  try {
    table.Encode(u"zz");
    FAIL();
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Entity zz not found");
  }
  table.DeleteName(u"A");
  // Deleting a missing name does nothing.
  table.DeleteName(u"missing");
  EXPECT_EQ(table.Count(), 1);
}

}  // namespace
