// quUtils: plain text functions of the base library (no classes).
//
// - Tokenizers: cut a text into items by character sets or separator texts, with quotes that
//   protect separators, and report each item to a callback; ParseArguments reads name=value
//   arguments and switches; SubStr/SubStrRange pick separated fields.
// - Quoting and aligning text, ISO date-time parsing, the HTTP date form, hexadecimal forms of
//   texts and bytes, file look-ups and rounded integer scaling.
//
// Positions are 1-based and count UTF-16 code units. Character sets hold 8-bit codes only: a
// character above 255 never belongs to one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/StringList.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SStrToStringsNoCallBack = u"StrToStrings: CallBackProc is nil";
inline constexpr const char16_t* SStrToStringsNoStrings = u"StrToStrings: Strings is nil";
inline constexpr const char16_t* SParseArgumentsNoCallBack = u"ParseArguments: CallBackProc is nil";
inline constexpr const char16_t* SNotValidDateTime = u"Not valid DateTime";
}  // namespace msg

// A set of 8-bit character codes: asking for a character above 255 answers false (including one
// raises ERangeError).
using TSysCharSet = TSet<Char, 256>;

// ---- tokenizers ---------------------------------------------------------------------------------

// Options of the tokenizers.
inline constexpr uint32_t tsoReportEmpty = 1;  // report empty items too
// Options of ParseArguments.
inline constexpr uint32_t paoKeepSwitchChar = 1;   // a switch keeps (a normalised) switch character
inline constexpr uint32_t paoStripQuotes = 2;      // a token loses its enclosing quotes
inline constexpr uint32_t paoBareWordAsValue = 8;  // a bare word is a value with an empty name

// Set `resume` to false to stop after this item.
using TStrToStringsProc =
    std::function<void(TObject* sender, int32_t index, const String& item, bool& resume)>;
// `itemPos`: position of the item's first character; `nextPos`: the position just after the
// separator that ended it (the length plus one for the last item).
using TStrToStringsPosProc = std::function<void(TObject* sender, int32_t index, int32_t itemPos,
                                                int32_t nextPos, const String& item, bool& resume)>;
using TParseArgumentsProc = std::function<void(TObject* sender, int32_t index, const String& name,
                                               const String& value, bool isSwitch, bool& resume)>;

struct TSubStrResult {
  String Name;
  String Value;
  bool Found = false;
};

// Character-set tokenizer; returns the number of reported items.
int32_t StrToStrings(StringView content, TObject* sender, const TStrToStringsProc& callBack,
                     const TSysCharSet& separators, const TSysCharSet& whiteSpace, const TSysCharSet& quotes,
                     uint32_t options);

// Appends every item (empty ones too) to `strings` inside an update block.
int32_t StrToStrings(StringView content, TStrings* strings, const TSysCharSet& separators,
                     const TSysCharSet& whiteSpace, const TSysCharSet& quotes);

// Separator-text tokenizer from `startPos` (0 means 1). `matchCount` counts the separators met.
// Empty separator texts are ignored.
int32_t StrToStrings(StringView content, int32_t startPos, TObject* sender,
                     const std::vector<String>& separators, int32_t& matchCount,
                     const TStrToStringsPosProc& callBack, const TSysCharSet& whiteSpace,
                     const TSysCharSet& quotes, uint32_t options);

int32_t ParseArguments(StringView content, const TParseArgumentsProc& callBack, TObject* sender,
                       const std::vector<Char>& switchChars, uint32_t options, const TSysCharSet& terminators,
                       const TSysCharSet& whiteSpace, const TSysCharSet& quotes, const TSysCharSet& dividers);

// The value of the argument `name` (matched exactly); false and an empty value when missing.
bool GetArgumentValue(StringView content, StringView name, String& value, const TSysCharSet& terminators,
                      const TSysCharSet& whiteSpace, const TSysCharSet& quotes, const TSysCharSet& dividers);

// Fields are numbered from 0. SubStrRange gives fields first..last with the separators between.
String SubStr(StringView text, Char separator, int32_t index);
String SubStrRange(StringView text, Char separator, int32_t first, int32_t last);

// Index of the first separator text that matches at `position`, its length in `length`; -1 and 0
// when none does.
int32_t SeparatorIndexAt(StringView text, int32_t position, const std::vector<String>& separators,
                         int32_t& length, bool ignoreCase);
bool IsSeparatorAt(StringView text, int32_t position, const std::vector<String>& separators, int32_t& length,
                   bool ignoreCase);
bool CharInArray(Char c, const std::vector<Char>& chars, bool ignoreCase);

// ---- text --------------------------------------------------------------------------------------

String EnsureQuoted(StringView text, StringView quote);
String UnquoteStr(StringView text, StringView quote);

// Flags of AlignStr.
inline constexpr uint32_t alFillAfter = 1;
inline constexpr uint32_t alFillBefore = 2;  // both: centred
inline constexpr uint32_t alCut = 4;         // cut a longer text to the width
String AlignStr(StringView text, int32_t width, uint32_t flags, Char fill);

String RepeatString(StringView text, int32_t count);
String ConcatWithSep(StringView first, StringView separator, StringView second);
void ZeroBuffer(void* buffer, size_t count);

TFormatSettings GetFormatSettings();

// ---- decimal integers --------------------------------------------------------------------------

// The readers of decimal integer texts: blanks around the number and one sign are allowed, digits
// 0-9 only (no hexadecimal "$10" or "0x10" form, no fraction, no exponent). False when the text is
// no such number or the value does not fit; a "-" before any digit but 0 fails the unsigned form.
[[nodiscard]] bool TryStrToDecimal(StringView text, int64_t& value);
[[nodiscard]] bool TryStrToDecimal(StringView text, uint64_t& value);
// True for a text that reads as a hexadecimal integer form ("$1F", "-0x1f", blanks around).
bool IsHexIntegerText(StringView text);

// ---- dates -------------------------------------------------------------------------------------

// A divider of 0 means "T" when the text holds one, else a blank. Zones and fractions of
// seconds are dropped. Raises "Not valid DateTime" when the text cannot be split.
void ISOStrToDateParts(StringView text, int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                       int32_t& minute, int32_t& second, TDateTime defaultDateTime, Char dateSeparator,
                       Char divider);
// The time part of such a text ("10:20:30.75+02:00"), cut before its first "+": hour and minute
// are the whole numbers of fields 0 and 1 at ":" (0 when not), the second field 2 read as a decimal
// number in the process number format and cut to whole seconds (0 when not a number).
void ISOTimeToParts(StringView timePart, int32_t& hour, int32_t& minute, int32_t& second);
// Default date: now when `useNow`, else 0 (1899-12-30).
TDateTime ISOStrToDateTime(StringView text, Char dateSeparator, Char divider, bool useNow);
TDateTime ISOStrToDateTime(StringView text, TDateTime defaultDateTime, Char dateSeparator, Char divider);

// The date-time of Unix seconds (no time-zone conversion) when it lies within 0001-01-01 00:00:00
// .. 9999-12-31 23:59:59; false (no date) otherwise.
[[nodiscard]] bool TryUnixToDateTime(int64_t seconds, TDateTime& value);
// The same for a whole number of seconds held in a double; false for a fraction or no finite number.
[[nodiscard]] bool TryUnixToDateTime(double seconds, TDateTime& value);

// "Wed, 31 Jan 2024 12:00:00 GMT" from a local date-time.
String FormatHttpDate(TDateTime localDateTime);

// ---- hexadecimal -------------------------------------------------------------------------------

// Upper case, two digits per byte, high half first.
int32_t BytesToHexChars(const uint8_t* bytes, Char* target, int32_t count);
// Reads up to `count` pairs; stops at the first pair holding a non-hex character.
int32_t HexCharsToBytes(const char* chars, uint8_t* target, int32_t count);
String BytesToHexText(const uint8_t* bytes, int32_t count);
// The text's UTF-16 code units little-endian: "A" gives "4100".
String TextToHex(StringView text);
String HexToText(StringView hex);

// ---- files -------------------------------------------------------------------------------------

// Size of the first file or folder matching `path` ("*" and "?" allowed in the last part), hidden
// ones included; a folder counts 0; -1 when nothing matches.
int64_t FileSizeOf(StringView path);

// Flags of EnumFiles.
inline constexpr uint32_t efFiles = 1;
inline constexpr uint32_t efFolders = 2;
inline constexpr uint32_t efWithPath = 4;
inline constexpr uint32_t efIgnoreCase = 8;  // the mask's ASCII letters match either case
// Adds the names matching `mask` ("*", "?"; "*.*" is every name) in `folder` to `list`, in name
// order; "." and ".." never.
void EnumFiles(TStrings& list, StringView folder, StringView mask, uint32_t flags);

// ---- scaling -----------------------------------------------------------------------------------

// a * b / c rounded half away from zero (for c > 0; a negative c never rounds); the product wraps
// in 32 bits. c = 0 raises EDivByZero, a quotient outside 32 bits EIntOverflow.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);
// The same with a 128-bit product; a result outside 64 bits raises EIntOverflow.
int64_t MulDivRound64(int64_t a, int64_t b, int64_t c);

}  // namespace vantrel
