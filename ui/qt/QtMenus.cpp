// Pop-up menus: a QMenu built from a menu item tree for each showing.
#include "ui/qt/QtMenus.h"

#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <map>
#include <utility>
#include <vector>

#include "ui/qt/QtPeers.h"

namespace vantrel {

namespace {

using TCommands = std::map<QAction*, uint32_t>;

// Builds the entry's text from the caption and, when the item has a shortcut whose text is not
// empty, a tab and that text; Qt shows the part after the tab as the shortcut column.
QString MenuText(const TMenuItem& item) {
  String text = item.Caption();
  if (item.GetShortCut() != scNone) {
    const String shortcut = ShortCutToText(item.GetShortCut());
    if (!shortcut.empty()) text += u"\t" + shortcut;
  }
  return QString::fromStdU16String(text);
}

// Adds the visible children of `parent` to `menu`, recursing into items that have children and
// sharing one `commands` map across all levels. Radio groups are kept per call, so one GroupIndex
// makes one exclusive group within a level but never links items in different sub-menus. The
// groups are children of `menu` and are freed with it.
void Build(QMenu& menu, TMenuItem& parent, TCommands& commands) {
  std::map<uint8_t, QActionGroup*> groups;
  for (int32_t i = 0; i < parent.Count(); ++i) {
    TMenuItem& item = *parent.Items(i);
    if (!item.Visible()) continue;
    if (item.IsLine()) {
      menu.addSeparator();
      continue;
    }
    if (item.Count() > 0) {
      QMenu* sub = menu.addMenu(MenuText(item));
      sub->setEnabled(item.Enabled());
      sub->setLayoutDirection(menu.layoutDirection());
      Build(*sub, item, commands);
      continue;
    }
    QAction* action = menu.addAction(MenuText(item));
    action->setEnabled(item.Enabled());
    if (item.RadioItem()) {
      // The map slot starts null, so the first radio item of a group index creates the group and
      // later ones join it.
      QActionGroup*& group = groups[item.GroupIndex()];
      if (!group) {
        group = new QActionGroup(&menu);
        group->setExclusive(true);
      }
      action->setCheckable(true);
      group->addAction(action);
      action->setChecked(item.Checked());
    } else if (item.Checked() || item.AutoCheck()) {
      action->setCheckable(true);
      action->setChecked(item.Checked());
    }
    // After exec the chosen action is turned back into an item through this command number.
    commands[action] = item.Command();
  }
}

// The menus TrackPopupMenu shows now, innermost last, with their roots.
std::vector<std::pair<TMenuItem*, QPointer<QMenu>>>& Tracked() {
  static auto* tracked = new std::vector<std::pair<TMenuItem*, QPointer<QMenu>>>();  // leaked on purpose
  return *tracked;
}

// Qt's active pop-up is the one opened last, so with a sub-menu open this is the sub-menu; null
// when no pop-up is open or it is not a QMenu.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Only visible actions, separators included, so the indices used by the render, the line list and
// the rectangle lookup count entries as shown.
std::vector<QAction*> Entries(QMenu* menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu->actions())
    if (a->isVisible()) out.push_back(a);
  return out;
}

}  // namespace

// Shows the menu modally and answers the chosen item, or null when nothing was chosen, the menu
// was cancelled or it had no entries. With `align` 1 the menu's right edge sits at the point, with
// 2 it is centred: width 120 at x 500 gives a left edge of 500 - 120 = 380 or 500 - 60 = 440.
TMenuItem* QtTrackPopupMenu(TMenuItem& root, TPoint screenPos, int32_t align, bool rightToLeft) {
  QMenu menu;
  menu.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  TCommands commands;
  Build(menu, root, commands);
  if (menu.actions().isEmpty()) return nullptr;
  QPoint at(screenPos.X, screenPos.Y);
  const int width = menu.sizeHint().width();
  if (align == 1) at.rx() -= width;
  if (align == 2) at.rx() -= width / 2;
  // Registered before exec so that QtCancelPopupMenu, running inside exec's event loop, can find
  // and close it.
  Tracked().emplace_back(&root, &menu);
  QAction* chosen = menu.exec(at);
  bool cancelled = true;  // CancelPopupMenu took the entry out
  auto& tracked = Tracked();
  for (auto it = tracked.begin(); it != tracked.end(); ++it)
    if (it->second == &menu) {
      tracked.erase(it);
      cancelled = false;
      break;
    }
  // A cancelled menu answers null even when an action was triggered as it closed.
  if (!chosen || cancelled) return nullptr;
  auto it = commands.find(chosen);
  // An action missing from the map, or a command FindCommand does not know, gives null.
  return it == commands.end() ? nullptr : TMenuItem::FindCommand(it->second);
}

// Draws the menu offscreen into `out`: polishing and adjusting the size first make sizeHint
// reflect the style. An `active` index outside the visible entries is ignored. The QImage wraps
// the bitmap's own pixels, 4 bytes per pixel with rows of width * 4 bytes, so render writes
// straight into `out`; the white fill gives the parts the style leaves unpainted a known colour.
bool RenderPopupMenu(TMenuItem& root, bool rightToLeft, int32_t active, TBitmap& out) {
  QMenu menu;
  menu.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  TCommands commands;
  Build(menu, root, commands);
  const std::vector<QAction*> entries = Entries(&menu);
  if (entries.empty()) return false;
  menu.ensurePolished();
  menu.adjustSize();
  if (active >= 0 && active < static_cast<int32_t>(entries.size()))
    menu.setActiveAction(entries[static_cast<size_t>(active)]);
  const QSize size = menu.sizeHint();
  out.SetSize(size.width(), size.height());
  QImage image(reinterpret_cast<uchar*>(out.Bits()), size.width(), size.height(), size.width() * 4,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  menu.resize(size);
  menu.render(&image);
  return true;
}

std::vector<String> QtOpenMenuLines() {
  std::vector<String> lines;
  QMenu* menu = OpenMenu();
  if (!menu) return lines;
  for (QAction* a : Entries(menu)) {
    if (a->isSeparator()) {
      lines.push_back(u"-");
      continue;
    }
    String line = a->text().toStdU16String();
    // Build puts only radio items into exclusive groups, so an exclusive group marks a radio
    // entry.
    const bool radio = a->actionGroup() && a->actionGroup()->isExclusive();
    if (a->isCheckable() && a->isChecked()) line += radio ? u" [o]" : u" [x]";
    if (!a->isEnabled()) line += u" [disabled]";
    if (a->menu()) line += u" >";
    lines.push_back(line);
  }
  return lines;
}

TRect QtOpenMenuItemRect(int32_t index) {
  QMenu* menu = OpenMenu();
  if (!menu) return {};
  const std::vector<QAction*> entries = Entries(menu);
  if (index < 0 || index >= static_cast<int32_t>(entries.size())) return {};
  // actionGeometry is in the menu's coordinates; mapping its top-left to global gives screen
  // coordinates.
  const QRect r = menu->actionGeometry(entries[static_cast<size_t>(index)]);
  const QPoint p = menu->mapToGlobal(r.topLeft());
  return Bounds(p.x(), p.y(), r.width(), r.height());
}

// Removing the entry before closing tells the QtTrackPopupMenu call that is waiting in exec that
// the menu was cancelled. Only the first entry for `root` is handled, and nothing happens when
// `root` is not tracked.
void QtCancelPopupMenu(TMenuItem& root) {
  auto& tracked = Tracked();
  for (auto it = tracked.begin(); it != tracked.end(); ++it)
    if (it->first == &root) {
      QPointer<QMenu> menu = it->second;
      tracked.erase(it);
      // Pop-ups above it (its sub-menus) close first.
      for (int i = 0; i < 32 && menu && menu->isVisible(); ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) break;
        popup->close();
      }
      if (menu) menu->close();
      return;
    }
}

void QtCloseOpenMenus() {
  // Each close makes the next pop-up underneath active, so the loop unwinds a stack of sub-menus;
  // 32 passes bound it.
  for (int i = 0; i < 32; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return;
    popup->close();
  }
}

}  // namespace vantrel
