// Formulas: the display text and the expression, levels and moves, evaluation, copies and the KRN
// text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/zelFormulas.h"
#include "framework/zelClasses.h"

namespace vantrel {
namespace {

// Each UTF-16 unit is narrowed to a char, which is enough for the ASCII text used in failure
// messages.
std::string FormulaUtf8(const String& s) { return std::string(s.begin(), s.end()); }

// a, b (add, level 1), c (multiply, level 1), 2 (subtract, level 0).
void FillSample(TzelFormula& f) {
  // The arguments are name, caption and a fixed value.
  f.Variables().RegisterVar(u"a", u"a", Variant(int32_t{1}));
  f.Variables().RegisterVar(u"b", u"b", Variant(int32_t{2}));
  f.Variables().RegisterVar(u"c", u"c", Variant(int32_t{3}));
  f.RegisterItem(u"a");
  f.RegisterItem(u"b")->IncLevel();
  TzelFormulaItem* c = f.RegisterItem(u"c");
  c->SetAction(dopMul);
  c->IncLevel();
  // RegisterFixed adds a literal operand rather than a variable.
  f.RegisterFixed(u"2")->SetAction(dopSub);
}

TEST(Formulas, DisplayTextAndExpressionPlaceOperatorsAndParentheses) {
  Owned<TzelFormula> f = New<TzelFormula>();
  EXPECT_EQ(f->DisplayText(), u"");
  EXPECT_EQ(f->Expression(), u"");
  FillSample(*f);
  // Each item's operator is written before it, and the first item's is left out. A rise in level
  // opens " (" and the return to 0 closes " )". The expression uses values instead of captions: 1
  // + (2 * 3) - 2 = 5.
  EXPECT_EQ(f->DisplayText(), u"a +  (b * c ) - 2");
  EXPECT_EQ(f->Expression(), u"1 +  (2 * 3 ) - 2");
  EXPECT_DOUBLE_EQ(f->AsDouble(), 5);

  Owned<TzelFormula> g = New<TzelFormula>();
  g->RegisterFixed(u"-5");
  g->RegisterFixed(u"7")->SetLevel(2);
  g->GetItem(1)->SetAction(dopConcat);
  g->RegisterItem(u"missing");
  // A negative literal becomes "( 0-5 )". dopConcat writes no operator at all. Level 2 gives two
  // parentheses. The unknown variable is 0 in the expression and "#ERROR#" in the display text.
  EXPECT_EQ(g->Expression(), u"( 0-5 ) ((7 )) + 0");
  EXPECT_EQ(g->DisplayText(), u"-5 ((7 )) + #ERROR#");
  EXPECT_EQ(g->GetItem(2)->AsDouble(), 0);

  Owned<TzelFormula> h = New<TzelFormula>();
  h->RegisterFixed(u"1");
  h->RegisterFixed(u"2")->SetLevel(2);
  // The default action is add, and a jump straight to level 2 opens both parentheses before the
  // operand.
  EXPECT_EQ(h->DisplayText(), u"1 +  ((2 ))");
}

TEST(Formulas, LevelsAndMovesChangeOnlyInsideTheirBounds) {
  Owned<TzelFormula> f = New<TzelFormula>();
  int changes = 0;
  f->SetOnChanged([&](TObject*) { ++changes; });
  TzelFormulaItem* first = f->RegisterItem(u"a");
  TzelFormulaItem* second = f->RegisterFixed(u"1");
  EXPECT_EQ(changes, 2);
  // Eight increments reach the cap of 8. The calls that follow all change nothing: a ninth
  // increment, a decrement at 0, re-setting the current action, and moves past either end. None of
  // them fires OnChanged.
  for (int i = 0; i < 8; ++i) first->IncLevel();
  changes = 0;
  first->IncLevel();
  second->DecLevel();
  second->SetAction(dopAdd);
  EXPECT_FALSE(first->MoveUp());
  EXPECT_FALSE(second->MoveDown());
  EXPECT_EQ(first->Level(), 8);
  EXPECT_EQ(changes, 0);
  // A move that succeeds swaps the two items and fires one change.
  EXPECT_TRUE(second->MoveUp());
  EXPECT_EQ(f->GetItem(0), second);
  EXPECT_EQ(changes, 1);
  f->Delete(1);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(second->MoveUp());  // one item left
  // This item belongs to no formula, so it cannot move. Its level still changes, with no one to
  // notify.
  Owned<TzelFormulaItem> free = New<TzelFormulaItem>();
  EXPECT_FALSE(free->MoveDown());
  free->IncLevel();  // no formula: nothing to notify
  EXPECT_EQ(free->Level(), 1);
}

TEST(Formulas, ValuesVariablesAndCurrency) {
  Owned<TzelFormula> f = New<TzelFormula>();
  f->RegisterFixed(u"2");
  f->RegisterFixed(u"3")->SetAction(dopDiv);
  // 2 / 3 is rounded at the currency's last place and held as the scaled integer 6667.
  EXPECT_EQ(f->AsCurrency(), Currency::FromScaled(6667));

  Owned<TzelFormula> g = New<TzelFormula>();
  int calls = 0;
  g->Variables().RegisterVar(u"Rate", u"The rate", [&](TzelFormulaVarItem*) {
    ++calls;
    return Variant(-1.5);
  });
  // Items find their variable by name whatever the case.
  g->RegisterItem(u"RATE");
  g->RegisterFixed(u"x1y2");  // stray characters drop: 12
  g->GetItem(1)->SetAction(dopMul);
  EXPECT_EQ(g->DisplayText(), u"The rate * x1y2");
  EXPECT_EQ(g->Expression(), u"( 0-1.5 ) * 12");
  EXPECT_EQ(calls, 2);  // the display text asks nothing; the sign and the value ask once each
  EXPECT_DOUBLE_EQ(g->AsDouble(), -18);
  EXPECT_EQ(g->FindItem(u"rate"), g->GetItem(0));
  // GetVars for an unknown name answers a variable whose value is 0.
  EXPECT_EQ(g->Variables().GetVars(u"new")->Value().AsDouble(), 0);
  // A variable freed after it was cached is looked up again.
  g->Variables().Clear();
  // After the variables are cleared, the item's lookup finds nothing, so the display text shows
  // "#ERROR#" in its place.
  EXPECT_EQ(g->GetItem(0)->Variable(), nullptr);
  EXPECT_EQ(g->DisplayText(), u"#ERROR# * x1y2");
  Owned<TzelFormula> text = New<TzelFormula>();
  text->RegisterFixed(u"abc");
  // A literal with no digits at all evaluates as 0.
  EXPECT_EQ(text->Expression(), u"0");
}

// The evaluator reads no exponent: values whose short text has one are written out in full.
TEST(Formulas, LargeAndSmallValuesEvaluate) {
  struct TCase {
    const char16_t* Value;
    double Expected;  // 1 - Value
  };
  for (const TCase& c : {TCase{u"1e20", 1 - 1e20}, TCase{u"-1e20", 1 + 1e20}, TCase{u"2.5e-12", 1 - 2.5e-12},
                         TCase{u"123456789012345678", 1 - 123456789012345678.0}}) {
    Owned<TzelFormula> f = New<TzelFormula>();
    f->RegisterFixed(u"1");
    f->RegisterFixed(c.Value)->SetAction(dopSub);
    // Large and tiny values must be written out in full with no exponent, or the evaluator could
    // not read them.
    EXPECT_EQ(f->Expression().find(u'E'), String::npos) << FormulaUtf8(f->Expression());
    EXPECT_DOUBLE_EQ(f->AsDouble(), c.Expected) << FormulaUtf8(c.Value);
  }
}

// A variable computed from a formula that uses it again, directly or through a second formula,
// raises instead of recursing until the stack runs out; the formula works again afterwards.
TEST(Formulas, AFormulaThatAsksItselfRaises) {
  Owned<TzelFormula> a = New<TzelFormula>();
  Owned<TzelFormula> b = New<TzelFormula>();
  TzelFormula* pa = a.get();
  TzelFormula* pb = b.get();
  // loop decides whether the handler evaluates formula a again from inside its own evaluation.
  bool loop = true;
  a->Variables().RegisterVar(u"x", u"X", [pa, &loop](TzelFormulaVarItem*) {
    return loop ? Variant(pa->AsDouble()) : Variant(int32_t{4});
  });
  a->RegisterItem(u"x");
  // Evaluating a asks x, whose handler asks a again, so the second request raises instead of
  // recursing.
  EXPECT_THROW(a->AsDouble(), EzelException);
  loop = false;
  // Once the handler stops asking a, the same formula evaluates normally again.
  EXPECT_DOUBLE_EQ(a->AsDouble(), 4);

  // This time the cycle passes through two formulas: c asks y, y asks b, b asks z, and z asks c.
  loop = true;
  Owned<TzelFormula> c = New<TzelFormula>();
  c->Variables().RegisterVar(u"y", u"Y", [pb](TzelFormulaVarItem*) { return Variant(pb->AsDouble()); });
  c->RegisterItem(u"y");
  TzelFormula* pc = c.get();
  b->Variables().RegisterVar(u"z", u"Z", [pc](TzelFormulaVarItem*) { return Variant(pc->AsDouble()); });
  b->RegisterItem(u"z");
  EXPECT_THROW(c->AsDouble(), EzelException);
  EXPECT_EQ(c->DisplayText(), u"Y");  // the display text asks no handler
}

TEST(Formulas, AssignCopiesValuesWithoutHandlers) {
  Owned<TzelFormula> source = New<TzelFormula>();
  source->Variables().RegisterVar(u"v", u"V", Variant(int32_t{4}));
  // Registering v again with a handler makes the source answer 9 through it.
  source->Variables().RegisterVar(u"v", u"V", [](TzelFormulaVarItem*) { return Variant(int32_t{9}); });
  source->RegisterItem(u"v")->SetLevel(1);
  source->GetItem(0)->SetAction(dopMod);
  Owned<TzelFormula> copy = New<TzelFormula>();
  copy->Variables().RegisterVar(u"own", u"Own", Variant(int32_t{1}));
  copy->RegisterFixed(u"5");
  copy->Assign(source.get());
  // Assign replaces the copy's items, so the literal 5 is gone. The copy keeps its own variable
  // and gains V, valued 4 with no handler.
  ASSERT_EQ(copy->Count(), 1);
  ASSERT_EQ(copy->Variables().Count(), 2);
  EXPECT_EQ(copy->Variables().Find(u"own")->Caption(), u"Own");
  TzelFormulaVarItem* v = copy->Variables().Find(u"V");
  EXPECT_FALSE(v->OnGetVariableValue());
  EXPECT_EQ(v->AsDouble(), 4);
  EXPECT_EQ(source->Variables().Find(u"v")->AsDouble(), 9);
  EXPECT_EQ(copy->GetItem(0)->Action(), dopMod);
  EXPECT_EQ(copy->GetItem(0)->Level(), 1);
  copy->Assign(copy.get());  // itself, and other sources: ignored
  Owned<TzelFormulaItem> other = New<TzelFormulaItem>();
  copy->Assign(other.get());
  EXPECT_EQ(copy->Count(), 1);
}

TEST(Formulas, KRNTextRoundTripsAndABrokenTextKeepsTheOperands) {
  Owned<TzelFormula> f = New<TzelFormula>();
  FillSample(*f);
  const String text = f->GetKRNString();
  // Actions are written by name in the text.
  EXPECT_NE(text.find(u"Action = dopMul;"), String::npos) << FormulaUtf8(text);
  Owned<TzelFormula> read = New<TzelFormula>();
  FillSample(*read);
  int changes = 0;
  read->SetOnChanged([&](TObject*) { ++changes; });
  // Reading replaces the existing items and fires at least one change.
  read->SetKRNString(text);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(read->Count(), 4);
  EXPECT_EQ(read->DisplayText(), u"a +  (b * c ) - 2");
  // Writing the items that were read gives back the same text.
  EXPECT_EQ(read->GetKRNString(), text);
  // Levels out of range in a text that reads are held to 0..8.
  String deep = text;
  // This replaces the first "Level = 1;", which is b's, and 10 is that string's length.
  deep.replace(deep.find(u"Level = 1;"), 10, u"Level = 99;");
  read->SetKRNString(deep);
  EXPECT_EQ(read->GetItem(1)->Level(), 8);
  // An empty text reads as no items.
  read->SetKRNString(u"");
  EXPECT_EQ(read->Count(), 0);

  // These texts are a valid text cut in half, plain words, 100000 opening braces, and a text that
  // stops in the middle of an item.
  const std::vector<String> broken = {
      text.substr(0, text.size() / 2), u"garbage", String(100000, u'{'),
      u"TzelFormula {\n  Objects = {\n    TzelFormulaItem {\n      Level = 99;\n"};
  for (const String& bad : broken) {
    Owned<TzelFormula> g = New<TzelFormula>();
    FillSample(*g);
    // A text that raises must leave the sample's items unchanged. A text that reads without error
    // fails the test, but its levels are still checked against the cap of 8.
    try {
      g->SetKRNString(bad);
    } catch (const EzelException&) {
      EXPECT_EQ(g->DisplayText(), u"a +  (b * c ) - 2") << FormulaUtf8(bad.substr(0, 60));
      continue;
    }
    ADD_FAILURE() << "read without an error: " << FormulaUtf8(bad.substr(0, 60));
    for (int32_t i = 0; i < g->Count(); ++i) EXPECT_LE(g->GetItem(i)->Level(), 8);
  }
}

}  // namespace
}  // namespace vantrel
