// Components the application owns: freed (newest first) by FreeComponents, which the toolkit's
// stop runs, windows and all; a shown pop-up among them (meant for the ASan+UBSan tree too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/Controls.h"
#include "ui/Forms.h"
#include "ui/testing/Input.h"

using namespace vantrel;

namespace {

class TOwnedPopup : public TCustomForm {
 public:
  explicit TOwnedPopup(std::vector<std::string>* freed) : FFreed(freed) {}
  void BeforeDestruction() noexcept override {
    FFreed->push_back(StringToUtf8(Name()));
    TCustomForm::BeforeDestruction();
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomForm::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle |= WS_EX_TOOLWINDOW;
  }

 private:
  std::vector<std::string>* FFreed;
};

TEST(ApplicationOwned, FreedNewestFirstWithTheirWindows) {
  std::vector<std::string> freed;
  auto* first = NewComponent<TOwnedPopup>(Application().Owner(), &freed);
  first->SetName(u"First");
  auto* popup = NewComponent<TOwnedPopup>(Application().Owner(), &freed);
  popup->SetName(u"Popup");
  popup->SetBounds(10, 10, 120, 80);
  popup->Show();
  ProcessPending();
  ASSERT_TRUE(popup->HandleAllocated());
  TWeakRef<TOwnedPopup> weak(popup);
  Application().FreeComponents();
  ProcessPending();
  EXPECT_EQ(weak.Get(), nullptr);
  EXPECT_EQ(freed, (std::vector<std::string>{"Popup", "First"}));
  EXPECT_EQ(Application().Owner().ComponentCount(), 0);
  Application().FreeComponents();  // nothing left: nothing happens
}

}  // namespace
