// zelUtils (money and words; include this part where amounts are shown or written out): amounts
// in a currency format, finance texts with a style for negative amounts, rounding by a step,
// and amounts in words, Arabic (zelArabicWords) or from a table of words the caller fills.
//
// The words generator is one process-wide hook, DefaultNumberToWords unless a program sets
// another at start-up (read without a lock afterwards). The currency settings are one
// process-wide record (CurrencyTextSettings) that starts empty and is filled, if at all, at
// start-up.
//
// Words exist for whole parts below a billion in table words and of up to 12 digits in Arabic;
// beyond that, and for negative or non-finite amounts, the words functions answer failure with
// the text "not supported yet". A currency missing from the list has empty names and two
// fraction digits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Currency.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Strings.h"

namespace vantrel {

// The words of one language: ones 0..9, teens 10..19, tens[2..9] twenty..ninety,
// thousands[1] a thousand and thousands[2] a million.
struct TNumToWords_Static {
  std::array<String, 10> ones;
  std::array<String, 10> teens;
  std::array<String, 10> tens;
  std::array<String, 3> thousands;
  String HundredText;
  String AndText;
};

// One request to the words hook.
struct TNumToTextData {
  bool RightToLeft = false;  // Arabic words
  double Number = 0;
  String CurrencyName;
  String CurrencyFractionName;
  int32_t FractionSize = 0;
  bool Gender = false;  // female
  TNumToWords_Static NumToWords;
};

struct TCurInf {
  int32_t ID = 0;
  String Name;
  String Code;
  String Part;  // the name of the fraction unit
  int32_t Length = 0;
  double Equ = 0;
};

enum TCurrencyFormat { cfDefault, cfMoney, cfQuantity, cfFinance, cfPeriod, cfFigure, cfCustom };
enum TCurrFormatFlag { cffAddCurrName, cffAddCurrCode, cffRightToLeft };
using TCurrFormatFlags = TSet<TCurrFormatFlag, 3>;

struct TFormatCurrencyData {
  int32_t ID = 0;  // index into the currency list
  TCurrFormatFlags Flags;
  double Value = 0;
  TNumToWords_Static NumToWords;
  TCurrencyFormat Format = cfDefault;
  String CustomFormat;
};

// The process-wide currency settings. Empty patterns give the platform's general number text.
class TCurrencyTextSettings : public TObject {
 public:
  uint8_t CurrencyNegativeStyle = 0;  // 0 sign, 1 parentheses, 2 suffix words
  String DefaultCurrencyFormat;
  String MoneyCurrencyFormat;
  String QuantityCurrencyFormat;
  String PositiveAmountWord;
  String NegativeAmountWord;
  std::vector<TCurInf> CurrencyList;  // indexed by currency ID; index 0 is never used
};
// Made on first use; nil once the run-time has shut down (the functions then use empty settings).
TCurrencyTextSettings* CurrencyTextSettings();

// A words generator: fills `text` and answers success.
using TNumberToWordsHook = bool (*)(const TNumToTextData& data, String& text);
bool DefaultNumberToWords(const TNumToTextData& data, String& text);
// Replaces the process-wide hook (nullptr: no generator). Set once at start-up.
void SetNumberToWordsHook(TNumberToWordsHook hook);
bool NumberToWords(double number, StringView currencyName, StringView fractionName, int32_t fractionSize,
                   bool gender, bool rightToLeft, const TNumToWords_Static& table, String& text);

// One blank of every pair of adjacent blanks removed, scanning once from the start.
String CollapseDoubleBlanks(StringView text);
// The words of 0 <= n < 1,000,000,000, each followed by a blank; "not supported yet" otherwise.
String IntToWords(int32_t n, const TNumToWords_Static& table);
// The whole part's words and the currency name, then the fraction's in units of 10^-FractionSize
// (rounded; a fraction rounding up to a whole unit carries into the whole part).
bool TableAmountWords(const TNumToTextData& data, String& text);

bool GetCurrencyInfo(int32_t id, String& name, String& code, String& part, int32_t& length);
String AmountToWords(const TFormatCurrencyData& data);
String FormatCurrencyData(const TFormatCurrencyData& data);
// The finance text by CurrencyNegativeStyle; the lowest currency raises ERangeError in the styles
// that show the absolute value.
String FormatMoneyText(Currency value, StringView unitName);
// The number characters of the text as a currency; 0 when they are no number.
Currency TextToCurrency(StringView text);
// A multiple of `step`: mode 0 toward zero, 1 away from zero, 2 to the nearest. A step of 0
// gives the value; a negative step rounds as its absolute value. A result outside the currency
// range raises ERangeError.
Currency RoundByStep(Currency value, Currency step, int32_t mode);
// The step evaluated from the text (EvalStrToCurr); a leading "+" rounds away from zero, a
// leading "-" toward zero, anything else to the nearest. An empty text or a step of 0 gives the
// value.
Currency RoundByStepText(Currency value, StringView stepText);

}  // namespace vantrel
