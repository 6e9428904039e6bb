#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Scope.h"

namespace vantrel {
namespace {

// How a scope ends, and whether the guard was dismissed before: the clean-up runs in every case but
// a dismissal, once, after the scope's own work.
struct ScopeExitCase {
  const char* name;
  bool raise;
  bool dismiss;
  std::vector<std::string> expected;
};

TEST(ScopeExit, RunsOnceWhenTheScopeEndsWhicheverWayUnlessDismissed) {
  const ScopeExitCase cases[] = {
      {"normal exit", false, false, {"work", "undo", "after"}},
      {"exception", true, false, {"work", "undo", "caught"}},
      {"dismissed, normal exit", false, true, {"work", "after"}},
      {"dismissed, exception", true, true, {"work", "caught"}},
  };
  for (const ScopeExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    try {
      auto undo = OnScopeExit([&log]() noexcept { log.push_back("undo"); });
      log.push_back("work");
      if (c.dismiss) undo.Dismiss();
      if (c.raise) throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
      log.push_back("caught");
    }
    if (!c.raise) log.push_back("after");
    EXPECT_EQ(log, c.expected);
  }
}

TEST(ScopeExit, GuardsRunInReverseOrderOfDeclaration) {
  std::string order;
  {
    auto first = OnScopeExit([&order]() noexcept { order += "1"; });
    auto second = OnScopeExit([&order]() noexcept { order += "2"; });
  }
  EXPECT_EQ(order, "21");
}

// The exception passes through unchanged: the guard neither swallows nor replaces it.
TEST(ScopeExit, TheExceptionPassesThrough) {
  int undone = 0;
  auto raise = [&undone] {
    auto undo = OnScopeExit([&undone]() noexcept { ++undone; });
    throw std::invalid_argument("the original");
  };
  try {
    raise();
    FAIL() << "nothing raised";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "the original");
  }
  EXPECT_EQ(undone, 1);
}

TEST(SaveAndRestore, PutsTheOldValueBackOnExitAndOnException) {
  std::string value = "old";
  {
    auto restore = SaveAndRestore(value, std::string("new"));
    EXPECT_EQ(value, "new");
    EXPECT_EQ(restore.Saved(), "old");
  }
  EXPECT_EQ(value, "old");

  int* pointer = nullptr;
  int target = 0;
  try {
    auto restore = SaveAndRestore(pointer, &target);
    EXPECT_EQ(pointer, &target);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(pointer, nullptr);
}

// Nested scopes restore level by level (what a re-entrant paint or a nested update sees).
TEST(SaveAndRestore, NestedScopesRestoreTheirOwnLevel) {
  int depth = 0;
  {
    auto outer = SaveAndRestore(depth, 1);
    {
      auto inner = SaveAndRestore(depth, 2);
      EXPECT_EQ(depth, 2);
    }
    EXPECT_EQ(depth, 1);
  }
  EXPECT_EQ(depth, 0);
}

}  // namespace
}  // namespace vantrel
