#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/ProcessObject.h"

using namespace vantrel;

namespace process_object_test {

// Writes its name to standard error when freed; asks its holder from its own teardown.
class TStaged : public TObject {
 public:
  explicit TStaged(const char* name, TProcessObject<TStaged>* holder = nullptr)
      : FName(name), FHolder(holder) {}
  void BeforeDestruction() noexcept override {
    std::fprintf(stderr, "%s%s\n", FName,
                 FHolder != nullptr && FHolder->Get() != nullptr ? " sees itself" : "");
    TObject::BeforeDestruction();
  }

 private:
  const char* FName;
  TProcessObject<TStaged>* FHolder;
};

std::atomic<int> gMade{0};
constinit TProcessObject<TStaged> gRaced(rsServices, [] {
  ++gMade;
  std::this_thread::yield();  // widen the window for a second maker
  return New<TStaged>("raced");
});

std::atomic<int> gAttempts{0};
constinit TProcessObject<TStaged> gFlaky(rsServices, []() -> Owned<TStaged> {
  if (++gAttempts == 1) throw Exception(u"not yet");
  return New<TStaged>("flaky");
});

TStaged* AskSelf();
constinit TProcessObject<TStaged> gSelfish(rsServices, []() -> Owned<TStaged> {
  AskSelf();
  return New<TStaged>("selfish");
});
TStaged* AskSelf() { return gSelfish.Get(); }

constinit TProcessObject<TStaged> gRenewed(rsServices, [] { return New<TStaged>("renewed"); });

static_assert(std::is_trivially_destructible_v<TProcessObject<TStaged>>,
              "a holder must need no exit-time destructor");

}  // namespace process_object_test

using namespace process_object_test;

TEST(ProcessObjectTest, ConcurrentFirstUseMakesOneObject) {
  std::atomic<bool> go{false};
  std::vector<TStaged*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = gRaced.Get();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(gMade.load(), 1);
  ASSERT_NE(seen[0], nullptr);
  for (TStaged* s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_EQ(gRaced.Peek(), seen[0]);
}

TEST(ProcessObjectTest, MakerFailuresAndReentrance) {
  // A raising maker makes nothing; the next ask tries again.
  EXPECT_THROW(gFlaky.Get(), Exception);
  EXPECT_EQ(gFlaky.Peek(), nullptr);
  EXPECT_NE(gFlaky.Get(), nullptr);
  EXPECT_EQ(gAttempts.load(), 2);
  // A maker that asks for its own object raises instead of waiting for itself, and the holder
  // stays usable.
  try {
    gSelfish.Get();
    FAIL() << "no raise";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), msg::SProcessObjectReentered);
  }
  EXPECT_EQ(gSelfish.Peek(), nullptr);
  EXPECT_FALSE(gSelfish.Finalized());
}

TEST(ProcessObjectTest, FreeLeavesTheHolderOpen) {
  TStaged* first = gRenewed.Get();
  ASSERT_NE(first, nullptr);
  gRenewed.Free();
  EXPECT_EQ(gRenewed.Peek(), nullptr);
  EXPECT_NE(gRenewed.Get(), nullptr);
  EXPECT_FALSE(gRenewed.Finalized());
}

// Shutdown is once per process: the stage cases run in a child process each.
TEST(ProcessObjectDeathTest, FinalisedInStageOrderThenNil) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static constinit TProcessObject<TStaged> libraries(rsLibraries,
                                                           [] { return New<TStaged>("libraries"); });
        static constinit TProcessObject<TStaged> logs(rsLogs, [] { return New<TStaged>("logs"); });
        static constinit TProcessObject<TStaged> services(rsServices,
                                                          [] { return New<TStaged>("services"); });
        static constinit TProcessObject<TStaged> pool(rsTaskPool, [] { return New<TStaged>("pool"); });
        static constinit TProcessObject<TStaged> late(rsServices, [] {
          std::fputs("late made\n", stderr);
          return New<TStaged>("late");
        });
        // First use in the opposite order of the stages.
        for (auto* holder : {&libraries, &logs, &services, &pool}) (void)holder->Get();
        FinalizeRuntime();
        const bool nil = libraries.Get() == nullptr && logs.Get() == nullptr && services.Get() == nullptr &&
                         pool.Get() == nullptr && late.Get() == nullptr;
        std::fputs(nil ? "nil\n" : "alive\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^pool\nservices\nlogs\nlibraries\nnil\n$");
}

// Objects an owner frees together, in its order, whatever their first use; each one's teardown
// finds its holder closed; an object made before the shutdown stays answered until its stage.
TEST(ProcessObjectDeathTest, OwnerOrderAndAnsweredUntilItsStage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static TProcessObject<TStaged>* second = nullptr;
        static TProcessObject<TStaged>* first = nullptr;
        static std::once_flag once;
        static constexpr auto enlist = [] {
          std::call_once(once, [] {
            AddFinalizer(rsServices, [] {
              first->Finalize();
              second->Finalize();
            });
          });
        };
        static constinit TProcessObject<TStaged> b(+enlist, [] { return New<TStaged>("second", second); });
        static constinit TProcessObject<TStaged> a(+enlist, [] { return New<TStaged>("first", first); });
        static constinit TProcessObject<TStaged> log(rsLogs, [] { return New<TStaged>("log"); });
        first = &a;
        second = &b;
        (void)b.Get();
        (void)a.Get();
        TStaged* kept = log.Get();
        AddFinalizer(rsTaskPool,
                     [kept] { std::fputs(log.Get() == kept ? "log answered\n" : "log lost\n", stderr); });
        FinalizeRuntime();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^log answered\nfirst\nsecond\nlog\n$");
}

// An installed object: none until installed, each one freed when replaced or removed, the last
// at its stage; after that an installed object is freed at once and the holder answers nil.
TEST(ProcessObjectDeathTest, InstalledObjectsReplacedRemovedAndFreedAtTheirStage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static constinit TProcessObject<TStaged> player(rsServices);
        std::fputs(player.Get() == nullptr ? "none\n" : "made\n", stderr);
        player.Install(New<TStaged>("first"));
        Owned<TStaged> second = New<TStaged>("second");
        TStaged* view = second.get();
        player.Install(std::move(second));
        std::fputs(player.Get() == view ? "second answered\n" : "second lost\n", stderr);
        player.Install(nullptr);
        std::fputs(player.Get() == nullptr ? "removed\n" : "kept\n", stderr);
        player.Install(New<TStaged>("third", &player));
        FinalizeRuntime();
        player.Install(New<TStaged>("late"));
        std::fputs(player.Get() == nullptr && player.Finalized() ? "nil\n" : "alive\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^none\nfirst\nsecond answered\nsecond\nremoved\nthird\nlate\nnil\n$");
}
