// Amounts in words (Arabic and from a table of words), finance texts and rounding by a step.
#include <gtest/gtest.h>

#include "framework/zelArabicWords.h"
#include "framework/zelUtils_money.h"

using namespace vantrel;

namespace {

// Word table for tens through hundreds of millions. The first two tens entries are empty because
// ones and teens cover 0 to 19. Thousands holds one name per group of three digits.
TNumToWords_Static EnglishWords() {
  TNumToWords_Static w;
  w.ones = {u"zero", u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight", u"nine"};
  w.teens = {u"ten",     u"eleven",  u"twelve",    u"thirteen", u"fourteen",
             u"fifteen", u"sixteen", u"seventeen", u"eighteen", u"nineteen"};
  w.tens = {u"", u"", u"twenty", u"thirty", u"forty", u"fifty", u"sixty", u"seventy", u"eighty", u"ninety"};
  w.thousands = {u"", u"thousand", u"million"};
  w.HundredText = u"hundred";
  w.AndText = u"and";
  return w;
}

// Same layout as the English table.
TNumToWords_Static TurkishWords() {
  TNumToWords_Static w;
  w.ones = {u"Sıfır", u"Bir", u"İki", u"Üç", u"Dört", u"Beş", u"Altı", u"Yedi", u"Sekiz", u"Dokuz"};
  w.teens = {u"On",     u"On Bir",  u"On İki",  u"On Üç",    u"On Dört",
             u"On Beş", u"On Altı", u"On Yedi", u"On Sekiz", u"On Dokuz"};
  w.tens = {u"", u"", u"Yirmi", u"Otuz", u"Kırk", u"Elli", u"Altmış", u"Yetmiş", u"Seksen", u"Doksan"};
  w.thousands = {u"", u"Bin", u"Milyon"};
  w.HundredText = u"Yüz";
  w.AndText = u"ve";
  return w;
}

// Puts the process-wide currency settings and the words hook back after a test.
class MoneyText : public ::testing::Test {
 protected:
  // The currency settings and the words hook are process-wide, so each is put back so that one
  // test's changes cannot reach the next.
  void TearDown() override {
    TCurrencyTextSettings& settings = *CurrencyTextSettings();
    settings.CurrencyNegativeStyle = 0;
    settings.DefaultCurrencyFormat = settings.MoneyCurrencyFormat = settings.QuantityCurrencyFormat = u"";
    settings.PositiveAmountWord = settings.NegativeAmountWord = u"";
    settings.CurrencyList.clear();
    SetNumberToWordsHook(&DefaultNumberToWords);
  }
};

}  // namespace

TEST(ArabicWords, NumbersAmountsAndGenders) {
  const String dinar = u"دينار";
  const std::pair<const char16_t*, const char16_t*> numbers[] = {
      {u"12", u"اثنا عشر دينار"},
      {u"21", u"واحد و عشرون دينار"},
      {u"1250", u"ألف و مائتان و خمسون دينار"},
      {u"2000", u"ألفان دينار"},
      {u"5000", u"خمسة ألاف دينار"},
      {u"10000", u"عشرة ألاف دينار"},
      {u"5000003", u"خمسة ملايين و ثلاثة دينار"},
      {u"11000", u"أحد عشر ألف دينار"},
      {u"100000", u"مائة ألف دينار"},
      {u"999999999999",
       u"تسعمائة و تسعة و تسعون مليار و تسعمائة و تسعة و تسعون مليون و تسعمائة و تسعة و تسعون ألف و "
       u"تسعمائة و تسعة و تسعون دينار"},
      {u" 007 ", u"سبعة دينار"},
      {u"0", u" صفر"},
      {u"", u""},
  };
  // Leading and trailing blanks and leading zeros are ignored, so " 007 " reads as 7. Empty text
  // gives empty words.
  for (const auto& [text, words] : numbers) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    EXPECT_EQ(ArabicNumberWords(text, dinar, false), words);
  }
  // The fraction is read to two digits: ".5" is 50 sub-units and ".05" is 5. With no fraction,
  // only the whole part is spoken.
  EXPECT_EQ(ArabicAmountWords(u"12.5", dinar, u"فلس", 2, false), u"اثنا عشر دينار و خمسون فلس");
  EXPECT_EQ(ArabicAmountWords(u"12.05", dinar, u"فلس", 2, false), u"اثنا عشر دينار و خمسة فلس");
  EXPECT_EQ(ArabicAmountWords(u"7", dinar, u"فلس", 2, false), u"سبعة دينار");
  // The boolean changes the words given for the same number.
  EXPECT_EQ(ArabicNumberWords(u"13", u"", true), u"ثلاث عشرة");
  EXPECT_EQ(ArabicNumberWords(u"10", u"", true), u"عشر");
  EXPECT_EQ(ArabicNumberWords(u"13", u"", false), u"ثلاثة عشر");
  // no words beyond 12 digits, nor for what is no digit text
  String words;
  // Thirteen digits, a sign or an exponent make the Try form fail. The plain form returns "not
  // supported yet" instead.
  EXPECT_FALSE(TryArabicNumberWords(u"1000000000000", dinar, false, words));
  EXPECT_EQ(ArabicNumberWords(u"1000000000000", dinar, false), u"not supported yet");
  EXPECT_FALSE(TryArabicNumberWords(u"-5", dinar, false, words));
  EXPECT_FALSE(TryArabicAmountWords(u"1E20", dinar, u"فلس", 2, false, words));
  EXPECT_EQ(ArabicGroupWords(u"1234", 1, false), u"");
}

TEST(TableWords, EnglishAndTheBillionLimit) {
  const TNumToWords_Static english = EnglishWords();
  const std::pair<int32_t, const char16_t*> cases[] = {
      {0, u"zero "},
      {7, u"seven "},
      {15, u"fifteen "},
      {1010, u"one thousand ten "},
      {1000000, u"one million "},
      {213045, u"two hundred thirteen thousand forty five "},
      {999999999,
       u"nine hundred ninety nine million nine hundred ninety nine thousand nine hundred ninety nine "},
      {1000000000, u"not supported yet"},
      {-1, u"not supported yet"},
  };
  // Each word is followed by a blank. Only 0 to 999999999 are covered, and 1010 has no AndText
  // inside it.
  for (const auto& [n, words] : cases) EXPECT_EQ(IntToWords(n, english), words) << n;
  String text;
  // The whole words, unit, AndText, fraction words and sub-unit are joined with blanks. Because
  // each word already ends in a blank, double blanks appear.
  EXPECT_TRUE(NumberToWords(12.5, u"dollars", u"cents", 2, false, false, english, text));
  EXPECT_EQ(text, u"twelve  dollars and fifty  cents");
  EXPECT_FALSE(NumberToWords(1e9, u"dollars", u"cents", 2, false, false, english, text));
  EXPECT_EQ(text, u"not supported yet");
  // a fraction rounding up to a whole unit carries into the whole part
  EXPECT_TRUE(NumberToWords(0.999, u"dollars", u"cents", 2, false, false, english, text));
  EXPECT_EQ(text, u"one  dollars");
  // The carry reaches 1000000000, which is past the limit, so the call fails.
  EXPECT_FALSE(NumberToWords(999999999.999, u"dollars", u"cents", 2, false, false, english, text));
  EXPECT_EQ(text, u"not supported yet");
  // Each pair of blanks becomes one blank: three blanks become two, and four become two.
  EXPECT_EQ(CollapseDoubleBlanks(u"a  b   c    d"), u"a b  c  d");
}

TEST_F(MoneyText, AmountsInWordsWithCurrenciesAndHooks) {
  TFormatCurrencyData data;
  data.NumToWords = TurkishWords();
  data.Format = cfFigure;
  data.Value = 100;
  // A leading one is not spoken before the hundred or thousand words, though it is before the
  // million words, as 1001000 shows.
  EXPECT_EQ(Trim(FormatCurrencyData(data)), u"Yüz");
  data.Value = 1000;
  EXPECT_EQ(Trim(AmountToWords(data)), u"Bin");
  const std::pair<double, const char16_t*> turkish[] = {
      {101000, u"Yüz Bir Bin"}, {21000, u"Yirmi Bir Bin"}, {1001000, u"Bir Milyon Bin"},
      {1100, u"Bin Yüz"},       {111, u"Yüz On Bir"},
  };
  for (const auto& [value, words] : turkish) {
    data.Value = value;
    EXPECT_EQ(Trim(AmountToWords(data)), words) << value;
  }

  // The list is looked up by ID, with entry 0 left empty. This currency has 3 fraction digits.
  CurrencyTextSettings()->CurrencyList = {{}, {1, u"دينار", u"JOD", u"فلس", 3, 1}};
  data.ID = 1;
  data.Flags = {cffAddCurrName, cffRightToLeft};
  data.Value = -12.5;
  // The sign is not spoken. With 3 digits, .5 becomes 500 sub-units.
  EXPECT_EQ(AmountToWords(data), u"اثنا عشر دينار و خمسمائة فلس");

  String name = u"x", code = u"x", part = u"x";
  int32_t length = 0;
  // An unknown ID returns false, empties the three strings and sets the length to 2. The empty
  // entry 0 also returns false.
  EXPECT_FALSE(GetCurrencyInfo(7, name, code, part, length));
  EXPECT_EQ(name + code + part, u"");
  EXPECT_EQ(length, 2);
  EXPECT_FALSE(GetCurrencyInfo(0, name, code, part, length));
  EXPECT_TRUE(GetCurrencyInfo(1, name, code, part, length));
  EXPECT_EQ(code, u"JOD");
  EXPECT_EQ(length, 3);

  String text;
  SetNumberToWordsHook(nullptr);
  // With the words hook cleared, this call fails with "not supported yet".
  EXPECT_FALSE(NumberToWords(5, u"", u"", 2, false, true, {}, text));
  EXPECT_EQ(text, u"not supported yet");
}

TEST_F(MoneyText, FinanceTextsByNegativeStyle) {
  TCurrencyTextSettings& settings = *CurrencyTextSettings();
  // FromScaled counts ten-thousandths: 125000 is 12.5.
  const Currency minus = Currency::FromScaled(-125000), plus = Currency::FromScaled(125000), zero;
  // Style 1 puts negatives in parentheses. Zero with no code gives "0" with no trailing blank.
  settings.CurrencyNegativeStyle = 1;
  EXPECT_EQ(FormatMoneyText(minus, u"USD"), u"(12.5) USD");
  EXPECT_EQ(FormatMoneyText(plus, u"USD"), u"12.5 USD");
  EXPECT_EQ(FormatMoneyText(zero, u""), u"0");
  settings.CurrencyNegativeStyle = 0;
  settings.MoneyCurrencyFormat = u"#,##0.00";
  EXPECT_EQ(FormatMoneyText(Currency::FromInt(-1234), u"USD"), u"-1,234.00 USD");
  settings.CurrencyNegativeStyle = 2;
  settings.PositiveAmountWord = u"Cr";
  settings.NegativeAmountWord = u"Dr";
  // Style 2 shows the absolute value and the code, then the word for its sign. The "#,##0.00"
  // format set above still applies.
  EXPECT_EQ(FormatMoneyText(minus, u""), u"12.50 Dr");
  EXPECT_EQ(FormatMoneyText(plus, u"USD"), u"12.50 USD Cr");
  settings.CurrencyNegativeStyle = 3;
  EXPECT_EQ(FormatMoneyText(plus, u"USD"), u"");
  // the lowest currency has no absolute value to show in parentheses or with a word
  settings.CurrencyNegativeStyle = 0;
  // The lowest value is -922337203685477.5808, shown with two decimals. Styles 1 and 2 need its
  // absolute value, which does not fit, so they throw ERangeError.
  EXPECT_EQ(FormatMoneyText(Currency::FromScaled(INT64_MIN), u""), u"-922,337,203,685,477.58");
  for (const uint8_t style : {1, 2}) {
    settings.CurrencyNegativeStyle = style;
    EXPECT_THROW(FormatMoneyText(Currency::FromScaled(INT64_MIN), u"USD"), ERangeError);
  }

  settings.CurrencyNegativeStyle = 1;
  settings.CurrencyList = {{}, {1, u"Dollar", u"USD", u"Cent", 2, 1}};
  TFormatCurrencyData data;
  data.ID = 1;
  data.Value = -12.5;
  data.Format = cfFinance;
  data.Flags = {cffAddCurrCode};
  // cfFinance follows the negative style and the currency's two digits, while cfMoney keeps a
  // plain minus.
  EXPECT_EQ(FormatCurrencyData(data), u"(12.50) USD");
  data.Format = cfMoney;
  EXPECT_EQ(FormatCurrencyData(data), u"-12.50 USD");
  data.Format = cfPeriod;
  data.Value = 1.5;
  // 1.5 is shown as hours and minutes, 01:30.
  EXPECT_EQ(FormatCurrencyData(data), u"01:30");
  data.Format = cfCustom;
  data.CustomFormat = u"0.0";
  EXPECT_EQ(FormatCurrencyData(data), u"1.5");
  data.Format = cfDefault;
  EXPECT_EQ(FormatCurrencyData(data), u"1.5");
  // The first number in the text is taken, and text with no number gives zero.
  EXPECT_EQ(TextToCurrency(u"abc 12.25 kg"), Currency::FromScaled(122500));
  EXPECT_EQ(TextToCurrency(u"abc"), Currency());
}

TEST(RoundByStep, ModesAndStepTexts) {
  const auto C = [](int64_t v) { return Currency::FromInt(v); };
  // A "+" step rounds away from zero, a "-" step toward zero and no sign to the nearest multiple:
  // 12 goes to 10 and 13 to 15. An empty or zero step leaves the value unchanged, and "2*2.5" is
  // read as a step of 5.
  EXPECT_EQ(RoundByStepText(C(12), u"+5"), C(15));
  EXPECT_EQ(RoundByStepText(C(12), u"-5"), C(10));
  EXPECT_EQ(RoundByStepText(C(12), u"5"), C(10));
  EXPECT_EQ(RoundByStepText(C(13), u"5"), C(15));
  EXPECT_EQ(RoundByStepText(C(-12), u"+5"), C(-15));
  EXPECT_EQ(RoundByStepText(C(12), u""), C(12));
  EXPECT_EQ(RoundByStepText(C(12), u"0"), C(12));
  EXPECT_EQ(RoundByStepText(C(12), u"2*2.5"), C(10));
  // Modes: 2 rounds to the nearest multiple with halves going up (1.50 becomes 2.00), 1 rounds
  // away from zero and 0 rounds toward zero.
  EXPECT_EQ(RoundByStep(Currency::FromScaled(125), Currency::FromScaled(100), 2), Currency::FromScaled(100));
  EXPECT_EQ(RoundByStep(Currency::FromScaled(150), Currency::FromScaled(100), 2), Currency::FromScaled(200));
  // The lowest value is already a multiple of the step, so it comes back unchanged.
  EXPECT_EQ(RoundByStep(Currency::FromScaled(INT64_MIN), Currency::FromScaled(-1), 1),
            Currency::FromScaled(INT64_MIN));
  // Rounding up to a multiple of 2^62 exceeds the range, so it throws.
  EXPECT_THROW(RoundByStep(Currency::FromScaled(INT64_MAX), Currency::FromScaled(int64_t(1) << 62), 1),
               ERangeError);
  // a negative step rounds the same way as its absolute value
  EXPECT_EQ(RoundByStep(C(13), C(-5), 2), C(15));
  EXPECT_EQ(RoundByStep(C(12), C(-5), 1), C(15));
  EXPECT_EQ(RoundByStep(C(-12), C(-5), 1), C(-15));
  EXPECT_EQ(RoundByStep(C(-13), C(-5), 0), C(-10));
  // "0-5" is read as a step of -5.
  EXPECT_EQ(RoundByStepText(C(13), u"0-5"), C(15));
  // The lowest step has no absolute value, so it throws.
  EXPECT_THROW(RoundByStep(Currency::FromScaled(5), Currency::FromScaled(INT64_MIN), 1), ERangeError);
}
