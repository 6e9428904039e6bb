// FBScriptor (settings store; the builder includes this part): TFBIni, the builder's settings
// table (quHelpers_ini.h) on Firebird. Names are quoted as the Firebird maker quotes them (the
// server folds unquoted names to upper case, so a quoted name keeps its letter case). Whether the
// table exists is asked of rdb$relations with the name bound as a parameter and compared with its
// letter case, as the server stores a quoted name.
#pragma once

#include "database/quHelpers_ini.h"

namespace vantrel {

class TFBIni : public TzelCustomDBIni {
 public:
  using TzelCustomDBIni::TzelCustomDBIni;

 protected:
  String QuoteName(const String& name) override;
  bool TableExists(const String& name) override;
};

}  // namespace vantrel
