// zelStrings: the framework's text functions and the quote-aware splitter.
//
// TStrSplitter cuts a text at a separator character; a quote character, when given, protects the
// separators between a pair of quotes, and the parts come back without their enclosing quotes.
// Every part is stored, empty ones too: an empty text gives one empty part, a text ending with
// the separator an empty last part.
//
// The plain functions fill to a width, quote and unquote, remove and count characters, pick
// numbers out of texts, normalise phone numbers, write Roman numerals and search words.
// MatchWords finds every word of a search text in a text, Latin letters in either case; for
// Arabic it compares the alef forms, the hamza forms, and teh marbuta with heh as one letter each,
// never compares a word's leading alef, and skips the article alef-lam in front of a longer word.
// It is a plain left-to-right scan without backtracking: "aab" is not found in "aaab".
//
// SubStr, SubStrRange and RepeatString come from quUtils (one implementation for both units).
// None of these functions raises for any text.
#pragma once

#include <cstdint>
#include <vector>

#include "base/quUtils.h"
#include "platform/Currency.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

// One part of a split text: its first character and its length in characters.
struct TStrPos {
  int32_t Count = 0;
  const Char* Pos = nullptr;
};
using TStrPosArr = std::vector<TStrPos>;

class TStrSplitter : public TObject {
 public:
  // A quote character of code 0 means no quoting.
  TStrSplitter(StringView text, Char separator, Char quote);
  // Splits `count` characters of `buffer` (none for a null buffer or a count of 0 or less).
  TStrSplitter(const Char* buffer, int32_t count, Char separator, Char quote);
  ~TStrSplitter() override;

  int32_t Count() const { return FCount; }
  // The part's text, without its enclosing quotes when a quote character is set; "" for an index
  // outside 0..Count-1.
  String GetParts(int32_t index) const;
  // Every part, trimmed of leading and trailing blanks and control characters.
  std::vector<String> AsArray() const;
  // With a quote character of code other than 0: every part through TrimQuoteChar with it (no
  // trimming of blanks); with code 0 the same as AsArray().
  std::vector<String> AsArray(Char quote) const;

 private:
  void Split(Char separator);
  void Store(const Char* start, const Char* end);

  int32_t FCount = 0;
  int32_t FLength = 0;  // capacity of FArr, in steps of 1000 entries
  TStrPosArr FArr;
  Char FQuoted = 0;
  String FText;  // the split characters; the parts point into it
};

String PadLeft(StringView text, int32_t width, Char fill);
String PadRight(StringView text, int32_t width, Char fill);
// Drops a leading `quote` and then a trailing one; a text that only ends with it loses the last.
String TrimQuoteChar(StringView text, Char quote);
// The quote is the first character of `quote` (nothing happens for an empty one): a text that
// begins with it loses its first character and then, when it ends with it, its last.
String DequoteStr(StringView text, StringView quote);
// The same with the double quote, else with the single quote.
String UnquoteText(StringView text);
// tvu::RemoveChars: each character of the set is dropped, or replaced when `replacement` is not 0.
String StrRemoveChars(StringView text, const TSysCharSet& chars, Char replacement);
String RemoveBracesAndQuotes(StringView text);  // drops every '"', '{' and '}'
String FlattenLines(StringView text);           // CR and LF become blanks, then CollapseSpaces
String CollapseSpaces(StringView text);         // each run of blanks becomes one blank
// Occurrences counted from the start, stopping at `maximum` (0 for a maximum of 0 or less).
int32_t CountChar(StringView text, Char c, int32_t maximum);
int32_t CountCharBuf(const Char* buffer, int32_t length, Char c, int32_t maximum);
String GetSplitPart(StringView text, Char separator, int32_t index, Char quote);
// The text after the first `c`, else `def`.
String TextAfterChar(StringView text, StringView def, Char c);
// The text before the first `c`, else the whole text.
String TextBeforeChar(StringView text, Char c);
// Appends a non-empty `addition`, with `separator` first when `text` is not empty.
void AppendWithSep(String& text, StringView addition, StringView separator);
// The same with one blank after the separator.
void AppendWithSepSpace(String& text, StringView addition, StringView separator);
// "first – second" (blank, en dash, blank) when `first` is not empty, else `second`.
String JoinWithDash(StringView first, StringView second);
// Equal exactly, or ignoring the case of the 26 Latin letters.
bool StrInArray(StringView text, const std::vector<String>& values, bool ignoreCase);
int32_t StrIndexInArray(StringView text, const std::vector<String>& values, bool ignoreCase,
                        int32_t def = -1);
// Keeps 0-9, '-', '.', 'E' and 'e', in order.
String ExtractNumberChars(StringView text);
// ExtractNumberChars read with the process-wide format settings, else `def`.
double CleanStrToFloat(StringView text, double def);
double CleanStrToDouble(StringView text, double def);
Currency CleanStrToCurr(StringView text, Currency def);
// A number or a left-to-right sum such as "12*3" (TzelSimpleEval). A text the evaluator refuses
// although it holds only its characters ("(2+3)*4", "7%2", "8/0") gives `def`; any other text
// ("12 kg") gives its number characters read as a number, else `def`. No number characters at
// all give `def`.
double EvalStrToFloat(StringView text, double def);
// The same as a currency: the evaluated value rounded half to even at the fourth decimal (`def`
// when it is outside the currency range), else the number characters read as a currency.
Currency EvalStrToCurr(StringView text, Currency def);
// tvu::AsBoolean.
bool StrToBoolean(StringView text, bool def);
// Blanks and parentheses removed; "00" becomes "+"; with a prefix, a leading "0" is replaced by
// it and any other number gets it in front. Empty results, "+..." and texts not starting with a
// digit come back unchanged (after the removal).
String NormalizePhoneNumber(StringView text, StringView countryPrefix);
// Greedy over M CM D CD C XC L XL X IX V IV I; "" for 0 or less; no upper limit.
String IntToRoman(int32_t value);
// True when every word of `search` occurs in `text`; False when either is empty.
bool MatchWords(StringView search, StringView text);
// The same over zero-terminated buffers; False when either is null.
bool MatchWordsBuf(const Char* search, const Char* text);
// The character test of MatchWords.
bool SameSearchChar(Char textChar, Char searchChar);

}  // namespace vantrel
