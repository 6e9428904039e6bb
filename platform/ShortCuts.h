// Shortcuts: a virtual key (low byte) with the modifier bits scShift, scCtrl and scAlt, and their
// texts ("Ctrl+C", "Shift+Ctrl+F3", "Alt+Ins", "F12"). Kept here so that the window layer and code
// that links no window layer (the application engine) show one text.
#pragma once

#include <cstdint>

#include "platform/Strings.h"

namespace vantrel {

using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scNone = 0;

// The name of a virtual key in a shortcut text: "0".."9", "A".."Z", "F1".."F24", "Num 0".."Num 9",
// "BkSp", "Tab", "Esc", "Enter", "Space", "PgUp", "PgDn", "End", "Home", "Left", "Up", "Right",
// "Down", "Ins", "Del"; empty for any other key.
String ShortCutKeyText(uint16_t key);
// "Shift+", "Ctrl+", "Alt+" in that order, then the key's name; empty for scNone and for a key
// without a name.
String ShortCutToText(TShortCut shortCut);
// The reverse, ignoring case ("ALT+DEL", "CTRL+C"); scNone for a text it cannot read.
TShortCut TextToShortCut(const String& text);

}  // namespace vantrel
