#include <gtest/gtest.h>

#include "platform/Assert.h"
#include "platform/Sanitizers.h"

namespace vantrel {
namespace {

// The sanitizer trees build with -DNDEBUG; cmake turns the checks on there all the same.
TEST(Assert, CheckedInTheSanitizerAndDebugTrees) {
#if defined(VANTREL_ASAN) || defined(VANTREL_TSAN) || !defined(NDEBUG)
  EXPECT_TRUE(kAssertsChecked);
#else
  EXPECT_FALSE(kAssertsChecked) << "a release tree checks assertions";
#endif
}

// Checked: the condition runs once. Unchecked: it does not run at all.
TEST(Assert, ConditionRunsOnlyWhereChecked) {
  int runs = 0;
  VANTREL_ASSERT(++runs == 1);
  EXPECT_EQ(runs, kAssertsChecked ? 1 : 0);
}

TEST(AssertDeathTest, AFailedCheckNamesTheConditionAndAborts) {
  if (!kAssertsChecked) GTEST_SKIP() << "assertions are not checked in this tree";
  const int size = 3;
  EXPECT_DEATH(VANTREL_ASSERT(size <= 2), "Assertion failed: size <= 2 \\(.*test_assert\\.cpp:[0-9]+, ");
}

}  // namespace
}  // namespace vantrel
