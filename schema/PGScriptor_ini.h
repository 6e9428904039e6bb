// PGScriptor (settings store; the builder includes this part): TPGIni, the builder's settings
// table (quHelpers_ini.h) on PostgreSQL. Names are quoted as the PostgreSQL maker quotes them (the
// server folds unquoted names to lower case); whether the table exists is asked of
// information_schema with the name bound as a parameter, its letter case ignored.
#pragma once

#include "database/quHelpers_ini.h"

namespace vantrel {

class TPGIni : public TzelCustomDBIni {
 public:
  using TzelCustomDBIni::TzelCustomDBIni;

 protected:
  String QuoteName(const String& name) override;
  bool TableExists(const String& name) override;
};

}  // namespace vantrel
