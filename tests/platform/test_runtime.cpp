/*
 * Checks that finalizers run at shutdown with later stages first and, within one stage, the last
 * added first. A finalizer that throws is reported and does not stop the rest, and one added after
 * shutdown runs at once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Exceptions.h"
#include "platform/Runtime.h"

using namespace vantrel;

// Finalising is once per process: these run in a child process.
TEST(RuntimeDeathTest, FinalizersRunByStageAndAFailingOneStopsNothing) {
  // The threadsafe style re-runs the test binary for the child instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through _Exit so that no static destructors or exit handlers add output to
  // the expected text.
  EXPECT_EXIT(
      {
        AddFinalizer(rsLibraries, [] { std::fputs("libraries\n", stderr); });
        AddFinalizer(rsLogs, [] { std::fputs("logs\n", stderr); });
        AddFinalizer(rsTaskPool, [] { throw Exception(u"pool failed"); });
        AddFinalizer(rsTaskPool, [] { std::fputs("pool\n", stderr); });
        FinalizeRuntime();
        AddFinalizer(rsServices, [] { std::fputs("late\n", stderr); });  // runs at once
        std::fputs(RuntimeFinalized() ? "done\n" : "open\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^pool\nException in a finalizer: pool failed\nlogs\nlibraries\nlate\ndone\n$");
}
