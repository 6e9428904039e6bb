/*
 * Defines one null-initialised function pointer per listed entry point and binds each by its own
 * name when the loader links. ZkfpLibrary returns the process-wide loader, created on first use.
 */
#include "attendance/reader/zkfpLibrary.h"

#include "platform/ProcessObject.h"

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
  // Set before binding, so a missing entry point makes the load raise.
  RaiseError = true;
#define VANTREL_ZKFP_BIND(name, type) GetAddress(name, u## #name, false);
  VANTREL_ZKFP_ENTRY_POINTS(VANTREL_ZKFP_BIND)
#undef VANTREL_ZKFP_BIND
}

namespace {
constinit TProcessObject<TzkfpLibrary> gLoader(rsLibraries, [] { return New<TzkfpLibrary>(); });
}  // namespace

TzkfpLibrary* ZkfpLibrary() { return gLoader.Get(); }

}  // namespace vantrel
