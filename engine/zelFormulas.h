// zelFormulas: user-built arithmetic formulas over named variables and fixed numbers, kept as a
// flat list of operands. Each operand carries the operator that joins it to what precedes it and
// a nesting level (0..8) that stands for parentheses.
//
//   TzelFormulaItem      one operand (published Action, Level, Name, Value: its KRN fields)
//   TzelFormula          the operand list (a KRN item list); DisplayText with the variables'
//                        captions, Expression for the shunting-yard evaluator, AsDouble/AsCurrency
//   TzelFormulaVarItem   a variable: a fixed value or a handler that computes it when asked
//   TzelFormulaVarItems  the formula's variables (owning), looked up ignoring case
//
// Levels read from text are held to 0..8. Not locked: one thread uses a formula at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "base/quClasses.h"
#include "framework/zelKRN.h"
#include "platform/Currency.h"
#include "platform/Strings.h"
#include "platform/Variant.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SzelFormulaRefersToItself = u"The formula refers to itself";
}  // namespace msg

enum TzelOperator { dopAdd, dopSub, dopMul, dopDiv, dopMod, dopConcat };

// " + ", " - ", " * ", " / ", " % ", and "" for dopConcat.
String OperatorText(TzelOperator op);

class TzelFormula;
class TzelFormulaVarItem;

using TOnGetVariableValue = std::function<Variant(TzelFormulaVarItem* Sender)>;

class TzelFormulaVarItem : public TObject {
 public:
  TzelFormulaVarItem(const String& vName, const String& vCaption, const Variant& AValue,
                     TOnGetVariableValue vOnGetValue);
  ~TzelFormulaVarItem() override;

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& value) { FCaption = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const TOnGetVariableValue& OnGetVariableValue() const { return FOnGetVariableValue; }
  void SetOnGetVariableValue(TOnGetVariableValue value) { FOnGetVariableValue = std::move(value); }
  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& value) { FValue = value; }
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t value) { FTag = value; }
  TObject* TagData() const { return FTagData; }
  void SetTagData(TObject* value) { FTagData = value; }

  // The handler's value when one is set, else Value; a value that does not convert gives 0.
  double AsDouble();
  Currency AsCurrency();
  String AsString() const { return String(); }
  // Name, caption and value, without the handler.
  Owned<TzelFormulaVarItem> CreateSame() const;

 private:
  Variant CurrentValue();
  String FCaption;
  String FName;
  TOnGetVariableValue FOnGetVariableValue;
  Variant FValue;
  int32_t FTag = 0;
  TObject* FTagData = nullptr;
};

class TzelFormulaVarItems : public TquObjectList<TzelFormulaVarItem> {
 public:
  TzelFormulaVarItems() : TquObjectList<TzelFormulaVarItem>(true) {}
  ~TzelFormulaVarItems() override;
  TzelFormulaVarItem* Find(StringView vName) const;
  // Find, else a new variable (empty caption, the integer 0, no handler) appended.
  TzelFormulaVarItem* GetVars(const String& vName);
  TzelFormulaVarItem* RegisterVar(const String& vName, const String& vCaption,
                                  TOnGetVariableValue vOnGetValue);
  TzelFormulaVarItem* RegisterVar(const String& vName, const String& vCaption, const Variant& Value);
};

class TzelFormulaItem : public TKRNItem {
 public:
  ~TzelFormulaItem() override;

  TzelOperator Action() const { return FAction; }
  // Stores a different operator and notifies the formula.
  void SetAction(TzelOperator Value);
  int32_t Level() const { return FLevel; }
  // Held to 0..8 (a stored text may hold anything); no notification.
  void SetLevel(int32_t value);
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const String& Value() const { return FValue; }
  void SetValue(const String& value) { FValue = value; }

  TzelFormula* Formula() const;
  // nullptr without a name or a formula; the cached variable while its name still matches.
  TzelFormulaVarItem* Variable();
  double AsDouble();
  Currency AsCurrency();
  // The variable's caption, else Value, else "#ERROR#".
  String DisplayText();
  void IncLevel();
  void DecLevel();
  bool MoveUp();
  bool MoveDown();
  void Changed();
  Owned<TzelFormulaItem> CreateSame() const;

  static constexpr int32_t kMaxLevel = 8;

 private:
  TzelOperator FAction = dopAdd;
  int32_t FLevel = 0;
  String FName;
  String FValue;
  TzelFormulaVarItem* FVariable = nullptr;  // cached, not owned
};

class TzelFormula : public TKRNItems {
 public:
  TzelFormula();
  ~TzelFormula() override;

  const std::function<void(TObject*)>& OnChanged() const { return FOnChanged; }
  void SetOnChanged(std::function<void(TObject*)> value) { FOnChanged = std::move(value); }
  TzelFormulaVarItems& Variables() { return *FVariables; }

  TzelFormulaItem* GetItem(int32_t index) const {
    return static_cast<TzelFormulaItem*>(TKRNItems::GetItem(index));
  }
  TzelFormulaItem* RegisterItem(const String& vName);
  TzelFormulaItem* RegisterFixed(const String& Value);
  TzelFormulaItem* FindItem(StringView vName) const;

  String DisplayText();
  // Raises EzelException when a variable's handler asks the formula again while it is built.
  String Expression();
  double AsDouble();
  // AsDouble rounded to four decimals (half to even).
  Currency AsCurrency();
  // From another formula only: its items and (appended) its variables without handlers.
  virtual void Assign(TObject* Source);

  // The formula as KRN text. Setting replaces the operands when the whole text reads; a text that
  // does not read raises EzelException and the operands stay.
  String GetKRNString() { return KRNString(); }
  void SetKRNString(StringView text);

  void NotifyChanged();

 protected:
  Owned<TKRNItem> DoCreateItem(StringView className, StringView name) override;
  void Deleted(int32_t index) override;
  virtual void DoChanged() {}

 private:
  String Render(bool display);
  TzelFormulaItem* Append(Owned<TzelFormulaItem> item);
  Owned<TzelFormulaVarItems> FVariables;
  std::function<void(TObject*)> FOnChanged;
  bool FEvaluating = false;  // Expression is being built (variable handlers are running)
};

void RegisterzelFormulas();

}  // namespace vantrel
