/*
 * Reports a failed VANTREL_ASSERT on standard error and flushes it so the line is out before abort
 * ends the process.
 */
#include "platform/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace vantrel::detail {

void AssertionFailed(const char* condition, const char* file, int line, const char* function) noexcept {
  std::fprintf(stderr, "Assertion failed: %s (%s:%d, %s)\n", condition, file, line, function);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vantrel::detail
