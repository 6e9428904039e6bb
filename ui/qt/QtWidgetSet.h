// The Qt 6 Widgets toolkit behind the window layer (ui/qt only).
//
// One QWidget per window control: a child widget for a child window, a top-level widget for a
// form or a pop-up. The widget paints through the control (frame, background, client area and
// windowless children on one QPainter canvas) and hands mouse and key events to DeliverMouse and
// DeliverKey. The widget holds a back pointer to its control that Detach clears; widgets are
// deleted through the event loop (deleteLater), so a control may be freed from its own handler.
#pragma once

#include <QKeyEvent>
#include <QRegion>
#include <QWidget>
#include <string>

#include "ui/Controls.h"
#include "ui/WidgetSet.h"

namespace vantrel {

// The widget of a window control (nullptr when it has none).
QWidget* PeerWidget(TWinControl& control);
// The characters a key event types, as the Windows keyboard gives them: Ctrl with a letter
// (and no Alt) types the control character (Ctrl+C is U+0003), whatever text Qt attached.
std::u16string QtKeyText(const QKeyEvent& e);
// The virtual key of a Qt key (0 when it has none) and back.
uint16_t QtKeyToVirtualKey(int qtKey);
int VirtualKeyToQtKey(uint16_t key);
// The virtual key of a key event (QtKeys.cpp): a letter or digit key by its place on the keyboard
// whatever the layout types there (Ctrl+A is VK_A on an Arabic layout too), the numeric pad's
// keys as VK_NUMPAD0-9, VK_ADD, VK_SUBTRACT, VK_MULTIPLY, VK_DIVIDE and VK_DECIMAL, any other
// key by QtKeyToVirtualKey.
uint16_t QtKeyEventToVirtualKey(const QKeyEvent& e);
// Shift, Ctrl and Alt in the key table set as an input event says they are held (a modifier let
// go outside our windows would otherwise stay down); `eventKey`, the event's own key, is left to
// the delivery. Installing the toolkit also clears the table whenever the application stops
// being the active one.
void QtRefreshModifierKeys(Qt::KeyboardModifiers held, uint16_t eventKey);
void QtWatchApplicationState();
// A Qt region as the layer's.
TRegion QtRegionToRegion(const QRegion& region);

// Installs the Qt toolkit as the window layer's (StartQt does this).
void InstallQtWidgetSet();
void RemoveQtWidgetSet();

}  // namespace vantrel
