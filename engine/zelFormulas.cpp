/*
 * Builds arithmetic formulas from an ordered list of operand items, each with an operator
 * (Action), a nesting Level and either a fixed value text or a variable name. Render walks the
 * items to write either the display text (variable captions) or an expression of numbers, adding
 * parentheses where the level changes. AsDouble hands that expression to TzelShuntingYardEval.
 * Variables live in the formula's own list and take their value from a handler when one is set,
 * otherwise from a stored value. Every structural change on an item or the formula goes through
 * NotifyChanged.
 */
#include "engine/zelFormulas.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/zelMidware.h"
#include "framework/zelClasses.h"
#include "framework/zelEval.h"
#include "framework/zelStrings.h"
#include "platform/Format.h"
#include "platform/RttiBuilder.h"
#include "platform/Scope.h"

namespace vantrel {

namespace {
// Shown by an operand that has neither a variable found in the list nor a fixed value.
constexpr const char16_t* kFormulaError = u"#ERROR#";

// A value that does not convert reads as 0.
double VariantToDouble(const Variant& value) {
  double result = 0;
  return value.TryAsDouble(result) ? result : 0;
}

Currency VariantToCurrency(const Variant& value) {
  Currency result{};
  return value.TryAsCurrency(result) ? result : Currency{};
}

// An operand as the evaluator reads it: it knows no exponent, so where the short text has one
// ("1E20", "1E-20") the number is written out in full.
String OperandText(double value) {
  // Only texts with an exponent are rewritten; infinities and NaN come back as FloatToStr wrote
  // them.
  String text = FloatToStr(value);
  if (text.find(u'E') == String::npos || !std::isfinite(value)) return text;
  char buffer[400];
  // Fixed notation with no precision gives the shortest digits that read back to the same double.
  // 1E20 becomes "100000000000000000000". The buffer fits the longest fixed text a double can
  // take; should writing fail, the exponent text is returned.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (written.ec != std::errc()) return text;
  text.clear();
  for (const char* c = buffer; c != written.ptr; ++c)
    text += *c == '.' ? FormatSettings().DecimalSeparator : static_cast<Char>(*c);
  return text;
}
}  // namespace

String OperatorText(TzelOperator op) {
  switch (op) {
    case dopAdd: return u" + ";
    case dopSub: return u" - ";
    case dopMul: return u" * ";
    case dopDiv: return u" / ";
    case dopMod: return u" % ";
    // dopConcat, like any unlisted value, yields an empty operator text.
    case dopConcat: break;
  }
  return String();
}

// ---- variables ------------------------------------------------------------------------------------

TzelFormulaVarItem::TzelFormulaVarItem(const String& vName, const String& vCaption, const Variant& AValue,
                                       TOnGetVariableValue vOnGetValue)
    : FCaption(vCaption), FName(vName), FOnGetVariableValue(std::move(vOnGetValue)), FValue(AValue) {}

TzelFormulaVarItem::~TzelFormulaVarItem() = default;

Variant TzelFormulaVarItem::CurrentValue() {
  // A handler, when set, wins over the stored value and receives this item.
  return FOnGetVariableValue ? FOnGetVariableValue(this) : FValue;
}

double TzelFormulaVarItem::AsDouble() { return VariantToDouble(CurrentValue()); }

Currency TzelFormulaVarItem::AsCurrency() { return VariantToCurrency(CurrentValue()); }

Owned<TzelFormulaVarItem> TzelFormulaVarItem::CreateSame() const {
  // The handler is not copied, so the copy reads the stored value.
  return New<TzelFormulaVarItem>(FName, FCaption, FValue, nullptr);
}

TzelFormulaVarItems::~TzelFormulaVarItems() = default;

// Names compare ignoring case, and the first match wins.
TzelFormulaVarItem* TzelFormulaVarItems::Find(StringView vName) const {
  for (TzelFormulaVarItem* item : *this) {
    if (SameText(item->Name(), vName)) return item;
  }
  return nullptr;
}

TzelFormulaVarItem* TzelFormulaVarItems::GetVars(const String& vName) {
  if (TzelFormulaVarItem* found = Find(vName)) return found;
  // An unknown name is created with the integer value 0, so registering an existing name reuses
  // that entry.
  Owned<TzelFormulaVarItem> item = New<TzelFormulaVarItem>(vName, String(), Variant(int32_t{0}), nullptr);
  TzelFormulaVarItem* raw = item.get();
  Add(std::move(item));
  return raw;
}

TzelFormulaVarItem* TzelFormulaVarItems::RegisterVar(const String& vName, const String& vCaption,
                                                     TOnGetVariableValue vOnGetValue) {
  TzelFormulaVarItem* item = GetVars(vName);
  item->SetCaption(vCaption);
  // Only the handler is replaced; the stored value stays.
  item->SetOnGetVariableValue(std::move(vOnGetValue));
  return item;
}

TzelFormulaVarItem* TzelFormulaVarItems::RegisterVar(const String& vName, const String& vCaption,
                                                     const Variant& Value) {
  TzelFormulaVarItem* item = GetVars(vName);
  item->SetCaption(vCaption);
  // A handler set earlier is kept and still wins over this value.
  item->SetValue(Value);
  return item;
}

// ---- operands -------------------------------------------------------------------------------------

TzelFormulaItem::~TzelFormulaItem() = default;

// Nil when the item is not held by a TzelFormula; the methods that need the formula then do
// nothing.
TzelFormula* TzelFormulaItem::Formula() const { return dynamic_cast<TzelFormula*>(Items()); }

void TzelFormulaItem::SetAction(TzelOperator Value) {
  if (Value == FAction) return;
  FAction = Value;
  Changed();
}

// Out-of-range levels are clamped silently, and no change notice is sent, unlike IncLevel and
// DecLevel.
void TzelFormulaItem::SetLevel(int32_t value) { FLevel = std::clamp(value, 0, kMaxLevel); }

TzelFormulaVarItem* TzelFormulaItem::Variable() {
  TzelFormula* formula = Formula();
  if (FName.empty() || formula == nullptr) return nullptr;
  // The cache is checked against the formula's list first: a variable freed since is not touched.
  if (FVariable != nullptr && formula->Variables().IndexOf(FVariable) >= 0 && FVariable->Name() == FName)
    return FVariable;
  // A failed lookup caches nil, so each later call searches again.
  FVariable = formula->Variables().Find(FName);
  return FVariable;
}

double TzelFormulaItem::AsDouble() {
  // A fixed value text wins over a variable. Text that does not parse reads as 0.
  if (!FValue.empty()) return CleanStrToDouble(FValue, 0);
  if (TzelFormulaVarItem* variable = Variable()) return variable->AsDouble();
  return 0;
}

Currency TzelFormulaItem::AsCurrency() {
  if (!FValue.empty()) return CleanStrToCurr(FValue, Currency{});
  if (TzelFormulaVarItem* variable = Variable()) return variable->AsCurrency();
  return Currency{};
}

String TzelFormulaItem::DisplayText() {
  // Display looks for a variable first, the opposite of AsDouble's order. A variable with an empty
  // caption shows as empty.
  if (TzelFormulaVarItem* variable = Variable()) return variable->Caption();
  if (!FValue.empty()) return FValue;
  return kFormulaError;
}

void TzelFormulaItem::IncLevel() {
  if (FLevel >= kMaxLevel) return;
  ++FLevel;
  Changed();
}

void TzelFormulaItem::DecLevel() {
  if (FLevel <= 0) return;
  --FLevel;
  Changed();
}

bool TzelFormulaItem::MoveUp() {
  TzelFormula* formula = Formula();
  if (formula == nullptr || formula->Count() < 2) return false;
  const int32_t index = formula->IndexOf(this);
  // The first item, or one not found in the formula, cannot move up.
  if (index <= 0) return false;
  formula->Exchange(index, index - 1);
  Changed();
  return true;
}

bool TzelFormulaItem::MoveDown() {
  TzelFormula* formula = Formula();
  if (formula == nullptr || formula->Count() < 2) return false;
  const int32_t index = formula->IndexOf(this);
  // The last item, or one not found in the formula, cannot move down.
  if (index < 0 || index >= formula->Count() - 1) return false;
  formula->Exchange(index, index + 1);
  Changed();
  return true;
}

void TzelFormulaItem::Changed() {
  if (TzelFormula* formula = Formula()) formula->NotifyChanged();
}

// The cached variable is not copied; the copy finds its own by name.
Owned<TzelFormulaItem> TzelFormulaItem::CreateSame() const {
  Owned<TzelFormulaItem> item = New<TzelFormulaItem>();
  item->FName = FName;
  item->FAction = FAction;
  item->FLevel = FLevel;
  item->FValue = FValue;
  return item;
}

// ---- the formula ----------------------------------------------------------------------------------

TzelFormula::TzelFormula() : TKRNItems(true), FVariables(New<TzelFormulaVarItems>()) {}

TzelFormula::~TzelFormula() = default;

Owned<TKRNItem> TzelFormula::DoCreateItem(StringView, StringView) { return New<TzelFormulaItem>(); }

void TzelFormula::Deleted(int32_t index) {
  TKRNItems::Deleted(index);
  // Removing an item notifies as well, after the base list has done its work.
  NotifyChanged();
}

void TzelFormula::NotifyChanged() {
  // DoChanged runs before the OnChanged handler.
  DoChanged();
  if (FOnChanged) FOnChanged(this);
}

TzelFormulaItem* TzelFormula::Append(Owned<TzelFormulaItem> item) {
  TzelFormulaItem* raw = item.get();
  Add(Owned<TKRNItem>(std::move(item)));
  NotifyChanged();
  return raw;
}

TzelFormulaItem* TzelFormula::RegisterItem(const String& vName) {
  Owned<TzelFormulaItem> item = New<TzelFormulaItem>();
  item->SetName(vName);
  // Append adds the item at the end and sends one change notice.
  return Append(std::move(item));
}

TzelFormulaItem* TzelFormula::RegisterFixed(const String& Value) {
  Owned<TzelFormulaItem> item = New<TzelFormulaItem>();
  item->SetValue(Value);
  return Append(std::move(item));
}

TzelFormulaItem* TzelFormula::FindItem(StringView vName) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (SameText(GetItem(i)->Name(), vName)) return GetItem(i);
  }
  return nullptr;
}

String TzelFormula::Render(bool display) {
  // A variable's handler that asks this formula again (itself, or through other formulas) would
  // recurse without end.
  if (!display && FEvaluating) throw EzelException(msg::SzelFormulaRefersToItself);
  // Display text reads no values, so only evaluation is guarded against re-entry.
  if (!display) FEvaluating = true;
  // The flag is cleared on every exit, including when an operand throws, so a failed evaluation
  // does not block the next one.
  const auto evaluated = OnScopeExit([this, display]() noexcept {
    if (!display) FEvaluating = false;
  });
  String result;
  int32_t depth = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TzelFormulaItem* item = GetItem(i);
    const int32_t level = item->Level();
    // An operand going deeper writes its operator and then opens brackets. One going shallower
    // first closes brackets and then writes its operator. The first item's operator is never
    // written.
    if (level >= depth) {
      if (i > 0) result += OperatorText(item->Action());
      if (level > depth) {
        result += u" (";
        result.append(static_cast<size_t>(level - depth - 1), u'(');
      }
    } else {
      // Items A(0), B(+,1), C(*,1), D(-,0) render "A +  (B * C ) - D". Going from level 3 to 1
      // writes " ))".
      result += u" )";
      result.append(static_cast<size_t>(depth - level - 1), u')');
      if (i > 0) result += OperatorText(item->Action());
    }
    if (display) {
      result += item->DisplayText();
    } else if (item->AsCurrency() < Currency{}) {
      result += u"( 0-" + OperandText(-item->AsDouble()) + u" )";
    } else {
      result += OperandText(item->AsDouble());
    }
    depth = level;
  }
  // Brackets still open at the end are all closed. An end depth of 2 adds " ))".
  if (depth > 0) {
    result += u" )";
    result.append(static_cast<size_t>(depth - 1), u')');
  }
  return result;
}

String TzelFormula::DisplayText() { return Render(true); }

String TzelFormula::Expression() { return Render(false); }

double TzelFormula::AsDouble() {
  // Each call renders again, so variable handlers are asked anew. Self-reference raises
  // EzelException from Render.
  const Owned<TzelShuntingYardEval> eval = New<TzelShuntingYardEval>(Expression());
  return eval->Value();
}

Currency TzelFormula::AsCurrency() {
  const double value = AsDouble() * Currency::Scale;
  // Out of the currency range (or not a number) there is no currency value: 0.
  if (!(value > -9.2e18 && value < 9.2e18)) return Currency{};
  // Ties round to even: a scaled 12345.5 gives 12346, and 12344.5 gives 12344.
  return Currency::FromScaled(RoundHalfEven(value));
}

void TzelFormula::Assign(TObject* Source) {
  auto* source = dynamic_cast<TzelFormula*>(Source);
  // Assigning from itself or from a non-formula leaves everything as it was. No change notice is
  // sent.
  if (source == nullptr || source == this) return;
  Clear();
  // Copies carry no handlers, so copied variables read their stored values.
  for (TzelFormulaVarItem* variable : source->Variables()) FVariables->Add(variable->CreateSame());
  for (int32_t i = 0; i < source->Count(); ++i) Add(Owned<TKRNItem>(source->GetItem(i)->CreateSame()));
}

void TzelFormula::SetKRNString(StringView text) {
  // The text is read into a scratch formula first, so text that fails to check or load leaves this
  // formula unchanged. Empty text just clears it.
  Owned<TzelFormula> read = New<TzelFormula>();
  if (!text.empty()) {
    CheckKRNText(text);
    read->LoadFromString(text);
  }
  Clear();
  while (read->Count() > 0) Add(read->Extract(read->GetItem(0)));
  NotifyChanged();
}

void RegisterzelFormulas() {
  RegisterEnum<TzelOperator>(u"TzelOperator",
                             {u"dopAdd", u"dopSub", u"dopMul", u"dopDiv", u"dopMod", u"dopConcat"});
  // Only Action, Level, Name and Value are published, so the cached variable is found again by
  // name after loading.
  RegisterClass<TzelFormulaItem, TKRNItem>(u"TzelFormulaItem")
      .Property(u"Action", &TzelFormulaItem::Action, &TzelFormulaItem::SetAction)
      .Property(u"Level", &TzelFormulaItem::Level, &TzelFormulaItem::SetLevel)
      .Property(u"Name", &TzelFormulaItem::Name, &TzelFormulaItem::SetName)
      .Property(u"Value", &TzelFormulaItem::Value, &TzelFormulaItem::SetValue);
  RegisterClass<TzelFormula, TKRNItems>(u"TzelFormula");
}

}  // namespace vantrel
