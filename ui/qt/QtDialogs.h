// Common dialogs on Qt, seen from outside (no Qt header here).
#pragma once

namespace vantrel {

// Accepts or cancels the modal dialog shown now (tests that run the toolkit's dialogs); false
// when none is shown.
bool QtCloseActiveDialog(bool accept);

}  // namespace vantrel
