// ui_key_probe: a form with an edit on the X server of $DISPLAY (for tests/ui/xvfb_keys.sh). It
// prints one line per key the edit sees ("KeyDown VK_A [Ctrl]", "KeyPress U+0634") and, when
// Escape is pressed (or after 20 seconds), the edit's text and the clipboard's as UTF-16 units:
// "text U+0634 U+0621", "clipboard ...". Exit code 0 when Escape ended it, 1 on the time limit.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ui/Clipboard.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/qt/QtApplication.h"
#include "ui/testing/Input.h"
#include "ui/testing/TestEnvironment.h"

using namespace vantrel;

namespace {

std::string Units(const String& s) {
  std::string out;
  char unit[8];
  for (Char c : s) {
    std::snprintf(unit, sizeof unit, " U+%04X", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

std::string Shift(TShiftState s) {
  std::string t;
  auto add = [&](const char* n) { t += t.empty() ? n : std::string("+") + n; };
  if (s.Contains(ssShift)) add("Shift");
  if (s.Contains(ssCtrl)) add("Ctrl");
  if (s.Contains(ssAlt)) add("Alt");
  return "[" + t + "]";
}

}  // namespace

int main(int, char** argv) {
  TTestEnvironment environment("xcb");
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  StartQt(qtArgc, qtArgv);
  bool done = false;
  {
    Owned<TCustomForm> form = New<TCustomForm>();
    form->SetCaption(u"key probe");
    form->SetBounds(50, 50, 300, 100);
    auto* edit = NewComponent<TEdit>(*form);
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 250, 23);
    edit->OnKeyDown = [&](TObject*, uint16_t& key, TShiftState shift) {
      std::printf("KeyDown %s %s\n", StringToUtf8(VirtualKeyName(key)).c_str(), Shift(shift).c_str());
      if (key == VK_ESCAPE) done = true;
    };
    edit->OnKeyPress = [](TObject*, Char& c) { std::printf("KeyPress%s\n", Units(String(1, c)).c_str()); };
    form->Show();
    form->Activate();
    edit->SetFocus();
    std::printf("ready\n");
    std::fflush(stdout);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < limit) {
      ProcessPending();
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("text%s\n", Units(edit->Text()).c_str());
    std::printf("clipboard%s\n", Units(Clipboard().AsText()).c_str());
  }
  StopQt();
  return done ? 0 : 1;
}
