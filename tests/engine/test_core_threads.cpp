// The core made on one thread while another joins and leaves the language manager's notify list:
// the list is shared, so both go through the language lock (the ThreadSanitizer tree runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/zelEngines.h"
#include "engine/zelEngines_core.h"
#include "framework/zelLangs.h"

namespace vantrel::testing {
namespace {

class TQuietReader : public ILanguageRead {
 public:
  void LanguageChanged(const TzelLanguageInfo&) override {}
};

TEST(CoreThreads, MakingTheCoreRacesNoOtherNotifyListUser) {
  TLangManager* manager = GetLangManager();
  ASSERT_NE(manager, nullptr);
  TQuietReader reader;
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      manager->AddNotify(&reader);
      manager->RemoveNotify(&reader);
    }
  });
  go.store(true);
  TzelCore* core = Core();  // the first call makes the core, which joins the list
  other.join();
  ASSERT_NE(core, nullptr);
  const std::vector<ILanguageRead*> list = manager->NotifyObjects();
  EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<ILanguageRead*>(core)), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), static_cast<ILanguageRead*>(&reader)), 0);
}

}  // namespace
}  // namespace vantrel::testing
