// Waiting for the process-wide task pool (base/tavPools.h) in tests.
#pragma once

#include <cstdint>

namespace vantrel::test_support {

// How long the helpers wait for what should take milliseconds: only to fail instead of hanging.
inline constexpr uint32_t kWaitMs = 20000;

// Waits until every task queued before the call has run (so every file-log entry queued before it
// is written). Records a test failure and answers false when the pool did not get there within
// `timeoutMs`.
bool DrainPool(uint32_t timeoutMs = kWaitMs);

}  // namespace vantrel::test_support
