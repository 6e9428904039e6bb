// The fingerprint reader library, bound at run time.
//
// The reader vendor's library ("libzkfp.dll", on Linux "libzkfp.so" through the library name
// table) is loaded at the first reader initialisation. Every entry point listed below must exist:
// one that is missing makes the load fail with an exception that names it, and leaves nothing
// bound. The function variables are process-wide; they are empty while the library is not loaded.
//
// Prototypes of the calls the service makes (handles are opaque pointers; 0 results are success):
//   ZKFPM_Init()                                        -> 0 on success
//   ZKFPM_GetDeviceCount()                              -> number of readers
//   ZKFPM_OpenDevice(index)                             -> device handle, nullptr on failure
//   ZKFPM_DBInit()                                      -> match-cache handle, nullptr on failure
//   ZKFPM_GetParameters(device, code, value, &size)     -> 0; code 1 width, 2 height (32-bit)
//   ZKFPM_SetParameters(device, code, value, 4)         -> 101 white, 102 green, 103 red light,
//                                                          104 beeper; value 1 on, 0 off (LE)
//   ZKFPM_AcquireFingerprint(device, image, imageSize, template, &templateSize)
//                                                       -> 0 when a finger was captured
//   ZKFPM_MatchFinger(cache, t1, len1, t2, len2)        -> score; above 60 is a match
//   ZKFPM_CloseDevice(device), ZKFPM_CloseDBCache(cache) -> 0 on success
// The other entry points are bound (they must exist) but never called.
#pragma once

#include <cstdint>
#include <vector>

#include "base/quLibraries.h"

namespace vantrel {

using TZKHandle = void*;

using TZKFPM_Init = int32_t (*)();
using TZKFPM_GetDeviceCount = int32_t (*)();
using TZKFPM_OpenDevice = TZKHandle (*)(int32_t index);
using TZKFPM_CloseDevice = int32_t (*)(TZKHandle device);
using TZKFPM_DBInit = TZKHandle (*)();
using TZKFPM_CloseDBCache = int32_t (*)(TZKHandle cache);
using TZKFPM_GetParameters = int32_t (*)(TZKHandle device, int32_t code, uint8_t* value, uint32_t* size);
using TZKFPM_SetParameters = int32_t (*)(TZKHandle device, int32_t code, uint8_t* value, uint32_t size);
using TZKFPM_AcquireFingerprint = int32_t (*)(TZKHandle device, uint8_t* image, uint32_t imageSize,
                                              uint8_t* templ, uint32_t* templSize);
using TZKFPM_MatchFinger = int32_t (*)(TZKHandle cache, uint8_t* first, uint32_t firstLength, uint8_t* second,
                                       uint32_t secondLength);
// An entry point that is bound but never called.
using TZKFPM_Unused = void (*)();

// Every entry point, in binding order: X(name, function type).
#define VANTREL_ZKFP_ENTRY_POINTS(X)                     \
  X(ZKFPM_Init, TZKFPM_Init)                             \
  X(ZKFPM_Terminate, TZKFPM_Unused)                      \
  X(ZKFPM_GetDeviceCount, TZKFPM_GetDeviceCount)         \
  X(ZKFPM_OpenDevice, TZKFPM_OpenDevice)                 \
  X(ZKFPM_CloseDevice, TZKFPM_CloseDevice)               \
  X(ZKFPM_SetParameters, TZKFPM_SetParameters)           \
  X(ZKFPM_GetParameters, TZKFPM_GetParameters)           \
  X(ZKFPM_AcquireFingerprint, TZKFPM_AcquireFingerprint) \
  X(ZKFPM_AcquireFingerprintImage, TZKFPM_Unused)        \
  X(ZKFPM_CreateDBCache, TZKFPM_Unused)                  \
  X(ZKFPM_DBInit, TZKFPM_DBInit)                         \
  X(ZKFPM_CloseDBCache, TZKFPM_CloseDBCache)             \
  X(ZKFPM_DBFree, TZKFPM_Unused)                         \
  X(ZKFPM_DBSetParameter, TZKFPM_Unused)                 \
  X(ZKFPM_DBGetParameter, TZKFPM_Unused)                 \
  X(ZKFPM_GenRegTemplate, TZKFPM_Unused)                 \
  X(ZKFPM_DBMerge, TZKFPM_Unused)                        \
  X(ZKFPM_AddRegTemplateToDBCache, TZKFPM_Unused)        \
  X(ZKFPM_DBAdd, TZKFPM_Unused)                          \
  X(ZKFPM_DelRegTemplateFromDBCache, TZKFPM_Unused)      \
  X(ZKFPM_DBDel, TZKFPM_Unused)                          \
  X(ZKFPM_ClearDBCache, TZKFPM_Unused)                   \
  X(ZKFPM_DBClear, TZKFPM_Unused)                        \
  X(ZKFPM_GetDBCacheCount, TZKFPM_Unused)                \
  X(ZKFPM_DBCount, TZKFPM_Unused)                        \
  X(ZKFPM_Identify, TZKFPM_Unused)                       \
  X(ZKFPM_DBIdentify, TZKFPM_Unused)                     \
  X(ZKFPM_MatchFinger, TZKFPM_MatchFinger)               \
  X(ZKFPM_DBMatch, TZKFPM_Unused)                        \
  X(ZKFPM_ExtractFromImage, TZKFPM_Unused)               \
  X(ZKFPM_Base64ToBlob, TZKFPM_Unused)                   \
  X(ZKFPM_BlobToBase64, TZKFPM_Unused)                   \
  X(ZKFPM_VerifyByID, TZKFPM_Unused)                     \
  X(ZKFPM_GetLastExtractImage, TZKFPM_Unused)            \
  X(ZKFPM_GetCaptureParams, TZKFPM_Unused)               \
  X(ZKFPM_GetCaptureParamsEx, TZKFPM_Unused)

// The process-wide function variables.
#define VANTREL_ZKFP_DECLARE(name, type) extern type name;
VANTREL_ZKFP_ENTRY_POINTS(VANTREL_ZKFP_DECLARE)
#undef VANTREL_ZKFP_DECLARE

// The names of every entry point, in binding order.
const std::vector<String>& ZkfpEntryPointNames();

// The loader of the reader library: every missing entry point raises.
class TzkfpLibrary : public TquLibrary {
 public:
  explicit TzkfpLibrary(const String& libraryName = u"libzkfp.dll") : TquLibrary(libraryName) {}

 protected:
  void Link() override;
};

// The process-wide loader, created on first use (nothing is loaded then) and freed at shutdown;
// nullptr once the runtime has shut down. Load and Release it under the reader lock (ZKFinger.h).
TzkfpLibrary* ZkfpLibrary();

}  // namespace vantrel
