// What the tray's window suites share: the pop-ups the application owns now.
#pragma once

#include <vector>

#include "tray/forms/zelNotificationForm.h"
#include "ui/Forms.h"

namespace vantrel::testing_tray {

// The open pop-ups, oldest first.
inline std::vector<TzelNotificationForm*> OpenPopups() {
  std::vector<TzelNotificationForm*> popups;
  TComponent& owner = Application().Owner();
  for (TListIndex i = 0; i < owner.ComponentCount(); ++i)
    if (auto* popup = dynamic_cast<TzelNotificationForm*>(owner.Components(i))) popups.push_back(popup);
  return popups;
}

// Frees what an earlier test left open.
inline void ClosePopups() { Application().FreeComponents(); }

}  // namespace vantrel::testing_tray
