// The service's state from the service manager over D-Bus, against a private bus with a fake
// manager (tests/tray/fake_systemd.py): each state the manager can give, a bus that is not there,
// a manager that never answers, and libsystemd missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/quLibraries.h"
#include "tray/UnitStates.h"
#include "tray/sdBus.h"
#include "tray_fixtures.h"

namespace vantrel {
namespace {

using testing_tray::NowMs;

constexpr const char16_t* kTrayUnit = u"VantrelService.service";

class TrayUnitStates : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_tray::TPrivateBus::Missing();
    if (!missing.empty()) GTEST_SKIP() << "SKIPPED: " << missing;
    std::string error;
    ASSERT_TRUE(FBus.Start(error)) << error;
  }

  testing_tray::TPrivateBus FBus;
};

TEST_F(TrayUnitStates, EachStateOfTheManagerGivesItsAnswer) {
  const struct {
    const char* State;
    TUnitServiceState Want;
  } cases[] = {
      {"loaded active running", usRunning},
      {"loaded activating start", usStarting},
      {"loaded deactivating stop-sigterm", usStopping},
      {"loaded inactive dead", usStopped},
      {"loaded failed failed", usStopped},
      {"not-found inactive dead", usNone},
  };
  for (const auto& c : cases) {
    FBus.SetState(c.State);
    EXPECT_EQ(GetUnitServiceState(kTrayUnit), c.Want) << c.State;
  }
  FBus.SetState("loaded activating start-pre");
  TUnitStateTexts texts;
  ASSERT_TRUE(TryReadUnitState(kTrayUnit, texts));
  EXPECT_EQ(texts.LoadState, u"loaded");
  EXPECT_EQ(texts.ActiveState, u"activating");
  EXPECT_EQ(texts.SubState, u"start-pre");
  // A unit the manager does not hold: an error reply.
  EXPECT_EQ(GetUnitServiceState(u"Other.service"), usNone);
}

TEST_F(TrayUnitStates, AManagerThatNeverAnswersGivesNoneAfterTheTimeOut) {
  FBus.SetState("hang");
  const uint64_t start = NowMs();
  EXPECT_EQ(GetUnitServiceState(kTrayUnit), usNone);
  const uint64_t took = NowMs() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 5000u);  // not sd-bus's own 25 s
  FBus.SetState("loaded active running");
  EXPECT_EQ(GetUnitServiceState(kTrayUnit), usRunning);  // the bus serves on
}

TEST_F(TrayUnitStates, WithoutTheLibraryTheStateIsNone) {
  FBus.SetState("loaded active running");
  TquLibrary::SetPathOverride(u"libsystemd", "/nonexistent/libsystemd.so.0");
  FreeSdBusLibrary();
  EXPECT_EQ(GetUnitServiceState(kTrayUnit), usNone);
  TquLibrary::SetPathOverride(u"libsystemd", "");
  FreeSdBusLibrary();
  EXPECT_EQ(GetUnitServiceState(kTrayUnit), usRunning);
}

TEST(TrayUnitStateBus, ABusThatIsNotThereGivesNoneAtOnce) {
  testing_tray::TTrayFolder folder;
  const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = before ? before : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder.Path() / "no-bus").string()).c_str(), 1);
  const uint64_t start = NowMs();
  EXPECT_EQ(GetUnitServiceState(kTrayUnit), usNone);
  EXPECT_LT(NowMs() - start, 1000u);
  if (before)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(TrayUnitStateBus, StatesBeyondTheManagersUsualOnes) {
  // A unit that reloads still serves; one whose file is gone while it runs still runs; a state
  // this side does not know is no answer.
  const struct {
    TUnitStateTexts Texts;
    TUnitServiceState Want;
  } cases[] = {
      {{u"loaded", u"reloading", u"reload"}, usRunning},
      {{u"not-found", u"active", u"running"}, usRunning},
      {{u"loaded", u"maintenance", u"cleaning"}, usNone},
      {{u"masked", u"inactive", u"dead"}, usStopped},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnitServiceState(c.Texts), c.Want) << StringToUtf8(c.Texts.ActiveState);
}

}  // namespace
}  // namespace vantrel
