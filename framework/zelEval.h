// zelEval: the value of an arithmetic text such as "2*(3+4)".
//
// TzelEvalItems cuts the text into tokens: blanks, line breaks, commas and semicolons are removed
// first; the text is accepted only when what is left is made of digits, "." and the operators
// ( ) + - * / % #. An operand is a run of digits and points read as a number with the process-wide
// settings; a run that is no number ("1.2.3") makes the text not valid.
//
// TzelShuntingYardEval honours precedence (* / % # above + -), left association and parentheses.
// A "-" at the start, after another operator or after "(" is a sign ("2*-3" is -6). Division,
// remainder (%) and integer quotient (#) by 0 give 0; % and # work on the operands truncated to
// 64-bit integers. An unmatched parenthesis, a missing operand, an operand out of the 64-bit range
// of % or # and a result that is no finite number make the text not valid.
//
// TzelSimpleEval applies + - * / strictly from left to right ("2+3*4" is 20); a text holding
// "(", ")", "%" or "#" is not valid, and so is a division by 0. A leading operator applies to 0.
// A "-" after another operator is the sign of the operand ("2*-3" is -6); any other operator after
// an operator makes the text not valid ("2*/3").
//
// Both evaluate when constructed; a text that is not valid has Value 0.
#pragma once

#include <vector>

#include "framework/zelClasses.h"
#include "platform/Strings.h"

namespace vantrel {

enum TEvalTokenType { ettNone, ettOperator, ettOperand };
enum TEvalOperator { eoNONE, eoLP, eoRP, eoADD, eoSUB, eoMUL, eoDIV, eoMod, eoIntDIV };

// One token: an operator or an operand.
class TzelEvalItem : public TObject {
 public:
  TzelEvalItem(double value, TEvalOperator op, TEvalTokenType type)
      : FEvalType(type), FEvalOP(op), FValue(value) {}
  explicit TzelEvalItem(TEvalOperator op) : FEvalType(ettOperator), FEvalOP(op) {}
  // The operator of the character; any other character than ( ) + - * / % # gives eoMUL.
  explicit TzelEvalItem(Char op);
  explicit TzelEvalItem(double value) : FEvalType(ettOperand), FValue(value) {}
  ~TzelEvalItem() override;

  TEvalTokenType EvalType() const { return FEvalType; }
  TEvalOperator EvalOP() const { return FEvalOP; }
  double Value() const { return FValue; }

 private:
  TEvalTokenType FEvalType = ettNone;
  TEvalOperator FEvalOP = eoNONE;
  double FValue = 0;
};

class TzelEvalItems : public TzelObjectList<TzelEvalItem> {
 public:
  explicit TzelEvalItems(StringView text);

  // The text as tokenised (ignored characters removed).
  const String& Text() const { return FText; }
  bool IsValid() const { return FIsValid; }
  // One line per token: "<type>  <operator>  <value>" and a carriage return.
  String AsString() const;

 private:
  String FText;
  bool FIsValid = false;
};

class TzelEvalStack : public TzelObjectStack<TzelEvalItem> {};

class TzelCustomEval : public TObject {
 public:
  // Tokenises the text; the evaluating subclasses evaluate it in their constructor.
  explicit TzelCustomEval(StringView text);

  const TzelEvalItems& Items() const { return *FItems; }
  bool IsValid() const { return FIsValid; }
  double Value() const { return FValue; }

 protected:
  // Computes vValue from the tokens; clears vIsValid when the text cannot be computed.
  virtual void Evaluate(double& vValue, bool& vIsValid) {
    (void)vValue;
    (void)vIsValid;
  }
  // Runs Evaluate on valid tokens; a result that is not valid, or no finite number, becomes 0.
  void Run();

  Owned<TzelEvalItems> FItems;
  bool FIsValid = false;
  double FValue = 0;
};

class TzelShuntingYardEval : public TzelCustomEval {
 public:
  explicit TzelShuntingYardEval(StringView text);

  // The postfix form, each token followed by one blank: operators as their character, operands in
  // the shortest decimal text (a sign shows as a subtraction from 0: "-5" gives "0 5 - ").
  // Empty when the text is not valid.
  String Infix() const;

 protected:
  void Evaluate(double& vValue, bool& vIsValid) override;

 private:
  struct TStep {
    bool Operand;
    TEvalOperator Op;
    double Value;
  };
  bool BuildPostfix();

  std::vector<TStep> FPostfix;
};

class TzelSimpleEval : public TzelCustomEval {
 public:
  explicit TzelSimpleEval(StringView text);

 protected:
  void Evaluate(double& vValue, bool& vIsValid) override;
};

}  // namespace vantrel
