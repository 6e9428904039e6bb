// The expression evaluators and the number readers over them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "framework/zelEval.h"
#include "framework/zelStrings.h"

using namespace vantrel;

namespace {
// One case: the text, whether it must be accepted, and the value expected; rejected texts must
// give 0.
struct TEvalCase {
  const char16_t* text;
  bool valid;
  double value;
};
}  // namespace

TEST(ShuntingYardEval, PrecedenceSignsAndRefusedShapes) {
  // * and / bind tighter than + and -, and equal levels run left to right (10-4-3 = 3). % keeps
  // the dividend's sign (-7%3 = -1), and # truncates toward zero (-7#2 = -3). Dividing by zero
  // gives a valid 0. Spaces, commas, semicolons and line ends are skipped. A minus at the start or
  // after an operator is a sign, but a leading plus is refused.
  const TEvalCase cases[] = {
      {u"2+3*4", true, 14},
      {u"2*(3+4)", true, 14},
      {u"10-4-3", true, 3},
      {u"100/10/5", true, 2},
      {u"7%3", true, 1},
      {u"7#2", true, 3},
      {u"-7%3", true, -1},
      {u"5%0.5", true, 0},
      {u"5/0", true, 0},
      {u"7#0", true, 0},
      {u"1 000 + 2", true, 1002},
      {u"1,000;\r\n+2", true, 1002},
      {u"-5", true, -5},
      {u"2*-3", true, -6},
      {u"2/-(3+1)", true, -0.5},
      {u"--5", true, 5},
      {u"-(2+3)*4", true, -20},
      {u"((1+2))*(3)", true, 9},
      {u"7.5#2", true, 3},
      {u"-7#2", true, -3},
      // not valid: foreign characters, empty, unbalanced, a missing operand, no number
      {u"3x", false, 0},
      {u"", false, 0},
      {u"  ", false, 0},
      {u"(2+3", false, 0},
      {u"2+3)", false, 0},
      {u")(", false, 0},
      {u"()", false, 0},
      {u"2*", false, 0},
      {u"*2", false, 0},
      {u"+5", false, 0},
      {u"2(3)", false, 0},
      {u"2**3", false, 0},
      {u"1.2.3", false, 0},
      {u".", false, 0},
      {u"1e5", false, 0},
      // % and # outside the 64-bit range
      {u"99999999999999999999%7", false, 0},
  };
  for (const TEvalCase& c : cases) {
    // Labels a failure with the case text; narrowing each unit to char is exact for these ASCII
    // texts.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const Scoped<TzelShuntingYardEval> eval(c.text);
    EXPECT_EQ(eval.IsValid(), c.valid);
    EXPECT_DOUBLE_EQ(eval.Value(), c.value);
  }
}

TEST(ShuntingYardEval, InfixIsThePostfixForm) {
  // Infix returns the postfix form, each token followed by a space.
  EXPECT_EQ(Scoped<TzelShuntingYardEval>(u"2+3*4").Infix(), u"2 3 4 * + ");
  EXPECT_EQ(Scoped<TzelShuntingYardEval>(u"(1.5+2)#3").Infix(), u"1.5 2 + 3 # ");
  // A unary minus becomes a subtraction from 0, so -3 is written "0 3 -".
  EXPECT_EQ(Scoped<TzelShuntingYardEval>(u"2*-3").Infix(), u"2 0 3 - * ");
  // Text that is not valid gives "".
  EXPECT_EQ(Scoped<TzelShuntingYardEval>(u"(2+3").Infix(), u"");
}

TEST(EvalItems, TokensAndTheirText) {
  const Scoped<TzelEvalItems> items(u"12 + (3)");
  ASSERT_TRUE(items.IsValid());
  // Text drops the spaces.
  EXPECT_EQ(items.Text(), u"12+(3)");
  // One "\r"-ended line per token: kind, operator and value, two spaces apart. Operands carry
  // eoNONE and operators carry value 0.
  EXPECT_EQ(items.AsString(),
            u"ettOperand  eoNONE  12\rettOperator  eoADD  0\rettOperator  eoLP  0\r"
            u"ettOperand  eoNONE  3\rettOperator  eoRP  0\r");
  // '?' maps to multiplication.
  EXPECT_EQ(Scoped<TzelEvalItem>(u'?').EvalOP(), eoMUL);
  EXPECT_EQ(Scoped<TzelEvalItem>(u'#').EvalOP(), eoIntDIV);
}

TEST(SimpleEval, LeftToRightAndRefusedOperators) {
  // No precedence, left to right: 2+3*4 = (2+3)*4 = 20. A leading "+" is accepted and a trailing
  // operator ignored (12* gives 12). Division by zero, parentheses, % and # make the text invalid.
  // After an operator "-" is a sign, but "+" or "/" is refused.
  const TEvalCase cases[] = {
      {u"12*3", true, 36},
      {u"2+3*4", true, 20},
      {u"10-4-3", true, 3},
      {u"-5", true, -5},
      {u"+5", true, 5},
      {u"12*", true, 12},
      {u"1 000", true, 1000},
      {u"8/0", false, 0},
      {u"(2+3)*4", false, 0},
      {u"2*(3+4)", false, 0},
      {u"7%2", false, 0},
      {u"7#2", false, 0},
      {u"3x", false, 0},
      {u"", false, 0},
      // a "-" after an operator is a sign, never a second operator replacing the first
      {u"2*-3", true, -6},
      {u"2--3", true, 5},
      {u"-3*-2", true, 6},
      {u"--5", true, 5},
      {u"2+-3*4", true, -4},
      {u"2*--3", true, 6},
      {u"2-+3", false, 0},
      {u"2*/3", false, 0},
  };
  for (const TEvalCase& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    const Scoped<TzelSimpleEval> eval(c.text);
    EXPECT_EQ(eval.IsValid(), c.valid);
    EXPECT_DOUBLE_EQ(eval.Value(), c.value);
  }
}

TEST(EvalStrTo, EvaluatedNumberCharactersOrDefault) {
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"12*3", 0), 36);
  // Trailing unit text is dropped and the number part evaluated. Text the simple evaluator refuses
  // gives the default, not its digits run together.
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"12 kg", 0), 12);
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"(1+2)", 7), 7);
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"(2+3)*4", 7), 7);  // never 234
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"8/0", 7), 7);      // never 80
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"kg", 7), 7);
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"", 7), 7);
  // The exponent form is read here, although both evaluators refuse "1e5".
  EXPECT_DOUBLE_EQ(EvalStrToFloat(u"-1.5e2 pcs", 7), -150);
  // 10/3 = 3.33333… is kept to four decimals as 33333.
  EXPECT_EQ(EvalStrToCurr(u"10/3", Currency::FromInt(7)), Currency::FromScaled(33333));
  // 0.00005 is exactly half of the last unit and rounds to the even 0.
  EXPECT_EQ(EvalStrToCurr(u"0.00005", Currency::FromInt(7)), Currency::FromScaled(0));  // half to even
  EXPECT_EQ(EvalStrToCurr(u"12 kg", Currency::FromInt(7)), Currency::FromInt(12));
  EXPECT_EQ(EvalStrToCurr(u"7%2", Currency::FromInt(7)), Currency::FromInt(7));
  EXPECT_EQ(EvalStrToCurr(u"2*-3", Currency::FromInt(7)), Currency::FromInt(-6));  // never 2-3
  EXPECT_EQ(EvalStrToCurr(u"2*/3", Currency::FromInt(7)), Currency::FromInt(7));
  // beyond the currency range: the default, no exception
  EXPECT_EQ(EvalStrToCurr(u"99999999999999999*99999", Currency::FromInt(7)), Currency::FromInt(7));
}

TEST(ShuntingYardEval, RandomTextsEndValidAndFiniteOrNotValid) {
  // A fixed seed, so a failing text can be reproduced.
  std::mt19937 random(20241214);
  const char16_t alphabet[] = u"0123456789.()+-*/%#  ,";
  std::uniform_int_distribution<size_t> pick(0, std::char_traits<char16_t>::length(alphabet) - 1);
  std::uniform_int_distribution<size_t> length(0, 1000);
  for (int round = 0; round < 3000; ++round) {
    // Texts of 0 to 1000 characters drawn from the digits, operators, brackets, spaces and comma
    // that the evaluators know.
    String text(length(random), u' ');
    for (Char& c : text) c = alphabet[pick(random)];
    const Scoped<TzelShuntingYardEval> yard(text);
    const Scoped<TzelSimpleEval> simple(text);
    for (const TzelCustomEval* eval :
         {static_cast<const TzelCustomEval*>(&yard), static_cast<const TzelCustomEval*>(&simple)}) {
      // Every result is finite, and a rejected text gives exactly 0.
      ASSERT_TRUE(std::isfinite(eval->Value()));
      if (!eval->IsValid()) {
        ASSERT_EQ(eval->Value(), 0);
      }
    }
    (void)EvalStrToCurr(text, Currency::FromInt(1));
  }
  // deep nesting stays iterative
  const String deep = String(100000, u'(') + u"1" + String(100000, u')');
  // 200000 brackets around a single digit still give 1.
  EXPECT_DOUBLE_EQ(Scoped<TzelShuntingYardEval>(deep).Value(), 1);
}
