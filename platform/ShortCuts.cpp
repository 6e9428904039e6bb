/*
 * Converts between shortcut values and their texts. ShortCutKeyText names the key in the low byte,
 * and ShortCutToText puts the modifier names in front of that name. TextToShortCut strips the
 * modifier prefixes and then finds the key by trying key codes against ShortCutKeyText, so both
 * directions share one naming.
 */
#include "platform/ShortCuts.h"

#include <string>

namespace vantrel {

namespace {

// The virtual-key codes the texts name (the window layer's VK_ values).
struct TShortCutKeyName {
  uint16_t key;
  const char16_t* name;
};
// Keys named here lie outside the digit, letter, function and numpad ranges handled in
// ShortCutKeyText; any other key gets an empty name.
constexpr TShortCutKeyName kShortCutKeyNames[] = {
    {0x08, u"BkSp"}, {0x09, u"Tab"},   {0x1B, u"Esc"},  {0x0D, u"Enter"}, {0x20, u"Space"},
    {0x21, u"PgUp"}, {0x22, u"PgDn"},  {0x23, u"End"},  {0x24, u"Home"},  {0x25, u"Left"},
    {0x26, u"Up"},   {0x27, u"Right"}, {0x28, u"Down"}, {0x2D, u"Ins"},   {0x2E, u"Del"},
};
constexpr uint16_t kKeyF1 = 0x70;
constexpr uint16_t kKeyF24 = 0x87;
constexpr uint16_t kKeyNumpad0 = 0x60;
constexpr uint16_t kKeyNumpad9 = 0x69;

// Folds only ASCII a..z, so other characters must match exactly.
Char ShortCutUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

bool ShortCutStartsNoCase(const String& text, size_t at, const String& prefix) {
  // The callers only advance `at` past a prefix that matched, so it stays within text.
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ShortCutUpper(text[at + i]) != ShortCutUpper(prefix[i])) return false;
  return true;
}

}  // namespace

String ShortCutKeyText(uint16_t key) {
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return String(1, static_cast<Char>(key));
  // For example, 0x72 gives 0x72 - 0x70 + 1 = 3, which is "F3".
  if (key >= kKeyF1 && key <= kKeyF24) return u"F" + Utf8ToString(std::to_string(key - kKeyF1 + 1));
  if (key >= kKeyNumpad0 && key <= kKeyNumpad9)
    return u"Num " + String(1, static_cast<Char>(u'0' + (key - kKeyNumpad0)));
  for (const TShortCutKeyName& k : kShortCutKeyNames)
    if (k.key == key) return k.name;
  return String();
}

String ShortCutToText(TShortCut shortCut) {
  const String key = ShortCutKeyText(static_cast<uint16_t>(shortCut & 0xFF));
  // A key without a name makes the whole text empty, even when modifier bits are set.
  if (key.empty()) return String();
  String text;
  if (shortCut & scShift) text += u"Shift+";
  if (shortCut & scCtrl) text += u"Ctrl+";
  if (shortCut & scAlt) text += u"Alt+";
  return text + key;
}

TShortCut TextToShortCut(const String& text) {
  TShortCut shift = 0;
  size_t at = 0;
  // Prefixes may come in any order and may repeat. "ctrl+shift+f3" sets scCtrl | scShift = 0x6000
  // and leaves "f3".
  for (;;) {
    if (ShortCutStartsNoCase(text, at, u"Shift+")) {
      shift |= scShift;
      at += 6;
    } else if (ShortCutStartsNoCase(text, at, u"Ctrl+")) {
      shift |= scCtrl;
      at += 5;
    } else if (ShortCutStartsNoCase(text, at, u"Alt+")) {
      shift |= scAlt;
      at += 4;
    } else {
      break;
    }
  }
  const String rest = text.substr(at);
  if (rest.empty()) return scNone;
  // Reverse lookup by trying codes in turn: "f3" matches key 0x72 with case ignored, which gives
  // 0x6072.
  for (uint16_t key = 1; key < 0xFF; ++key) {
    const String name = ShortCutKeyText(key);
    if (name.size() == rest.size() && ShortCutStartsNoCase(name, 0, rest))
      return static_cast<TShortCut>(key | shift);
  }
  return scNone;
}

}  // namespace vantrel
