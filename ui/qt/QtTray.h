// The tray icon on Qt (QSystemTrayIcon): on X11 an icon window embedded by the desktop's tray
// host (ui/qt only).
#pragma once

#include <memory>

#include "ui/TrayIcon.h"

namespace vantrel {

std::unique_ptr<TTrayIconPeer> CreateQtTrayIconPeer(TTrayIcon& icon);

}  // namespace vantrel
