// Grants asked by several threads at once: a look-up writes nothing in the list (run under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/zelMidware.h"
#include "platform/Strings.h"

namespace vantrel {
namespace {

TEST(GrantsThreads, ThreadsAskOneListAtTheSameTime) {
  Owned<TBaseGrants> grants = New<TBaseGrants>();
  grants->SetSecurity(u"Print", gsAllow);
  // This makes 51 entries: Print plus Seed0.Print through Seed49.Print.
  for (int32_t i = 0; i < 50; ++i) grants->SetSecurity(u"Seed" + IntToStr(i) + u".Print", gsAllow);
  SetUserGrants(grants.get());
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 2000; ++i) {
        // n runs from 0 to 59, so n below 50 has a grant and 50 to 59 has none. Names are asked in
        // other cases ("SEED", "print", "PRINT", "pRINT"), so look-ups must ignore case.
        const int32_t n = (i + t) % 60;
        const bool expected = n < 50;
        if (UserGrants()->IsAllow(u"SEED" + IntToStr(n), t % 2 == 0 ? u"print" : u"PRINT") != expected)
          ++wrong;
        if (!UserGrants()->IsAllow(u"pRINT")) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // The shared pointer is cleared before grants is destroyed at the end of the scope.
  SetUserGrants(nullptr);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vantrel
