/*
 * Evaluates arithmetic text built from + - * / % #, parentheses and decimal numbers. TzelEvalItems
 * strips blanks and separators, checks the characters and cuts the text into operator and number
 * items. TzelCustomEval owns those items; its Run calls the subclass's Evaluate, then turns an
 * invalid or non-finite result into 0. TzelShuntingYardEval builds a postfix list with precedence
 * and parentheses before Run. TzelSimpleEval applies operators strictly from left to right and
 * refuses parentheses, % and #. Each evaluator computes once, in its constructor.
 */
#include "framework/zelEval.h"

#include <cmath>
#include <cstdint>

#include "framework/zelStrings.h"
#include "platform/Format.h"

namespace vantrel {

namespace {

// These eight characters form operator tokens; every other accepted character is a digit or '.'.
bool IsEvalOperatorChar(Char c) {
  return c == u'#' || c == u'%' || c == u'(' || c == u')' || c == u'*' || c == u'+' || c == u'-' || c == u'/';
}

Char EvalOperatorChar(TEvalOperator op) {
  switch (op) {
    case eoLP: return u'(';
    case eoRP: return u')';
    case eoADD: return u'+';
    case eoSUB: return u'-';
    case eoMUL: return u'*';
    case eoDIV: return u'/';
    case eoMod: return u'%';
    case eoIntDIV: return u'#';
    default: return u' ';
  }
}

const char16_t* EvalTokenTypeName(TEvalTokenType type) {
  switch (type) {
    case ettOperator: return u"ettOperator";
    case ettOperand: return u"ettOperand";
    default: return u"ettNone";
  }
}

const char16_t* EvalOperatorName(TEvalOperator op) {
  static constexpr const char16_t* names[] = {u"eoNONE", u"eoLP",  u"eoRP",  u"eoADD",   u"eoSUB",
                                              u"eoMUL",  u"eoDIV", u"eoMod", u"eoIntDIV"};
  // The array is indexed by the enum value, so the names must stay in the enum's order, starting
  // at eoNONE.
  return names[static_cast<int>(op)];
}

// Whole values of % and #: the operand truncated, when it fits a 64-bit integer.
bool TruncToInt64(double value, int64_t& out) {
  // The bound sits just below 2^63, so the truncated value always fits int64_t; 7.9 gives 7 and
  // -7.9 gives -7.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return false;
  out = static_cast<int64_t>(std::trunc(value));
  return true;
}

// A higher number binds tighter; parentheses and eoNONE get 0. Signs are handled apart from this
// table, in BuildPostfix.
int Precedence(TEvalOperator op) {
  switch (op) {
    case eoADD:
    case eoSUB: return 1;
    case eoMUL:
    case eoDIV:
    case eoMod:
    case eoIntDIV: return 2;
    default: return 0;
  }
}

}  // namespace

// ---- TzelEvalItem / TzelEvalItems ----------------------------------------------------------------

TzelEvalItem::TzelEvalItem(Char op) : FEvalType(ettOperator) {
  // The tokenizer passes only operator characters here, so from it '*' is the only character that
  // falls to the default.
  switch (op) {
    case u'(': FEvalOP = eoLP; break;
    case u')': FEvalOP = eoRP; break;
    case u'+': FEvalOP = eoADD; break;
    case u'-': FEvalOP = eoSUB; break;
    case u'/': FEvalOP = eoDIV; break;
    case u'%': FEvalOP = eoMod; break;
    case u'#': FEvalOP = eoIntDIV; break;
    default: FEvalOP = eoMUL; break;
  }
}

TzelEvalItems::TzelEvalItems(StringView text) {
  // Blanks, line ends, commas and semicolons are removed first, so "1,000 + 2" is read as 1000+2.
  FText = StrRemoveChars(text, TSysCharSet{u'\n', u'\r', u' ', u',', u';'}, 0);
  FIsValid = !FText.empty();
  // Any character other than a digit, '.' or an operator marks the whole text invalid, and no
  // items are built.
  for (Char c : FText)
    if (!IsEvalOperatorChar(c) && c != u'.' && (c < u'0' || c > u'9')) {
      FIsValid = false;
      break;
    }
  if (!FIsValid) return;
  const size_t n = FText.size();
  size_t i = 0;
  while (i < n) {
    // Each operator character is its own item, so "--" gives two items. A run of other characters
    // between operators is one number: "12+3.5" gives 12, +, 3.5.
    if (IsEvalOperatorChar(FText[i])) {
      Add(New<TzelEvalItem>(FText[i]));
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !IsEvalOperatorChar(FText[j])) ++j;
    double value = 0;
    if (!TryStrToFloat(StringView(FText).substr(i, j - i), value) || !std::isfinite(value)) {
      // "1.2.3", "." or a run too long for a double: no number, so no value to compute with.
      FIsValid = false;
      // Items already added are dropped, so an invalid text never leaves a partial list.
      Clear();
      return;
    }
    Add(New<TzelEvalItem>(value));
    i = j;
  }
}

String TzelEvalItems::AsString() const {
  String result;
  for (TListIndex i = 0; i < Count(); ++i) {
    const TzelEvalItem* item = GetItem(i);
    // One CR-terminated line per item: its token type name, operator name and value.
    result += Format(u"%s  %s  %g\r",
                     {EvalTokenTypeName(item->EvalType()), EvalOperatorName(item->EvalOP()), item->Value()});
  }
  return result;
}

// ---- TzelCustomEval ------------------------------------------------------------------------------

TzelCustomEval::TzelCustomEval(StringView text) : FItems(New<TzelEvalItems>(text)) {
  // An invalid token list keeps Run from calling Evaluate.
  FIsValid = FItems->IsValid();
}

void TzelCustomEval::Run() {
  if (FIsValid) Evaluate(FValue, FIsValid);
  // A non-finite result, such as from 1e308*10, is marked invalid, and FValue is 0 after every
  // failure.
  if (!FIsValid || !std::isfinite(FValue)) {
    FIsValid = false;
    FValue = 0;
  }
}

// ---- TzelShuntingYardEval ------------------------------------------------------------------------

TzelShuntingYardEval::TzelShuntingYardEval(StringView text) : TzelCustomEval(text) {
  // The postfix list must exist before Run, since Evaluate reads only FPostfix; a shape error
  // leaves FIsValid false, and Run then sets 0.
  if (FIsValid) FIsValid = BuildPostfix();
  Run();
  // Cleared so that Infix shows nothing for a rejected text.
  if (!FIsValid) FPostfix.clear();
}

// Postfix conversion with a check of the text's shape: an operand must stand where one is
// expected, parentheses must pair. A sign writes a 0 to the output and waits on the stack as a
// subtraction binding tighter than every other operator, so "2*-3" becomes "2 0 3 - *".
bool TzelShuntingYardEval::BuildPostfix() {
  struct TStacked {
    TEvalOperator Op;
    bool Sign;
  };
  std::vector<TStacked> stack;
  const auto popToOutput = [&] {
    FPostfix.push_back(TStep{false, stack.back().Op, 0});
    stack.pop_back();
  };
  // True where an operand or '(' may stand: at the start, after '(' and after a binary operator. A
  // sign does not change it, so "--3" becomes 0 0 3 - -, which is 3.
  bool expectOperand = true;
  for (TListIndex i = 0; i < FItems->Count(); ++i) {
    const TzelEvalItem* item = FItems->GetItem(i);
    if (item->EvalType() == ettOperand) {
      if (!expectOperand) return false;
      FPostfix.push_back(TStep{true, eoNONE, item->Value()});
      expectOperand = false;
      continue;
    }
    const TEvalOperator op = item->EvalOP();
    if (op == eoLP) {
      if (!expectOperand) return false;  // "2(3)": no operator before the parenthesis
      stack.push_back(TStacked{eoLP, false});
    } else if (op == eoRP) {
      if (expectOperand) return false;  // "()" or "2+)"
      while (!stack.empty() && stack.back().Op != eoLP) popToOutput();
      if (stack.empty()) return false;  // unmatched ")"
      stack.pop_back();
    } else if (expectOperand) {
      if (op != eoSUB) return false;  // a missing operand
      FPostfix.push_back(TStep{true, eoNONE, 0});
      stack.push_back(TStacked{eoSUB, true});
    } else {
      // Pops while the top binds at least as tightly, which makes equal operators
      // left-associative: "8-3-2" gives 8 3 - 2 -. A pending sign is popped by any following
      // operator, so "-2*3" gives 0 2 - 3 *.
      while (!stack.empty() && stack.back().Op != eoLP &&
             (stack.back().Sign || Precedence(stack.back().Op) >= Precedence(op)))
        popToOutput();
      stack.push_back(TStacked{op, false});
      expectOperand = true;
    }
  }
  if (expectOperand) return false;  // ends with an operator
  // Leftover operators go out in stack order; a '(' still on the stack was never closed.
  while (!stack.empty()) {
    if (stack.back().Op == eoLP) return false;  // unmatched "("
    popToOutput();
  }
  return true;
}

void TzelShuntingYardEval::Evaluate(double& vValue, bool& vIsValid) {
  std::vector<double> stack;
  stack.reserve(FPostfix.size());
  for (const TStep& step : FPostfix) {
    if (step.Operand) {
      stack.push_back(step.Value);
      continue;
    }
    if (stack.size() < 2) {  // the postfix check makes this impossible; stay safe all the same
      vIsValid = false;
      return;
    }
    // The right operand is on top. The result overwrites the left operand's slot, so each operator
    // step shrinks the stack by one.
    const double right = stack.back();
    stack.pop_back();
    const double left = stack.back();
    double result = 0;
    switch (step.Op) {
      case eoADD: result = left + right; break;
      case eoSUB: result = left - right; break;
      case eoMUL: result = left * right; break;
      // Division by zero yields 0 here, and the text stays valid.
      case eoDIV: result = right == 0 ? 0 : left / right; break;
      case eoMod:
      case eoIntDIV: {
        int64_t l = 0, r = 0;
        // % and # work on truncated whole numbers; an operand outside the int64 range makes the
        // text invalid.
        if (!TruncToInt64(left, l) || !TruncToInt64(right, r)) {
          vIsValid = false;
          return;
        }
        // C++ integer division truncates toward zero, and the remainder takes the dividend's sign:
        // -7 # 2 gives -3 and -7 % 2 gives -1. A zero divisor gives 0.
        if (r == 0)
          result = 0;
        else if (step.Op == eoMod)
          result = static_cast<double>(l % r);
        else
          result = static_cast<double>(l / r);
        break;
      }
      default: result = left * right; break;
    }
    stack.back() = result;
  }
  vValue = stack.empty() ? 0 : stack.back();
}

// Writes the postfix steps in order, each followed by one blank, so "2*-3" comes out as 2 0 3 - *
// with blanks between.
String TzelShuntingYardEval::Infix() const {
  String result;
  for (const TStep& step : FPostfix) {
    if (step.Operand)
      result += FloatToStr(step.Value);
    else
      result += EvalOperatorChar(step.Op);
    result += u' ';
  }
  return result;
}

// ---- TzelSimpleEval ------------------------------------------------------------------------------

TzelSimpleEval::TzelSimpleEval(StringView text) : TzelCustomEval(text) { Run(); }

// Applies each operator to the running value in the order read, with no precedence, so "2+3*4"
// gives 20. A leading operator acts on 0, so "-3" gives -3; a trailing operator is never applied,
// so "2+" gives 2.
void TzelSimpleEval::Evaluate(double& vValue, bool& vIsValid) {
  vIsValid = FItems->Count() > 0;
  vValue = 0;
  TEvalOperator current = eoNONE;
  bool waiting = false;   // an operator waits for its operand
  bool negative = false;  // "-" signs after that operator ("2*-3"): the operand's sign
  for (TListIndex i = 0; i < FItems->Count(); ++i) {
    const TzelEvalItem* item = FItems->GetItem(i);
    if (item->EvalType() == ettOperator) {
      const TEvalOperator op = item->EvalOP();
      if (op == eoLP || op == eoRP || op == eoMod || op == eoIntDIV) {
        vIsValid = false;  // an operator this evaluator does not apply: its operands would be lost
        return;
      }
      if (waiting) {
        // A second operator in a row: a "-" is the operand's sign; any other would replace the
        // first one and drop it ("2*/3").
        if (op != eoSUB) {
          vIsValid = false;
          return;
        }
        // Signs toggle, so "2--3" gives 2-(-3) = 5 and "2---3" gives -1.
        negative = !negative;
        continue;
      }
      current = op;
      waiting = true;
      continue;
    }
    const double operand = negative ? -item->Value() : item->Value();
    waiting = false;
    negative = false;
    // Only an operand in first position seeds the value directly; every later operand is combined
    // using the pending operator.
    if (i == 0) {
      vValue = operand;
      continue;
    }
    switch (current) {
      case eoADD: vValue += operand; break;
      case eoSUB: vValue -= operand; break;
      case eoMUL: vValue *= operand; break;
      case eoDIV:
        // Unlike the shunting-yard evaluator, a zero divisor here makes the text invalid.
        if (operand == 0) {
          vIsValid = false;
          return;
        }
        vValue /= operand;
        break;
      default: break;
    }
  }
}

TzelEvalItem::~TzelEvalItem() = default;

}  // namespace vantrel
