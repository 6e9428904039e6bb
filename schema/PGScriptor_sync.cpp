#include "schema/PGScriptor_sync.h"

namespace vantrel {

TPGSyncManager::~TPGSyncManager() = default;
TPGSyncScriptor::~TPGSyncScriptor() = default;

void TPGSyncManager::SetSyncVariable(TqucSQLTransaction* vTrans, const String& vName, const String& vValue) {
  dynamic_cast<TzelPGConnection&>(*vTrans->Connection()).SetVariable(vName, vValue);
}

void TPGSyncManager::BeforeSync() {
  SetSyncVariable(SrcTrans(), u"Syncing", u"1");
  SetSyncVariable(DstTrans(), u"Syncing", u"1");
}

void TPGSyncManager::AfterSync() {
  for (TqucSQLTransaction* transaction : {SrcTrans(), DstTrans()}) {
    try {
      SetSyncVariable(transaction, u"Syncing", u"0");
    } catch (...) {
      // The cycle's own failure (a lost connection) is what gets reported.
    }
  }
}

}  // namespace vantrel
