// Shutdown order of the process-wide objects.
//
// A process-wide object is created on first use by a thread-safe getter, which registers a
// finaliser for it. `main` creates one TRuntime first; when it goes out of scope the finalisers run
// stage by stage (lower stage first), and within a stage in reverse registration order:
//   rsTaskPool    the background task pool is drained (pending log entries are written) and joined
//   rsServices    servers, registries, database managers
//   rsLogs        the log dispatcher and file logs
//   rsLibraries   run-time library loaders
// Programs and test executables without a TRuntime get the same order at static destruction.
#pragma once

#include <functional>

namespace vantrel {

enum TRuntimeStage { rsTaskPool = 0, rsServices = 1, rsLogs = 2, rsLibraries = 3 };

// Registers `finalizer` to run at shutdown. When shutdown has already happened it runs at once.
void AddFinalizer(TRuntimeStage stage, std::function<void()> finalizer);
// Runs every finaliser once, in the documented order. Safe to call more than once. A finaliser
// that raises does not stop the others: its message goes to standard error.
void FinalizeRuntime();
// True once FinalizeRuntime has started: getters answer nothing from then on.
bool RuntimeFinalized();

class TRuntime {
 public:
  TRuntime() = default;
  TRuntime(const TRuntime&) = delete;
  TRuntime& operator=(const TRuntime&) = delete;
  ~TRuntime() { FinalizeRuntime(); }
};

}  // namespace vantrel
