#include "ui/qt/QtInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "platform/Exceptions.h"
#include "ui/qt/QtWidgetSet.h"

namespace vantrel {

namespace {

// The top-level Qt window holding `window` and the position in it.
QWindow* TopWindow(TWinControl& window, TPoint windowPos, QPoint& at) {
  window.HandleNeeded();
  QWidget* widget = PeerWidget(window);
  if (!widget) throw EInvalidOperation(u"The control has no window");
  QWidget* top = widget->window();
  at = widget->mapTo(top, QPoint(windowPos.X, windowPos.Y));
  QWindow* handle = top->windowHandle();
  if (!handle) throw EInvalidOperation(u"The window is not shown");
  return handle;
}

Qt::MouseButton ToQt(TMouseButton button) {
  return button == mbRight ? Qt::RightButton : button == mbMiddle ? Qt::MiddleButton : Qt::LeftButton;
}

Qt::KeyboardModifiers ToQt(TShiftState shift) {
  Qt::KeyboardModifiers m;
  if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

QWindow* KeyWindow(TWinControl& window) {
  QPoint unused;
  return TopWindow(window, {0, 0}, unused);
}

}  // namespace

void QtMousePress(TWinControl& window, TPoint windowPos, TMouseButton button, TShiftState shift) {
  QPoint at;
  QWindow* w = TopWindow(window, windowPos, at);
  QTest::mousePress(w, ToQt(button), ToQt(shift), at);
}

void QtMouseRelease(TWinControl& window, TPoint windowPos, TMouseButton button, TShiftState shift) {
  QPoint at;
  QWindow* w = TopWindow(window, windowPos, at);
  QTest::mouseRelease(w, ToQt(button), ToQt(shift), at);
}

void QtMouseClick(TWinControl& window, TPoint windowPos, TMouseButton button, TShiftState shift) {
  // The window and the position are taken before the press: the control may close or free
  // itself on the press, and the release still goes where a real one would.
  QPoint at;
  const QPointer<QWindow> w = TopWindow(window, windowPos, at);
  QTest::mousePress(w, ToQt(button), ToQt(shift), at);
  if (w) QTest::mouseRelease(w, ToQt(button), ToQt(shift), at);
}

void QtMouseDoubleClick(TWinControl& window, TPoint windowPos, TMouseButton button) {
  QPoint at;
  QWindow* w = TopWindow(window, windowPos, at);
  QTest::mouseDClick(w, ToQt(button), Qt::KeyboardModifiers(), at);
}

void QtMouseMove(TWinControl& window, TPoint windowPos) {
  QPoint at;
  QWindow* w = TopWindow(window, windowPos, at);
  QTest::mouseMove(w, at);
}

void QtKeyClick(TWinControl& window, uint16_t key, TShiftState shift) {
  QWindow* w = KeyWindow(window);
  QTest::keyClick(w, static_cast<Qt::Key>(VirtualKeyToQtKey(key)), ToQt(shift));
}

void QtKeyPress(TWinControl& window, uint16_t key, TShiftState shift) {
  QTest::keyPress(KeyWindow(window), static_cast<Qt::Key>(VirtualKeyToQtKey(key)), ToQt(shift));
}

void QtKeyRelease(TWinControl& window, uint16_t key, TShiftState shift) {
  QTest::keyRelease(KeyWindow(window), static_cast<Qt::Key>(VirtualKeyToQtKey(key)), ToQt(shift));
}

void QtLayoutKeyClick(TWinControl& window, uint32_t scanCode, const String& text, TShiftState shift,
                      bool keypad) {
  QWindow* top = KeyWindow(window);
  // Where Qt would deliver a key: the focus widget of the window.
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window()->windowHandle() != top) target = PeerWidget(window)->window();
  const QString typed = QString::fromStdU16String(text);
  const int key = typed.isEmpty() ? 0 : typed.at(0).toUpper().unicode();
  Qt::KeyboardModifiers modifiers = ToQt(shift);
  if (keypad) modifiers |= Qt::KeypadModifier;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, typed);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, typed);
  QApplication::sendEvent(target, &release);
}

void QtSetApplicationActive(bool active) {
  // What the window system reports when another program takes the keyboard, as Qt hands it on.
  emit qApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

void QtTypeText(TWinControl& window, const String& text) {
  // The window is taken once: a key may free the control or its form, and the rest of the text
  // then goes nowhere (as typing into a closed window does).
  const QPointer<QWindow> w = KeyWindow(window);
  for (Char c : text) {
    if (!w) return;
    const QString s = QString(QChar(c));
    const int key = (c >= u'a' && c <= u'z')   ? Qt::Key_A + (c - u'a')
                    : (c >= u'A' && c <= u'Z') ? Qt::Key_A + (c - u'A')
                    : (c >= u'0' && c <= u'9') ? Qt::Key_0 + (c - u'0')
                    : c == u' '                ? Qt::Key_Space
                                               : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Press, w, static_cast<Qt::Key>(key), s, Qt::NoModifier);
    if (w) QTest::sendKeyEvent(QTest::Release, w, static_cast<Qt::Key>(key), s, Qt::NoModifier);
  }
}

void QtClickPopup(TPoint screenPos) {
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup || !popup->windowHandle()) return;
  const QPoint at = popup->mapFromGlobal(QPoint(screenPos.X, screenPos.Y));
  QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::KeyboardModifiers(), at);
}

void QtKeyToPopup(uint16_t key, TShiftState shift) {
  QWidget* popup = QApplication::activePopupWidget();
  if (!popup || !popup->windowHandle()) return;
  QTest::keyClick(popup->windowHandle(), static_cast<Qt::Key>(VirtualKeyToQtKey(key)), ToQt(shift));
}

}  // namespace vantrel
