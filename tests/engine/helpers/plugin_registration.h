// A registration header shaped like a library's (base/Registration.h): including it joins the
// start-up chain from a static initialiser. engine_probe does not include it, so in a plug-in the
// initialiser runs when the library is loaded, after the program's start-up took the chain.
#pragma once

#include "platform/RttiBuilder.h"

namespace vantrel_test {

class TPluginLateComer : public vantrel::TObject {};

inline void RegisterPluginLateComer() { vantrel::RegisterClass<TPluginLateComer>(u"TPluginLateComer"); }

inline const bool kPluginLateComerRegistered =
    vantrel::AddRegistration(&RegisterPluginLateComer, vantrel::rgLibrary);

}  // namespace vantrel_test
