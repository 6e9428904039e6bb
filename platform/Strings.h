// Text as the framework keeps it: UTF-16 code units in a std::u16string.
// UTF-8 appears only at the edges (file names, sockets, libraries), through the helpers here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

using Char = char16_t;
using String = std::u16string;
using StringView = std::u16string_view;
using AnsiString = std::string;  // bytes in the ANSI code page (windows-1252 unless changed)
using RawBytes = std::string;    // UTF-8 or other byte text at the OS edge
using TBytes = std::vector<uint8_t>;

// ---- encodings ---------------------------------------------------------------------------------
// Invalid input never raises: broken UTF-8 sequences and lone surrogates become U+FFFD.
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(StringView text);
TBytes StringToUtf8Bytes(StringView text);
String Utf8BytesToString(const TBytes& bytes);

// UTF-16LE byte image, written byte by byte whatever the host order. An odd trailing byte is dropped.
TBytes StringToUtf16LE(StringView text);
String Utf16LEToString(const uint8_t* data, size_t size);
inline String Utf16LEToString(const TBytes& bytes) { return Utf16LEToString(bytes.data(), bytes.size()); }

// ASCII / Latin-1 widening of a literal byte text (each byte becomes one code unit).
String Latin1ToString(std::string_view bytes);

// The ANSI code page of the process: windows-1252 by default. Characters the code page cannot
// hold become '?'.
void SetAnsiCodePage(const std::string& icuConverterName);
std::string AnsiCodePage();
AnsiString StringToAnsi(StringView text);
String AnsiToString(std::string_view ansi);

// ---- trimming and case -------------------------------------------------------------------------
// "Blank" means any code unit <= U+0020 (blanks and control characters).
String Trim(StringView s);
String TrimLeft(StringView s);
String TrimRight(StringView s);

// ASCII-only case mapping and comparison (letters A..Z / a..z only).
String UpperCase(StringView s);
String LowerCase(StringView s);
int CompareText(StringView a, StringView b);  // <0, 0, >0 ignoring ASCII case
bool SameText(StringView a, StringView b);
int CompareStr(StringView a, StringView b);  // ordinal, by code unit
bool SameStr(StringView a, StringView b);

// Linguistic case mapping by the process-wide locale (ICU). The locale defaults to "en" and is
// never taken from the environment, so look-ups keyed by lower-cased names are deterministic.
// Set it (and the ANSI code page) once at start-up; readers take no lock. A text of ASCII units
// only maps as ASCII, without ICU, under every locale but the Turkic ones ("tr", "az").
void SetCaseLocale(const std::string& icuLocale);
std::string CaseLocale();
String AnsiLowerCase(StringView s);
String AnsiUpperCase(StringView s);
int AnsiCompareText(StringView a, StringView b);  // compares the linguistic lower-case forms
bool AnsiSameText(StringView a, StringView b);

// ---- searching and pieces ----------------------------------------------------------------------
// Positions are 1-based as the framework counts them; 0 means "not found".
int32_t Pos(StringView sub, StringView s, int32_t offset = 1);
String Copy(StringView s, int32_t index1, int32_t count);  // clamps like the platform's Copy
bool StartsStr(StringView prefix, StringView s);
bool EndsStr(StringView suffix, StringView s);
bool StartsText(StringView prefix, StringView s);  // ASCII case ignored
bool EndsText(StringView suffix, StringView s);
String StringReplace(StringView s, StringView from, StringView to, bool all = true, bool ignoreCase = false);
String StringOfChar(Char c, int32_t count);
String QuotedStr(StringView s, Char quote = u'\'');
String DequotedStr(StringView s, Char quote = u'\'');  // inverse of QuotedStr; unquoted text as is

// ---- integers ----------------------------------------------------------------------------------
String IntToStr(int64_t value);
String UIntToStr(uint64_t value);
String IntToHex(uint64_t value, int32_t digits);  // upper case, at least `digits` digits
// Decimal with optional sign, surrounding blanks allowed; "$" or "0x" prefix reads hexadecimal.
[[nodiscard]] bool TryStrToInt(StringView s, int32_t& out);
[[nodiscard]] bool TryStrToInt64(StringView s, int64_t& out);
int32_t StrToInt(StringView s);  // raises EConvertError "'%s' is not a valid integer value"
int64_t StrToInt64(StringView s);
int32_t StrToIntDef(StringView s, int32_t def);
int64_t StrToInt64Def(StringView s, int64_t def);
String BoolToStr(bool value, bool useBoolStrs = false);  // "-1"/"0", or "True"/"False"
[[nodiscard]] bool TryStrToBool(StringView s, bool& out);
bool StrToBool(StringView s);
bool StrToBoolDef(StringView s, bool def);

}  // namespace vantrel

// `u"..."_s` is handy in tests and tables.
namespace vantrel::literals {
inline vantrel::String operator""_s(const char16_t* s, size_t n) { return vantrel::String(s, n); }
}  // namespace vantrel::literals
