// Shared pieces of the UI suites: making components, a message log, a shown form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/testing/Input.h"

namespace vantrel::uitest {

// One line per message: "A WM_KEYDOWN VK_SHIFT [Shift]".
using TLog = std::vector<std::string>;

inline std::string ShiftText(TShiftState s) {
  std::string t;
  auto add = [&](const char* n) { t += t.empty() ? n : std::string("+") + n; };
  if (s.Contains(ssShift)) add("Shift");
  if (s.Contains(ssCtrl)) add("Ctrl");
  if (s.Contains(ssAlt)) add("Alt");
  return "[" + t + "]";
}

inline std::string Hex4(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "U+";
  for (int shift = 12; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

// A form of 400x300 at (100, 100), shown and active.
template <class TForm = TCustomForm>
auto ShownForm(const char* name = "Form1") {
  auto form = New<TForm>();
  form->SetName(Utf8ToString(name));
  form->SetBounds(100, 100, 400, 300);
  form->Show();
  form->Activate();
  ProcessPending();
  return form;
}

}  // namespace vantrel::uitest
