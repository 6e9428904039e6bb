// The context-menu request: a right button's release, the menu key and Shift+F10 reach
// DoContextPopup; unhandled, it goes on to the parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/Keys.h"
#include "ui/testing/Input.h"
#include "ui_helpers.h"

using namespace vantrel;

namespace {

TEST(ContextMenu, RightClickAndKeysReachDoContextPopup) {
  auto form = uitest::ShownForm();
  TCustomControl* inner = form->Add(New<TCustomControl>());
  inner->SetBounds(20, 30, 100, 50);
  inner->SetTabStop(true);
  std::vector<std::string> log;
  bool handleInner = true;
  inner->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
    log.push_back("inner " + std::to_string(p.X) + "," + std::to_string(p.Y));
    handled = handleInner;
  };
  form->OnContextPopup = [&](TObject*, TPoint p, bool& handled) {
    log.push_back("form " + std::to_string(p.X) + "," + std::to_string(p.Y));
    handled = true;
  };
  ClickClient(*inner, 5, 7, mbRight);
  ClickClient(*inner, 5, 7, mbLeft);  // no request
  handleInner = false;
  ClickClient(*inner, 6, 8, mbRight);  // unhandled: on to the form, in its coordinates
  inner->SetFocus();
  ProcessPending();
  PressKey(*form, VK_APPS);
  PressKey(*form, static_cast<uint16_t>(VK_F1 + 9), {ssShift});
  PressKey(*form, static_cast<uint16_t>(VK_F1 + 9));  // F10 alone: nothing
  EXPECT_EQ(log, (std::vector<std::string>{"inner 5,7", "inner 6,8", "form 26,38", "inner -1,-1",
                                           "form -1,-1", "inner -1,-1", "form -1,-1"}));
}

}  // namespace
