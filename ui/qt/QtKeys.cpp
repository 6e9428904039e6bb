// Key events to virtual keys by the key's place, the modifiers of every event into the key
// table, and Qt regions to the layer's.
#include <QGuiApplication>
#include <QRegion>

#include "ui/Keys.h"
#include "ui/qt/QtWidgetSet.h"

namespace vantrel {

namespace {

// The letter and digit keys by XKB keycode (the evdev code + 8, which Qt gives as the native
// scan code on Linux), named as the base US layout labels them: the digit row, then the three
// letter rows.
uint16_t BaseLayoutKey(uint32_t keycode) {
  static constexpr char kDigits[] = "1234567890";
  static constexpr char kTop[] = "QWERTYUIOP";
  static constexpr char kMiddle[] = "ASDFGHJKL";
  static constexpr char kBottom[] = "ZXCVBNM";
  if (keycode >= 10 && keycode < 10 + 10) return static_cast<uint16_t>(kDigits[keycode - 10]);
  if (keycode >= 24 && keycode < 24 + 10) return static_cast<uint16_t>(kTop[keycode - 24]);
  if (keycode >= 38 && keycode < 38 + 9) return static_cast<uint16_t>(kMiddle[keycode - 38]);
  if (keycode >= 52 && keycode < 52 + 7) return static_cast<uint16_t>(kBottom[keycode - 52]);
  return 0;
}

// The numeric pad's keys by XKB keycode, whatever the layout types there.
uint16_t BaseKeypadKey(uint32_t keycode) {
  switch (keycode) {
    case 79: return VK_NUMPAD0 + 7;
    case 80: return VK_NUMPAD0 + 8;
    case 81: return VK_NUMPAD0 + 9;
    case 83: return VK_NUMPAD0 + 4;
    case 84: return VK_NUMPAD0 + 5;
    case 85: return VK_NUMPAD0 + 6;
    case 87: return VK_NUMPAD0 + 1;
    case 88: return VK_NUMPAD0 + 2;
    case 89: return VK_NUMPAD0 + 3;
    case 90: return VK_NUMPAD0;
    case 91: return VK_DECIMAL;
    case 63: return VK_MULTIPLY;
    case 82: return VK_SUBTRACT;
    case 86: return VK_ADD;
    case 106: return VK_DIVIDE;
    default: return 0;
  }
}

uint16_t KeypadKey(int qtKey) {
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return static_cast<uint16_t>(VK_NUMPAD0 + (qtKey - Qt::Key_0));
  switch (qtKey) {
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Slash: return VK_DIVIDE;
    case Qt::Key_Period:
    case Qt::Key_Comma: return VK_DECIMAL;
    default: return 0;
  }
}

bool IsLatinLetterOrDigit(int qtKey) {
  return (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z);
}

void Refresh(uint16_t generic, uint16_t left, uint16_t right, bool held, uint16_t eventKey) {
  if (eventKey == generic || eventKey == left || eventKey == right) return;
  if (held == IsKeyDown(generic)) return;
  if (!held) {
    SetKeyDown(left, false);
    SetKeyDown(right, false);
  }
  SetKeyDown(generic, held);
}

}  // namespace

uint16_t QtKeyEventToVirtualKey(const QKeyEvent& e) {
  const int key = e.key();
  const uint32_t scanCode = e.nativeScanCode();
  if (e.modifiers() & Qt::KeypadModifier) {
    if (const uint16_t vk = KeypadKey(key)) return vk;
    // A pad key the layout types as a letter or digit of its own script.
    const uint16_t known = QtKeyToVirtualKey(key);
    if (!known && scanCode)
      if (const uint16_t vk = BaseKeypadKey(scanCode)) return vk;
    return known;
  }
  const uint16_t place = scanCode ? BaseLayoutKey(scanCode) : 0;
  // The digit row gives its digits on every layout (the French one types "&" there unshifted).
  if (place >= '0' && place <= '9') return place;
  // A Latin layout names its own letters (the French A sits where the US layout has Q).
  if (IsLatinLetterOrDigit(key)) return static_cast<uint16_t>(key);
  const uint16_t known = QtKeyToVirtualKey(key);
  if (known) return known;
  // A letter of another script (Arabic, ...): the key's place on the base layout.
  return place;
}

void QtRefreshModifierKeys(Qt::KeyboardModifiers held, uint16_t eventKey) {
  Refresh(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, (held & Qt::ShiftModifier) != 0, eventKey);
  Refresh(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, (held & Qt::ControlModifier) != 0, eventKey);
  Refresh(VK_MENU, VK_LMENU, VK_RMENU, (held & Qt::AltModifier) != 0, eventKey);
}

void QtWatchApplicationState() {
  if (!qApp) return;
  // Keys let go while another program had the keyboard never reach us: forget them all.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) ClearKeyboardState();
  });
}

TRegion QtRegionToRegion(const QRegion& region) {
  TRegion out;
  for (const QRect& r : region) out.Union(Bounds(r.x(), r.y(), r.width(), r.height()));
  return out;
}

}  // namespace vantrel
