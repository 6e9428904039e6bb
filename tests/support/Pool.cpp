/*
 * Blocks on the process-wide pool's WaitForPool, turning a timeout into a GoogleTest failure while
 * still returning the result.
 */
#include "tests/support/Pool.h"

#include <gtest/gtest.h>

#include "base/tavPools.h"

namespace vantrel::test_support {

bool DrainPool(uint32_t timeoutMs) {
  const bool drained = PoolServices()->WaitForPool(timeoutMs);
  EXPECT_TRUE(drained) << "the task pool did not finish its queued tasks within " << timeoutMs << " ms";
  return drained;
}

}  // namespace vantrel::test_support
