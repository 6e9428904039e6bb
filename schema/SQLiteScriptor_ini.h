// SQLiteScriptor (settings store; the builder includes this part): TSQLiteIni, the builder's
// settings table (quHelpers_ini.h) on SQLite. Names are written as the SQLite dialect writes them
// (unquoted); whether the table exists is asked of the library's table list
// (pragma_table_list) with the name as a parameter, so any name is a valid question and the
// answer follows SQLite's rules for names (case ignored).
#pragma once

#include "database/quHelpers_ini.h"

namespace vantrel {

class TSQLiteIni : public TzelCustomDBIni {
 public:
  using TzelCustomDBIni::TzelCustomDBIni;

 protected:
  String QuoteName(const String& name) override;
  bool TableExists(const String& name) override;
};

}  // namespace vantrel
