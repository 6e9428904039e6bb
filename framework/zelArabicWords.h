// zelArabicWords: whole numbers and amounts written out in Arabic words, with the male and female
// forms, duals and plurals of the thousand, million and billion.
//
// Numbers are decimal digit texts (blanks around them are trimmed, leading zeros dropped) of up
// to 12 digits. A longer text, or one holding anything but digits, has no words here:
// TryArabicNumberWords and TryArabicAmountWords answer False, and the plain functions answer the
// text "not supported yet". "0" gives " صفر" (with its leading blank) and no unit name.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SNumberWordsNotSupported = u"not supported yet";
}  // namespace msg

// The words of one group of 1 to 3 digits at `scale` 0 (units), 1 (thousands), 2 (millions) or
// 3 (billions); `female` picks the female forms. A group that is not 1 to 3 digits gives "".
String ArabicGroupWords(StringView group, int32_t scale, bool female);
bool TryArabicNumberWords(StringView text, StringView unitName, bool female, String& words);
String ArabicNumberWords(StringView text, StringView unitName, bool female);
// "<whole> <unit> و <fraction> <fraction name>": the fraction is the first `fractionSize`
// characters after the first ".", padded with "0" on the right ("12.5" with 2 is 50).
bool TryArabicAmountWords(StringView text, StringView unitName, StringView fractionName, int32_t fractionSize,
                          bool female, String& words);
String ArabicAmountWords(StringView text, StringView unitName, StringView fractionName, int32_t fractionSize,
                         bool female);

}  // namespace vantrel
