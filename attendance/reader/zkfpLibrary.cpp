#include "attendance/reader/zkfpLibrary.h"

#include <mutex>

#include "platform/Runtime.h"

namespace vantrel {

#define VANTREL_ZKFP_DEFINE(name, type) type name = nullptr;
VANTREL_ZKFP_ENTRY_POINTS(VANTREL_ZKFP_DEFINE)
#undef VANTREL_ZKFP_DEFINE

const std::vector<String>& ZkfpEntryPointNames() {
#define VANTREL_ZKFP_NAME(name, type) u## #name,
  static const auto& names =
      *new std::vector<String>{VANTREL_ZKFP_ENTRY_POINTS(VANTREL_ZKFP_NAME)};  // leaked on purpose
#undef VANTREL_ZKFP_NAME
  return names;
}

void TzkfpLibrary::Link() {
  RaiseError = true;
#define VANTREL_ZKFP_BIND(name, type) GetAddress(name, u## #name, false);
  VANTREL_ZKFP_ENTRY_POINTS(VANTREL_ZKFP_BIND)
#undef VANTREL_ZKFP_BIND
}

namespace {

using TLoaderHolder = Owned<TzkfpLibrary>;

std::mutex gLoaderLock;
TLoaderHolder* gLoader = nullptr;  // the holder lives for the process; the loader until shutdown

}  // namespace

TzkfpLibrary* ZkfpLibrary() {
  std::lock_guard<std::mutex> guard(gLoaderLock);
  if (gLoader) return gLoader->get();
  if (RuntimeFinalized()) return nullptr;
  gLoader = new TLoaderHolder(New<TzkfpLibrary>());
  AddFinalizer(rsLibraries, [] {
    TLoaderHolder loader;  // freed outside the lock
    {
      std::lock_guard<std::mutex> g(gLoaderLock);
      loader = std::move(*gLoader);
    }
  });
  return gLoader->get();
}

}  // namespace vantrel
