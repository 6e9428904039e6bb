// The tray icon on a desktop without a notification area (the offscreen platform): it says so,
// keeps what it was given and the program goes on. The icon in a real tray host is checked on
// X by the xvfb test (tests/ui/xvfb_tray.sh).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/TrayIcon.h"
#include "ui/testing/Input.h"

namespace vantrel {
namespace {

class TMenuLog : public TPopupMenu {
 public:
  TMenuItem* Popup(int32_t x, int32_t y) override {
    Shown.push_back(std::to_string(x) + "," + std::to_string(y));
    return nullptr;
  }
  std::vector<std::string> Shown;
};

TEST(TrayIcon, WithoutANotificationAreaItSaysSoAndTheProgramGoesOn) {
  EXPECT_FALSE(TrayIconAvailable());
  Scoped<TMenuLog> menu;
  {
    auto icon = New<TTrayIcon>();
    TBitmap image(16, 16);
    for (int32_t i = 0; i < 16 * 16; ++i) image.Bits()[i] = 0xFF20B060;
    icon->SetIcon(image);
    icon->SetHint(u"Vantrel");
    icon->SetPopupMenu(&menu);
    EXPECT_FALSE(icon->Available());
    EXPECT_FALSE(icon->Show());
    EXPECT_TRUE(icon->Visible());  // it would show in a notification area that comes later
    ProcessPending();
    EXPECT_EQ(icon->Hint(), u"Vantrel");
    EXPECT_EQ(icon->Icon().Width(), 16);
    EXPECT_EQ(icon->Icon().Pixel(3, 3), RGB(0x20, 0xB0, 0x60));
    icon->ContextPopup({1000, 750});
    icon->Hide();
    EXPECT_FALSE(icon->Visible());
    icon->Show();
  }  // freed while asked to show
  ProcessPending();
  EXPECT_EQ(menu.Shown, std::vector<std::string>{"1000,750"});
}

}  // namespace
}  // namespace vantrel
