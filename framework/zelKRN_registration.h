// zelKRN registration: RegisterKRNObjectList, for the units that instantiate a TKRNObjectList<T>
// and register it (from their Register...() function, at start-up). Apart from zelKRN.h because it
// takes in the class builder (platform/RttiBuilder.h), which only registering sources include.
#pragma once

#include "framework/zelFilers.h"
#include "framework/zelKRN.h"
#include "platform/RttiBuilder.h"
#include "platform/Strings.h"

namespace vantrel {

// Registers TKRNObjectList<T> under `className` and its "Items" filer.
template <class T>
void RegisterKRNObjectList(StringView className) {
  RegisterClass<TKRNObjectList<T>>(className);
  RegisterRttiFiler<TKRNObjectListFiler<T>>();
}

}  // namespace vantrel
