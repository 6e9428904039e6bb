#include "platform/Runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace vantrel {

namespace {

struct FinalizerEntry {
  TRuntimeStage stage;
  std::function<void()> finalizer;
};

struct ExitRegistry {
  std::mutex lock;
  std::vector<FinalizerEntry> entries;
  std::atomic<bool> finalized{false};
};

// Static destruction is the last chance: run what is left.
struct FinalizeAtExit {
  ~FinalizeAtExit() { FinalizeRuntime(); }
};

ExitRegistry& TheExitRegistry() {
  // Never destroyed: getters and finalisers reached from later static destructors still find it.
  static ExitRegistry* registry = new ExitRegistry();
  static FinalizeAtExit atExit;
  return *registry;
}

}  // namespace

void AddFinalizer(TRuntimeStage stage, std::function<void()> finalizer) {
  ExitRegistry& r = TheExitRegistry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.finalized) {
      r.entries.push_back({stage, std::move(finalizer)});
      return;
    }
  }
  finalizer();
}

void FinalizeRuntime() {
  ExitRegistry& r = TheExitRegistry();
  std::vector<FinalizerEntry> entries;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.finalized.exchange(true)) return;
    entries.swap(r.entries);
  }
  // Lower stage first; within a stage the newest registration first.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const FinalizerEntry& a, const FinalizerEntry& b) { return a.stage < b.stage; });
  // Shutdown goes on past a failing finaliser: the later stages (logs above all) still run, and a
  // raise must not leave the destructors that call this.
  for (auto& e : entries) {
    try {
      e.finalizer();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Exception in a finalizer: %s\n", error.what());
    } catch (...) {
      std::fputs("Exception in a finalizer\n", stderr);
    }
  }
}

bool RuntimeFinalized() { return TheExitRegistry().finalized; }

}  // namespace vantrel
