/*
 * Keeps a 256-entry table of which virtual keys are down, filled by SetKeyDown as the backend
 * delivers keys, and answers key names and shift states from it. SetKeyDown keeps the generic
 * Shift, Control and Menu entries in step with their left and right keys, so IsKeyDown,
 * GetKeyState and the shift-state helpers see the generic key down while either side is held. The
 * message helpers mix bits from WParam or LParam with the table, and MakeKeyData builds the
 * key-data word that KeyDataToShiftState reads back.
 */
#include "ui/Keys.h"

#include <array>
#include <atomic>

namespace vantrel {

// The named table is tried first, then the digit and letter range, then the numpad and
// function-key ranges; any other key gets its number in hex, so 0xE9 gives "VK_$E9".
String VirtualKeyName(uint16_t key) {
  struct Named {
    uint16_t key;
    const char16_t* name;
  };
  static constexpr Named names[] = {
      {VK_LBUTTON, u"VK_LBUTTON"},
      {VK_RBUTTON, u"VK_RBUTTON"},
      {VK_CANCEL, u"VK_CANCEL"},
      {VK_MBUTTON, u"VK_MBUTTON"},
      {VK_BACK, u"VK_BACK"},
      {VK_TAB, u"VK_TAB"},
      {VK_CLEAR, u"VK_CLEAR"},
      {VK_RETURN, u"VK_RETURN"},
      {VK_SHIFT, u"VK_SHIFT"},
      {VK_CONTROL, u"VK_CONTROL"},
      {VK_MENU, u"VK_MENU"},
      {VK_PAUSE, u"VK_PAUSE"},
      {VK_CAPITAL, u"VK_CAPITAL"},
      {VK_ESCAPE, u"VK_ESCAPE"},
      {VK_SPACE, u"VK_SPACE"},
      {VK_PRIOR, u"VK_PRIOR"},
      {VK_NEXT, u"VK_NEXT"},
      {VK_END, u"VK_END"},
      {VK_HOME, u"VK_HOME"},
      {VK_LEFT, u"VK_LEFT"},
      {VK_UP, u"VK_UP"},
      {VK_RIGHT, u"VK_RIGHT"},
      {VK_DOWN, u"VK_DOWN"},
      {VK_SELECT, u"VK_SELECT"},
      {VK_PRINT, u"VK_PRINT"},
      {VK_SNAPSHOT, u"VK_SNAPSHOT"},
      {VK_INSERT, u"VK_INSERT"},
      {VK_DELETE, u"VK_DELETE"},
      {VK_HELP, u"VK_HELP"},
      {VK_LWIN, u"VK_LWIN"},
      {VK_RWIN, u"VK_RWIN"},
      {VK_APPS, u"VK_APPS"},
      {VK_MULTIPLY, u"VK_MULTIPLY"},
      {VK_ADD, u"VK_ADD"},
      {VK_SEPARATOR, u"VK_SEPARATOR"},
      {VK_SUBTRACT, u"VK_SUBTRACT"},
      {VK_DECIMAL, u"VK_DECIMAL"},
      {VK_DIVIDE, u"VK_DIVIDE"},
      {VK_NUMLOCK, u"VK_NUMLOCK"},
      {VK_SCROLL, u"VK_SCROLL"},
      {VK_LSHIFT, u"VK_LSHIFT"},
      {VK_RSHIFT, u"VK_RSHIFT"},
      {VK_LCONTROL, u"VK_LCONTROL"},
      {VK_RCONTROL, u"VK_RCONTROL"},
      {VK_LMENU, u"VK_LMENU"},
      {VK_RMENU, u"VK_RMENU"},
      {VK_OEM_1, u"VK_OEM_1"},
      {VK_OEM_PLUS, u"VK_OEM_PLUS"},
      {VK_OEM_COMMA, u"VK_OEM_COMMA"},
      {VK_OEM_MINUS, u"VK_OEM_MINUS"},
      {VK_OEM_PERIOD, u"VK_OEM_PERIOD"},
      {VK_OEM_2, u"VK_OEM_2"},
      {VK_OEM_3, u"VK_OEM_3"},
      {VK_OEM_4, u"VK_OEM_4"},
      {VK_OEM_5, u"VK_OEM_5"},
      {VK_OEM_6, u"VK_OEM_6"},
      {VK_OEM_7, u"VK_OEM_7"},
      {VK_PROCESSKEY, u"VK_PROCESSKEY"},
      {VK_PACKET, u"VK_PACKET"},
  };
  // A linear search where the first match wins.
  for (const Named& n : names)
    if (n.key == key) return n.name;
  // Digit and letter keys use their own character codes, so 0x41 becomes "VK_A".
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
    return String(u"VK_") + static_cast<Char>(key);
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return u"VK_NUMPAD" + IntToStr(key - VK_NUMPAD0);
  // VK_F1 counts as 1, so 0x7B gives 0x7B - 0x70 + 1 = 12, which is "VK_F12".
  if (key >= VK_F1 && key <= VK_F24) return u"VK_F" + IntToStr(key - VK_F1 + 1);
  return u"VK_$" + IntToHex(key, 2);
}

namespace {

// UI thread only in practice; atomics keep a stray reader from another thread well defined.
std::array<std::atomic<bool>, 256> gKeys{};

}  // namespace

void SetKeyDown(uint16_t key, bool down) {
  // Keys above 0xFF have no slot and are ignored, and IsKeyDown answers false for them.
  if (key > 0xFF) return;
  gKeys[key] = down;
  // The generic key is worked out from both sides, not from this event alone, so releasing left
  // Shift while right Shift is held leaves VK_SHIFT down.
  auto generic = [](uint16_t left, uint16_t right, uint16_t both) {
    gKeys[both] = gKeys[left] || gKeys[right];
  };
  // Setting VK_SHIFT itself directly does not touch the left and right entries.
  if (key == VK_LSHIFT || key == VK_RSHIFT) generic(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
  if (key == VK_LCONTROL || key == VK_RCONTROL) generic(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
  if (key == VK_LMENU || key == VK_RMENU) generic(VK_LMENU, VK_RMENU, VK_MENU);
}

bool IsKeyDown(uint16_t key) { return key <= 0xFF && gKeys[key]; }

// 0x8000 as int16_t is negative, so callers can test the result with "< 0".
int16_t GetKeyState(uint16_t key) { return IsKeyDown(key) ? static_cast<int16_t>(0x8000) : 0; }

void ClearKeyboardState() {
  for (auto& k : gKeys) k = false;
}

TShiftState KeyboardStateToShiftState() {
  TShiftState s;
  if (IsKeyDown(VK_SHIFT)) s.Include(ssShift);
  if (IsKeyDown(VK_CONTROL)) s.Include(ssCtrl);
  if (IsKeyDown(VK_MENU)) s.Include(ssAlt);
  return s;
}

TShiftState KeyDataToShiftState(LPARAM keyData) {
  TShiftState s;
  if (IsKeyDown(VK_SHIFT)) s.Include(ssShift);
  if (IsKeyDown(VK_CONTROL)) s.Include(ssCtrl);
  // Alt comes from the message's bit 29, not from the table.
  if (keyData & (1 << 29)) s.Include(ssAlt);
  return s;
}

TShiftState MouseFlagsToShiftState(WPARAM flags) {
  TShiftState s;
  if (flags & MK_SHIFT) s.Include(ssShift);
  if (flags & MK_CONTROL) s.Include(ssCtrl);
  if (flags & MK_LBUTTON) s.Include(ssLeft);
  if (flags & MK_RBUTTON) s.Include(ssRight);
  if (flags & MK_MBUTTON) s.Include(ssMiddle);
  // Mouse flags carry no Alt bit, so Alt is read from the table.
  if (IsKeyDown(VK_MENU)) s.Include(ssAlt);
  return s;
}

LPARAM MakeKeyData(bool altDown, bool previouslyDown, bool release) {
  // Bit 0 set gives a repeat count of 1 in the low word.
  uint32_t data = 1;
  if (altDown) data |= 1u << 29;
  if (previouslyDown) data |= 1u << 30;
  if (release) data |= 1u << 31;
  // Going through int32_t makes bit 31 sign-extend when LPARAM is 64 bits wide, so a release gives
  // a negative LPARAM.
  return static_cast<LPARAM>(static_cast<int32_t>(data));
}

}  // namespace vantrel
